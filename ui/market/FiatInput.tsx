// A fiat entry field: the active currency's symbol in front, digits and points only. The
// value stays text while typed; the caller converts it with fiatToUsd when it saves.

import type { JSX } from 'preact';

import { getActiveSymbol, usdToFiat } from './units';
import '../kit/kit.css';
import './market.css';

export interface FiatInputProps {
  value: string;
  onValue(text: string): void;
  id?: string;
  placeholder?: string;
  label?: string;
  disabled?: boolean;
  autoFocus?: boolean;
}

const NOT_AMOUNT = /[^0-9.]/g;

export function FiatInput({ value, onValue, id, placeholder = '0', label, disabled, autoFocus }: FiatInputProps) {
  function onInput(event: JSX.TargetedEvent<HTMLInputElement, Event>) {
    const input = event.currentTarget;
    const raw = input.value;
    const kept = raw.replace(NOT_AMOUNT, '');
    if (kept !== raw) {
      // Drop what was typed or pasted that is not a digit or a point, and keep the caret
      // where it was relative to the characters that stay.
      const caret = input.selectionStart ?? raw.length;
      const before = raw.slice(0, caret).replace(NOT_AMOUNT, '').length;
      input.value = kept;
      input.setSelectionRange(before, before);
    }
    onValue(kept);
  }

  return (
    <label class="input fiat-input">
      <span class="fiat-input-symbol">{getActiveSymbol().trim()}</span>
      <input
        id={id}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        value={value}
        placeholder={placeholder}
        aria-label={label}
        disabled={disabled}
        autoFocus={autoFocus}
        onInput={onInput}
      />
    </label>
  );
}

// An existing dollar amount as the text of a fiat field: in the active currency, rounded to
// two decimals.
export function fiatFieldValue(usd: number): string {
  const fiat = usdToFiat(usd);
  return Number.isFinite(fiat) ? String(Math.round(fiat * 100) / 100) : '';
}
