// The Settings page's building blocks: a titled group of rows on a card, and a row.

import type { ComponentChildren, JSX } from 'preact';

import { Card } from '../../kit/Card';

export function Group({ title, children }: { title: string; children: ComponentChildren }): JSX.Element {
  return (
    <section class="set-group" aria-label={title}>
      <h2 class="set-group-title">{title}</h2>
      <Card flush class="set-card">
        {children}
      </Card>
    </section>
  );
}

export interface RowProps {
  title: ComponentChildren;
  sub?: ComponentChildren;
  value?: ComponentChildren;
  // A row that opens something: the whole row is a button with a chevron.
  onOpen?: () => void;
  // The row's own control, on the right (or below, where the row is narrow).
  children?: ComponentChildren;
  id?: string;
  class?: string;
  danger?: boolean;
  disabled?: boolean;
}

export function Row({ title, sub, value, onOpen, children, id, class: extra, danger, disabled }: RowProps): JSX.Element {
  const classes = ['set-row', onOpen ? 'set-row-link' : '', danger ? 'set-row-danger' : '', extra ?? ''].filter(Boolean).join(' ');
  const text = (
    <span class="set-row-text">
      <span class="set-row-title" id={id}>
        {title}
      </span>
      {sub !== undefined && sub !== null && sub !== '' && <span class="set-row-sub">{sub}</span>}
    </span>
  );
  if (onOpen) {
    return (
      <button type="button" class={classes} onClick={onOpen} disabled={disabled}>
        {text}
        {value !== undefined && value !== null && <span class="set-row-value">{value}</span>}
        {!danger && (
          <span class="set-row-chevron" aria-hidden="true">
            ›
          </span>
        )}
      </button>
    );
  }
  return (
    <div class={classes}>
      {text}
      {value !== undefined && value !== null && <span class="set-row-value">{value}</span>}
      {children && <div class="set-row-control">{children}</div>}
    </div>
  );
}
