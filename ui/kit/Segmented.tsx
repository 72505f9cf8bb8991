// Choosing one of a few options: the segmented control (a sunken track, all options in one row)
// and chips (wrapping pills, the current one inked).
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

function options<T extends string>(props: ChoiceProps<T>, itemClass: string) {
  return props.options.map((option) => {
    const current = option.value === props.value;
    const classes = [itemClass, current ? 'current' : '', option.tone ? `tone-${option.tone}` : ''].filter(Boolean).join(' ');
    return (
      <button
        type="button"
        key={option.value}
        class={classes}
        role="radio"
        aria-checked={current}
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
    <div class={classes} role="radiogroup" aria-label={props.label}>
      {options(props, 'segmented-option')}
    </div>
  );
}

export function Chips<T extends string>(props: ChoiceProps<T>): JSX.Element {
  return (
    <div class={`chips${props.class ? ` ${props.class}` : ''}`} role="radiogroup" aria-label={props.label}>
      {options(props, 'chip')}
    </div>
  );
}
