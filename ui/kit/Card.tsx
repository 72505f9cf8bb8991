// A card on the page: white, rounded, with the resting shadow.
import type { ComponentChildren, JSX } from 'preact';

import './kit.css';

export interface CardProps extends Omit<JSX.HTMLAttributes<HTMLElement>, 'class' | 'label'> {
  // A caption in small capitals at the top of the card.
  label?: ComponentChildren;
  // Without padding when the content draws to the edges (tables, charts).
  flush?: boolean;
  class?: string;
  children?: ComponentChildren;
}

export function Card({ label, flush, class: extra, children, ...rest }: CardProps): JSX.Element {
  return (
    <section class={['card', flush ? '' : 'card-pad', extra ?? ''].filter(Boolean).join(' ')} {...rest}>
      {label !== undefined && <div class="card-label">{label}</div>}
      {children}
    </section>
  );
}
