// An on/off switch: a pill with a knob, the bitcoin colour when on.
import type { JSX } from 'preact';

import './kit.css';

export interface SwitchProps {
  on: boolean;
  onChange(on: boolean): void;
  // The accessible name, when no visible label names the switch.
  label?: string;
  labelledBy?: string;
  disabled?: boolean;
  class?: string;
}

export function Switch({ on, onChange, label, labelledBy, disabled, class: extra }: SwitchProps): JSX.Element {
  return (
    <button
      type="button"
      role="switch"
      class={['switch', on ? 'on' : '', extra ?? ''].filter(Boolean).join(' ')}
      aria-checked={on}
      aria-label={label}
      aria-labelledby={labelledBy}
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <span class="switch-knob" />
    </button>
  );
}
