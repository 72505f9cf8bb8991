// The standard modal: a card over a dimmed page, closed by Escape or a press outside the card.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export interface ModalProps {
  onClose(): void;
  width?: number;
  label: string;
  children: ComponentChildren;
  class?: string;
}

export function Modal({ onClose, width = 440, label, children, class: extra }: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);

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
        style={{ width: `min(${width}px, calc(100vw - 32px))` }}
      >
        {children}
      </div>
    </div>
  );
}
