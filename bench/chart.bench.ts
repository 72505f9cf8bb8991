// The price chart's model over a long daily history with many buys: windowing, the reduction to
// 240 points, the price range, grid, labels and dots, for each range. Prints figures.
import { bench, describe } from 'vitest';

import { priceChartGeometry } from '../ui/bitcoin/chartGeometry';
import type { BuyPoint } from '../ui/market/costBasis';
import type { PricePoint, RangeKey } from '../ui/market/history';

const NOW = Date.UTC(2026, 11, 15, 12);
const DAY = 86_400_000;
const MARGINS = { left: 10, right: 62, top: 18, bottom: 30 };

// 6,000 daily points with a wandering price.
const history: PricePoint[] = Array.from({ length: 6_000 }, (_, i) => ({
  t: Date.UTC(2026, 11, 15) - (6_000 - i) * DAY,
  usd: 200 + i * 15 + 3_000 * Math.sin(i / 37) + (i % 13) * 40,
}));

// 1,000 buys spread over the history, in date order.
let cum = 0;
const buys: BuyPoint[] = Array.from({ length: 1_000 }, (_, k) => {
  const point = history[k * 6]!;
  const usd = 50 + (k % 17) * 25;
  const sats = Math.round((usd / point.usd) * 1e8);
  cum += sats;
  const iso = new Date(point.t).toISOString().slice(0, 10);
  return { id: `b${k}`, t: Date.parse(`${iso}T00:00:00Z`), usd, priceUsd: point.usd, sats, cumSats: cum, iso, merchant: null };
});

// Ten years of buys several times a week (as in the large benchmark document): many per dot.
const manyBuys: BuyPoint[] = Array.from({ length: 16_700 }, (_, k) => {
  const point = history[Math.floor(k * 0.35)]!;
  const usd = 50 + (k % 17) * 25;
  const iso = new Date(point.t).toISOString().slice(0, 10);
  return { id: `m${k}`, t: Date.parse(`${iso}T00:00:00Z`), usd, priceUsd: point.usd, sats: Math.round((usd / point.usd) * 1e8), cumSats: 0, iso, merchant: null };
});

describe('priceChartGeometry, 6,000 daily points and 1,000 buys', () => {
  for (const range of ['ALL', '1Y', '30D'] as RangeKey[]) {
    bench(range, () => void priceChartGeometry(history, buys, range, 1000, 340, MARGINS, 97_000, 40_000, NOW));
  }
});

describe('priceChartGeometry, 6,000 daily points and 16,700 buys', () => {
  for (const range of ['ALL', '1Y'] as RangeKey[]) {
    bench(range, () => void priceChartGeometry(history, manyBuys, range, 1000, 340, MARGINS, 97_000, 40_000, NOW));
  }
});
