// The line under fiat figures and fiat fields: what the amount buys in bitcoin today. With
// nothing to show it keeps an empty line of the same height, so the layout does not jump as
// the user types.

import type { Denomination } from '../data/document';
import { satsHintText } from './format';
import './market.css';

export interface SatsHintProps {
  // The fiat amount in the active currency, as typed or as a number.
  amount: number | string;
  // The user's denomination, from the page context.
  denomination: Denomination;
  // A denomination that overrides the user's.
  force?: Denomination;
  // Show the line even when the amount is not above 0.
  always?: boolean;
}

export function SatsHint({ amount, denomination, force, always = false }: SatsHintProps) {
  const text = satsHintText(amount, force ?? denomination, always);
  if (text === null) return <div class="sats-hint sats-hint-empty" aria-hidden="true" />;
  return <div class="sats-hint">{text}</div>;
}
