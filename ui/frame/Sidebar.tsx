import type { LivePrice } from '../market/hooks';
import { fmtFiat } from '../market/format';
import type { PageContext } from '../context/page';
import { BrandMark, Icon, type IconName } from '../kit/icons';
import type { SectionId } from '../context/sections';

const MAIN_NAV: [SectionId, string, IconName][] = [
  ['overview', 'Overview', 'overview'],
  ['spending', 'Spending', 'spending'],
  ['finances', 'Finances', 'finances'],
  ['goals', 'Goals', 'goals'],
  ['bitcoin', 'Bitcoin', 'bitcoin'],
];

// The day's change: ▲ when rising or flat, ▼ when falling.
export function changeText(change: number): string {
  return `${change >= 0 ? '▲' : '▼'} ${Math.abs(change).toFixed(2)}%`;
}

export function Sidebar({ page, unread, price }: { page: PageContext; unread: number; price: LivePrice }) {
  const item = (id: SectionId, label: string, icon: IconName) => (
    <button
      type="button"
      class={`nav-item${page.route === id ? ' active' : ''}`}
      aria-current={page.route === id ? 'page' : undefined}
      title={label}
      onClick={() => page.go(id)}
    >
      <Icon name={icon} />
      <span class="nav-label">{label}</span>
    </button>
  );

  return (
    <nav class="sidebar" aria-label="Sections">
      <button type="button" class="brand" title="Overview" onClick={() => page.go('overview')}>
        <BrandMark />
        <span class="brand-word">Pellory</span>
      </button>
      <div class="nav-group">{MAIN_NAV.map(([id, label, icon]) => item(id, label, icon))}</div>
      <div class="nav-spacer" />
      <div class="nav-group">
        <button type="button" class="nav-item" title="Notifications" onClick={page.openNotifs}>
          <Icon name="bell" />
          <span class="nav-label">Notifications</span>
          {unread > 0 && <span class="badge">{unread}</span>}
        </button>
        {item('support', 'Contact Support', 'support')}
        {item('settings', 'Settings', 'settings')}
      </div>
      <div class="live-price" role="group" aria-label="Bitcoin price">
        <span class="pulse" />
        {price.ready ? (
          <span class="live-price-text">
            <span class="live-price-value">{fmtFiat(price.usd)}</span>
            <span class={`live-price-change ${price.change >= 0 ? 'up' : 'down'}`}>{changeText(price.change)}</span>
          </span>
        ) : (
          <span class="placeholder price-placeholder" />
        )}
      </div>
      {page.userLoading ? (
        <div class="user-button">
          <span class="avatar placeholder" />
          <span class="placeholder name-placeholder" />
        </div>
      ) : (
        <button type="button" class="user-button" title={page.userName || 'Profile'} onClick={() => page.go('profile')}>
          <span class="avatar">{page.userInitial}</span>
          <span class="user-name">{page.userName}</span>
        </button>
      )}
    </nav>
  );
}
