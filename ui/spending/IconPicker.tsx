// Choosing an icon key: the scrolling list of the 40 spending keys with a check mark on the
// current one, the three-column grid of the six income keys, and the button that shows the
// current key and opens either of them.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { INCOME_ICONS, SPENDING_ICONS, incomeIconLabel, spendingIconLabel, type IconInfo } from './categories';
import { TxnGlyph } from '../kit/glyphs';
import './transactionDialogs.css';

function Check(): JSX.Element {
  return (
    <svg class="icon-check" width="16" height="16" viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M4 10.5l4 4 8-9" />
    </svg>
  );
}

export interface IconChoiceProps {
  value: string;
  onPick(key: string): void;
  disabled?: boolean;
}

// The 40 spending keys in picker order, one a row, the current one checked.
export function SpendingIconList({ value, onPick, disabled }: IconChoiceProps): JSX.Element {
  return (
    <div class="icon-list" role="listbox" aria-label="Icons">
      {SPENDING_ICONS.map((icon) => {
        const current = icon.key === value;
        return (
          <button
            type="button"
            key={icon.key}
            class={`icon-list-item${current ? ' current' : ''}`}
            role="option"
            aria-selected={current}
            data-key={icon.key}
            disabled={disabled}
            onClick={() => onPick(icon.key)}
          >
            <span class="icon-tile" style={{ color: icon.color }}>
              <TxnGlyph iconKey={icon.key} color={icon.color} />
            </span>
            <span class="icon-list-label">{icon.label}</span>
            {current && <Check />}
          </button>
        );
      })}
    </div>
  );
}

// The six income keys in a grid of three columns, glyph over label.
export function IncomeIconGrid({ value, onPick, disabled }: IconChoiceProps): JSX.Element {
  return (
    <div class="income-grid" role="radiogroup" aria-label="Source">
      {INCOME_ICONS.map((icon: IconInfo) => {
        const current = icon.key === value;
        return (
          <button
            type="button"
            key={icon.key}
            class={`income-grid-item${current ? ' current' : ''}`}
            role="radio"
            aria-checked={current}
            data-key={icon.key}
            disabled={disabled}
            onClick={() => onPick(icon.key)}
          >
            <TxnGlyph iconKey={icon.key} color={icon.color} size={20} />
            <span>{icon.label}</span>
          </button>
        );
      })}
    </div>
  );
}

export interface IconPickerProps extends IconChoiceProps {
  kind: 'spending' | 'income';
  // A line under the button, e.g. the add dialog's "Auto-picked · tap to change".
  hint?: string | null;
}

// The button showing the current key's glyph and label; pressing it opens the list (spending)
// or the grid (income). Picking a key closes it again.
export function IconPicker({ kind, value, onPick, disabled, hint }: IconPickerProps): JSX.Element {
  const [open, setOpen] = useState(false);
  const label = kind === 'income' ? incomeIconLabel(value) : spendingIconLabel(value);
  const known = (kind === 'income' ? INCOME_ICONS : SPENDING_ICONS).find((i) => i.key === value);
  const color = known?.color ?? 'var(--ink-3)';
  const pick = (key: string) => {
    setOpen(false);
    onPick(key);
  };
  return (
    <div class="icon-picker" data-kind={kind}>
      <button
        type="button"
        class={`icon-picker-button${open ? ' open' : ''}`}
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        <span class="icon-tile" style={{ color }}>
          <TxnGlyph iconKey={value} color={color} />
        </span>
        <span class="icon-picker-label">{label}</span>
        <svg class="icon-chevron" width="14" height="14" viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
          <path d={open ? 'M5 12.5l5-5 5 5' : 'M5 7.5l5 5 5-5'} />
        </svg>
      </button>
      {hint && <div class="icon-picker-hint">{hint}</div>}
      {open &&
        (kind === 'income' ? (
          <IncomeIconGrid value={value} onPick={pick} disabled={disabled} />
        ) : (
          <SpendingIconList value={value} onPick={pick} disabled={disabled} />
        ))}
    </div>
  );
}
