// Keyboard focus for dialogs and panels drawn over the page: the focus moves into the dialog when
// it opens, Tab and Shift+Tab keep it there, Escape closes the dialog on top, and when it goes
// away the focus goes back to what had it before (the button that opened it). Dialogs opened
// over other dialogs stack: only the top one answers the keys.
import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// The elements of `root` that Tab reaches, in order (those drawn, and not taken out of the order).
export function focusables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0 && !element.closest('[inert]'),
  );
}

// Where the focus goes when a dialog opens: what the dialog marks with `data-autofocus`, else its
// first field, else its first control other than the close button, else the close button, else
// the dialog itself.
function firstStop(root: HTMLElement): HTMLElement {
  const stops = focusables(root);
  return (
    root.querySelector<HTMLElement>('[data-autofocus]') ??
    stops.find((element) => element.matches('input, select, textarea')) ??
    stops.find((element) => !element.matches('[aria-label="Close"]')) ??
    stops[0] ??
    root
  );
}

const open: HTMLElement[] = [];

export interface DialogFocusOptions {
  // Escape on the dialog on top.
  onEscape?: () => void;
  // Where the focus goes back when what opened the dialog is gone.
  fallback?: () => HTMLElement | null;
}

export function useDialogFocus(root: RefObject<HTMLElement>, options: DialogFocusOptions = {}) {
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    const dialog = root.current;
    if (!dialog) return;
    // What has the focus as the dialog opens: the opener (or, for a dialog that took the place of
    // another, what that one gave the focus back to).
    const opener = document.activeElement;
    open.push(dialog);
    if (!dialog.contains(document.activeElement)) {
      if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
      firstStop(dialog).focus();
    }
    const onKey = (event: KeyboardEvent) => {
      if (open[open.length - 1] !== dialog) return;
      if (event.key === 'Escape' && latest.current.onEscape) {
        event.preventDefault();
        latest.current.onEscape();
      } else if (event.key === 'Tab') {
        const stops = focusables(dialog);
        if (stops.length === 0) {
          event.preventDefault();
          dialog.focus();
          return;
        }
        const first = stops[0]!;
        const last = stops[stops.length - 1]!;
        const inside = dialog.contains(document.activeElement);
        if (event.shiftKey && (!inside || document.activeElement === first || document.activeElement === dialog)) {
          event.preventDefault();
          last.focus();
        } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
          event.preventDefault();
          first.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      open.splice(open.indexOf(dialog), 1);
      // Back to the opener only when the focus was in this dialog (or lost with it): a dialog
      // that replaced this one keeps the focus it took.
      const active = document.activeElement;
      if (active && active !== document.body && !dialog.contains(active) && active.isConnected) return;
      const back = opener instanceof HTMLElement && opener.isConnected && opener !== document.body ? opener : latest.current.fallback?.();
      back?.focus();
    };
  }, []);
}
