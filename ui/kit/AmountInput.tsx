// An amount typed by hand: digits and the first decimal point, anything else dropped as it is
// typed, with a currency symbol or unit shown in the field before or after the number.

import type { JSX } from 'preact';

import './kit.css';

// What an amount field keeps of a text: digits and the first decimal point.
export function keepAmount(text: string): string {
  const digits = text.replace(/[^0-9.]/g, '');
  const point = digits.indexOf('.');
  return point < 0 ? digits : digits.slice(0, point + 1) + digits.slice(point + 1).replace(/\./g, '');
}

export interface AmountInputProps {
  value: string;
  onValue(text: string): void;
  id?: string;
  label?: string;
  placeholder?: string;
  // Shown in the field before and after the number (a currency symbol, "BTC", "/mo").
  prefix?: string;
  suffix?: string;
  disabled?: boolean;
  class?: string;
}

export function AmountInput({ value, onValue, id, label, placeholder = '0.00', prefix, suffix, disabled, class: extra }: AmountInputProps): JSX.Element {
  const onInput = (event: JSX.TargetedEvent<HTMLInputElement, Event>) => {
    const input = event.currentTarget;
    const raw = input.value;
    const kept = keepAmount(raw);
    if (kept !== raw) {
      // What is dropped goes at once; the caret stays after what was kept of the text before it.
      const before = keepAmount(raw.slice(0, input.selectionStart ?? raw.length)).length;
      input.value = kept;
      input.setSelectionRange(before, before);
    }
    onValue(kept);
  };
  return (
    <label class={`input amount-input${extra ? ` ${extra}` : ''}`}>
      {prefix && <span class="amount-affix">{prefix}</span>}
      <input
        id={id}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        disabled={disabled}
        onInput={onInput}
      />
      {suffix && <span class="amount-affix">{suffix}</span>}
    </label>
  );
}
