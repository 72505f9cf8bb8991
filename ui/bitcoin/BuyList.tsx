// The list of the user's buys under the chart, newest first, six at a time. Each row picks its
// buy out on the chart.

import { useEffect, useState } from 'preact/hooks';

import type { Denomination } from '../data/document';
import { Icon } from '../kit/icons';
import type { BuyPoint } from '../market/costBasis';
import { fmtBtc, fmtFiat, fmtPercentSize, fmtSats } from '../market/format';
import { fmtBuyDate } from './chartGeometry';

export const BUY_PAGE = 6;

// The change since a buy, as the list writes it: "+12.3%" or "−4.0%".
export function changeSinceText(livePrice: number, buyPrice: number): { text: string; up: boolean } {
  const p = (livePrice / buyPrice - 1) * 100;
  const up = p >= 0;
  return { text: `${up ? '+' : '−'}${fmtPercentSize(p)}%`, up };
}

export interface BuyListProps {
  // In date order, as the buy points come.
  buys: readonly BuyPoint[];
  selectedId: string | null;
  onSelect(id: string | null): void;
  livePrice: number;
  denom: Denomination;
}

export function BuyList({ buys, selectedId, onSelect, livePrice, denom }: BuyListProps) {
  const [shown, setShown] = useState(BUY_PAGE);
  const rows = buys.slice().reverse();
  const n = rows.length;
  const selectedAt = selectedId === null ? -1 : rows.findIndex((b) => b.id === selectedId);
  const k = Math.min(n, Math.max(shown, selectedAt + 1));
  const left = n - k;
  // A buy picked out further down keeps the list long enough to show it after it is let go.
  useEffect(() => {
    if (k > shown) setShown(k);
  }, [k]);

  return (
    <section class="buy-list" aria-label="Your buys">
      <header class="buy-list-head">
        <span class="buy-list-title">YOUR BUYS</span>
        <span class="buy-list-count">
          {k < n ? `${k} OF ${n}` : `${n}`} {n === 1 ? 'BUY' : 'BUYS'}
        </span>
      </header>
      <ul class="buy-rows">
        {rows.slice(0, k).map((buy) => {
          const selected = buy.id === selectedId;
          const change = livePrice > 0 ? changeSinceText(livePrice, buy.priceUsd) : null;
          return (
            <li key={buy.id}>
              <button
                type="button"
                class={`buy-row${selected ? ' selected' : ''}`}
                title="Highlight this buy on the chart"
                aria-pressed={selected}
                onClick={() => onSelect(selected ? null : buy.id)}
              >
                <span class="buy-icon">
                  <Icon name="bitcoin" size={18} />
                </span>
                <span class="buy-main">
                  <span class="buy-merchant">{(buy.merchant ?? '').trim() || 'Bitcoin'}</span>
                  <span class="buy-sub">
                    {fmtBuyDate(buy.iso)} · {fmtFiat(buy.priceUsd)}
                  </span>
                </span>
                <span class="buy-figures">
                  <span class="buy-amount num">{fmtFiat(buy.usd, 2)}</span>
                  {change ? (
                    <span class={`buy-change num ${change.up ? 'up' : 'down'}`}>{change.text}</span>
                  ) : (
                    <span class="buy-change num">
                      {denom === 'btc' ? `${fmtBtc(buy.sats / 1e8)} BTC` : `${fmtSats(buy.sats)} sats`}
                    </span>
                  )}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      {left > 0 ? (
        <button type="button" class="buy-more" onClick={() => setShown(k + BUY_PAGE)}>
          Show {Math.min(BUY_PAGE, left)} more · {left} left
        </button>
      ) : (
        n > BUY_PAGE && (
          <button
            type="button"
            class="buy-more"
            onClick={() => {
              onSelect(null);
              setShown(BUY_PAGE);
            }}
          >
            Show less
          </button>
        )
      )}
      <p class="buy-list-note">Stacked via Pellory — from transactions you've logged in the Bitcoin category.</p>
    </section>
  );
}
