// Buttons: one look per variant, in three sizes, and the save button of every dialog that
// saves (idle, "Saving…", "Saved ✓", "Try again").
import type { ComponentChildren, JSX } from 'preact';

import type { SaveState } from './save';
import './kit.css';

export type ButtonVariant = 'primary' | 'secondary' | 'soft' | 'danger' | 'accent' | 'link' | 'danger-link';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, 'size' | 'class'> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  // Fully rounded ends.
  pill?: boolean;
  // As wide as its container.
  block?: boolean;
  class?: string;
  children?: ComponentChildren;
}

export function buttonClass({ variant = 'secondary', size = 'md', pill, block, class: extra }: ButtonProps): string {
  return ['btn', `btn-${variant}`, size === 'md' ? '' : size, pill ? 'pill' : '', block ? 'block' : '', extra ?? '']
    .filter(Boolean)
    .join(' ');
}

export function Button(props: ButtonProps): JSX.Element {
  const { variant, size, pill, block, class: extra, type, children, ...rest } = props;
  return (
    <button type={(type as 'button' | 'submit' | undefined) ?? 'button'} class={buttonClass({ variant, size, pill, block, class: extra })} {...rest}>
      {children}
    </button>
  );
}

// The text a save button shows in each state.
export function saveLabel(state: SaveState, idle: string): string {
  if (state === 'saving') return 'Saving…';
  if (state === 'saved') return 'Saved ✓';
  if (state === 'error') return 'Try again';
  return idle;
}

export interface SaveButtonProps {
  state: SaveState;
  // The text while nothing has been tried yet.
  label: string;
  // Shown faint while the form is not complete (it still answers a press, to show what is missing).
  dimmed?: boolean;
  onClick(): void;
  class?: string;
}

export function SaveButton({ state, label, dimmed, onClick, class: extra }: SaveButtonProps): JSX.Element {
  const busy = state === 'saving' || state === 'saved';
  const classes = ['btn btn-primary lg block save-button', dimmed ? 'dimmed' : '', state === 'saved' ? 'saved' : '', extra ?? '']
    .filter(Boolean)
    .join(' ');
  return (
    <button type="button" class={classes} disabled={busy} aria-disabled={dimmed || undefined} onClick={onClick}>
      {saveLabel(state, label)}
    </button>
  );
}
