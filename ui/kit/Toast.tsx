// A toast: one short line low in the middle of the window, above any dialog, with an optional
// action and a dismiss button. Whoever shows it decides how long it stays.
import type { JSX } from 'preact';

import './kit.css';

export interface ToastProps {
  text: string;
  // Red for a failure (announced as an alert), ink otherwise.
  failed?: boolean;
  // Monospace text, for paths and file names.
  mono?: boolean;
  action?: { label: string; onClick(): void };
  onDismiss(): void;
  class?: string;
}

export function Toast({ text, failed, mono, action, onDismiss, class: extra }: ToastProps): JSX.Element {
  const classes = ['toast', failed ? 'failed' : '', extra ?? ''].filter(Boolean).join(' ');
  return (
    <div class={classes} role={failed ? 'alert' : 'status'}>
      <span class={`toast-text${mono ? ' mono' : ''}`}>{text}</span>
      {action && (
        <button type="button" class="toast-action" onClick={action.onClick}>
          {action.label}
        </button>
      )}
      <button type="button" class="toast-close" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
