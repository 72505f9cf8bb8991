// The category pill: a dot in the group's colour and the group's label. The wasteful and
// income pills are drawn in the negative and positive tone. The pill always says "Wasteful",
// whatever the user calls that group elsewhere.

import type { JSX } from 'preact';

import { GROUPS, groupLabel, SPENDING_GROUPS, type GroupCode, type SpendingGroup } from './categories';
import './transactionDialogs.css';

const TONE: Partial<Record<GroupCode, string>> = { f: 'neg', i: 'pos' };
const DOT: Partial<Record<GroupCode, string>> = { f: 'var(--neg)', i: 'var(--pos)' };

export function CategoryPill({ code }: { code: GroupCode }): JSX.Element {
  const group = GROUPS[code];
  const tone = TONE[code];
  return (
    <span class={`cat-pill${tone ? ` cat-pill-${tone}` : ''}`} data-group={code}>
      <span class="cat-pill-dot" style={{ background: DOT[code] ?? group.dot }} aria-hidden="true" />
      {group.label}
    </span>
  );
}

// The four spending-group buttons of the dialogs ("Bitcoin", "Necessary", "Discretionary",
// "Wasteful"; no income button), the current one pressed.
export interface GroupButtonsProps {
  value: GroupCode | null | undefined;
  onPick(code: SpendingGroup): void;
  disabled?: boolean;
  // The user's own name for the wasteful group, where a form shows it.
  wastefulName?: string;
}

export function GroupButtons({ value, onPick, disabled, wastefulName }: GroupButtonsProps): JSX.Element {
  return (
    <div class="group-buttons" role="radiogroup" aria-label="Category">
      {SPENDING_GROUPS.map((code) => {
        const current = code === value;
        return (
          <button
            type="button"
            key={code}
            class={`group-button${current ? ' current' : ''}${TONE[code] ? ` tone-${TONE[code]}` : ''}`}
            role="radio"
            aria-checked={current}
            data-group={code}
            disabled={disabled}
            onClick={() => onPick(code)}
          >
            <span class="cat-pill-dot" style={{ background: DOT[code] ?? GROUPS[code].dot }} aria-hidden="true" />
            {groupLabel(code, wastefulName)}
          </button>
        );
      })}
    </div>
  );
}
