// What every step of the first-run flow is given and how it is laid out: a title, a subtitle,
// the content, and the step's actions held at the foot of the window while the content scrolls.
// Also the choice card and the amount field the steps share.

import type { ComponentChildren, JSX } from 'preact';

import type { Snapshot } from '../../data/cache';
import type { StoreProvider } from '../../data/provider';
import { AmountInput, type AmountInputProps } from '../../kit/AmountInput';
import type { OnboardingAnswers } from './answers';

export interface StepTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserTimers: StepTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface StepProps {
  answers: OnboardingAnswers;
  // Changes some answers (written to the unfinished run at once).
  update(change: Partial<OnboardingAnswers>): void;
  // The next step.
  next(): void;
  provider: StoreProvider;
  snapshot: Snapshot;
  // The live price of one bitcoin in US dollars.
  price: number;
  navigate(path: string): void;
  timers: StepTimers;
}

export interface StepLayoutProps {
  title: ComponentChildren;
  subtitle?: ComponentChildren;
  actions?: ComponentChildren;
  class?: string;
  children?: ComponentChildren;
}

export function Step({ title, subtitle, actions, class: extra, children }: StepLayoutProps): JSX.Element {
  return (
    <div class={`onb-step${extra ? ` ${extra}` : ''}`}>
      <header class="onb-head">
        <h1 class="onb-title">{title}</h1>
        {subtitle !== undefined && <p class="onb-subtitle">{subtitle}</p>}
      </header>
      <div class="onb-content">{children}</div>
      {actions !== undefined && <div class="onb-actions">{actions}</div>}
    </div>
  );
}

export interface ChoiceCardProps {
  title: ComponentChildren;
  subtitle?: ComponentChildren;
  // On the right: an amount, say.
  aside?: ComponentChildren;
  current: boolean;
  onChoose(): void;
  class?: string;
}

export function ChoiceCard({ title, subtitle, aside, current, onChoose, class: extra }: ChoiceCardProps): JSX.Element {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={current}
      class={['onb-choice', current ? 'current' : '', extra ?? ''].filter(Boolean).join(' ')}
      onClick={onChoose}
    >
      <span class="onb-choice-text">
        <span class="onb-choice-title">{title}</span>
        {subtitle !== undefined && <span class="onb-choice-sub">{subtitle}</span>}
      </span>
      {aside !== undefined && <span class="onb-choice-aside">{aside}</span>}
    </button>
  );
}

// The flow's amount field: the kit's, at the flow's size.
export function AmountField(props: Omit<AmountInputProps, 'class'>): JSX.Element {
  return <AmountInput {...props} class="onb-amount" />;
}
