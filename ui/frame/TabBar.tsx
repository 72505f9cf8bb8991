import type { PageContext } from '../context/page';
import { Icon, type IconName } from '../kit/icons';
import type { SectionId } from '../context/sections';

const TABS: [SectionId, string, IconName][] = [
  ['overview', 'Home', 'overview'],
  ['spending', 'Spending', 'spending'],
  ['finances', 'Finances', 'finances'],
  ['goals', 'Goals', 'goals'],
  ['profile', 'Profile', 'profile'],
];

export function TabBar({ page }: { page: PageContext }) {
  return (
    <nav class="tab-bar" aria-label="Sections">
      {TABS.map(([id, label, icon]) => {
        const active = page.route === id || (id === 'profile' && page.route === 'settings');
        return (
          <button type="button" class={`tab${active ? ' active' : ''}`} onClick={() => page.go(id)}>
            <Icon name={icon} />
            <span>{label}</span>
          </button>
        );
      })}
    </nav>
  );
}
