// A card on the page: white, rounded, with the resting shadow.
import type { ComponentChildren, JSX } from 'preact';

import './kit.css';

export interface CardProps extends Omit<JSX.HTMLAttributes<HTMLElement>, 'class' | 'label'> {
  // A caption in small capitals at the top of the card.
  label?: ComponentChildren;
  // Without padding when the content draws to the edges (tables, charts).
  flush?: boolean;
  class?: string;
  // For a tall card whose content changes often (a long list): its shadow is drawn by an element
  // of its own behind the card. Software painting draws a card's own shadow again with every
  // change inside the card, at a cost that grows with the card's height; a shadow beside the
  // card is left alone. The holder takes the card's place in the page's layout.
  shadowApart?: boolean;
  children?: ComponentChildren;
}

export function Card({ label, flush, class: extra, shadowApart, children, ...rest }: CardProps): JSX.Element {
  const card = (
    <section class={['card', flush ? '' : 'card-pad', shadowApart ? 'card-shadow-apart' : '', extra ?? ''].filter(Boolean).join(' ')} {...rest}>
      {label !== undefined && <div class="card-label">{label}</div>}
      {children}
    </section>
  );
  if (!shadowApart) return card;
  return (
    <div class="card-holder">
      <div class="card-shadow" aria-hidden="true" />
      {card}
    </div>
  );
}
