// Choosing one of a few options: the segmented control (a sunken track, all options in one row)
// and chips (wrapping pills, the current one inked). Both are radio groups for the keyboard: one
// stop for Tab (the current option), the arrow keys move to the next or previous one and choose it.
import type { ComponentChildren, JSX } from 'preact';

import './kit.css';

export interface Choice<T extends string> {
  value: T;
  label: ComponentChildren;
  // The look of the current option: the default card, or the positive colour.
  tone?: 'pos';
  // Accessible name when the label is not text.
  title?: string;
}

export interface ChoiceProps<T extends string> {
  options: readonly Choice<T>[];
  value: T | null | undefined;
  onChange(value: T): void;
  // The group's accessible name.
  label: string;
  disabled?: boolean;
  class?: string;
}

// The arrow keys of a radio group: Right and Down go to the next option, Left and Up to the
// previous one (round the ends), which takes the focus and is pressed (so it is chosen).
export function onRadioKeys(event: JSX.TargetedKeyboardEvent<HTMLElement>): void {
  const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
  if (!step) return;
  const radios = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]:not([disabled])')];
  const at = radios.indexOf(document.activeElement as HTMLElement);
  if (at < 0) return;
  event.preventDefault();
  const next = radios[(at + step + radios.length) % radios.length]!;
  next.focus();
  next.click();
}

function options<T extends string>(props: ChoiceProps<T>, itemClass: string) {
  const anyCurrent = props.options.some((option) => option.value === props.value);
  return props.options.map((option, i) => {
    const current = option.value === props.value;
    const classes = [itemClass, current ? 'current' : '', option.tone ? `tone-${option.tone}` : ''].filter(Boolean).join(' ');
    return (
      <button
        type="button"
        key={option.value}
        class={classes}
        role="radio"
        aria-checked={current}
        tabIndex={current || (!anyCurrent && i === 0) ? 0 : -1}
        aria-label={option.title}
        data-value={option.value}
        disabled={props.disabled}
        onClick={() => props.onChange(option.value)}
      >
        {option.label}
      </button>
    );
  });
}

export function Segmented<T extends string>(props: ChoiceProps<T> & { pill?: boolean }): JSX.Element {
  const classes = ['segmented', props.pill ? 'pill' : '', props.class ?? ''].filter(Boolean).join(' ');
  return (
    <div class={classes} role="radiogroup" aria-label={props.label} onKeyDown={onRadioKeys}>
      {options(props, 'segmented-option')}
    </div>
  );
}

export function Chips<T extends string>(props: ChoiceProps<T>): JSX.Element {
  return (
    <div class={`chips${props.class ? ` ${props.class}` : ''}`} role="radiogroup" aria-label={props.label} onKeyDown={onRadioKeys}>
      {options(props, 'chip')}
    </div>
  );
}
