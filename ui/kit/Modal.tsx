// The standard modal: a card over a dimmed page, closed by Escape or a press outside the card,
// and its head (title, close button, optional subtitle). The focus moves into the card as it
// opens, stays there, and goes back to what opened it (focus.ts).
import type { ComponentChildren, JSX } from 'preact';
import { useRef } from 'preact/hooks';

import { useDialogFocus } from './focus';
import './kit.css';

export interface ModalProps {
  onClose(): void;
  width?: number;
  label: string;
  children: ComponentChildren;
  class?: string;
}

export function Modal({ onClose, width = 440, label, children, class: extra }: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  useDialogFocus(card, { onEscape: onClose });

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(event) => {
        if (card.current && !card.current.contains(event.target as Node)) onClose();
      }}
    >
      <div
        ref={card}
        class={`modal-card${extra ? ` ${extra}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        // In rem (15 px at 1×), so that a dialog widens with the desktop's text size.
        style={{ width: `min(${width / 15}rem, calc(100vw - 32px))` }}
      >
        {children}
      </div>
    </div>
  );
}

export interface ModalHeadProps {
  title: ComponentChildren;
  // Under the title; a string or richer text.
  subtitle?: ComponentChildren;
  // Without it the head has no close button (a dialog that must be answered).
  onClose?: () => void;
  // Something before the title, such as an icon tile.
  lead?: ComponentChildren;
}

export function ModalHead({ title, subtitle, onClose, lead }: ModalHeadProps): JSX.Element {
  return (
    <>
      <div class="modal-head">
        {lead}
        <h2 class="modal-title">{title}</h2>
        {onClose && (
          <button type="button" class="modal-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        )}
      </div>
      {subtitle !== undefined && subtitle !== null && subtitle !== '' && <p class="modal-subtitle">{subtitle}</p>}
    </>
  );
}
