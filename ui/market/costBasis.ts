// Cost basis and buy points: what the logged bitcoin buys cost, what they bought, and the
// points the price chart marks. Pure functions of the transactions and the live price.

import { SATS_PER_BTC } from './currencies';

// What is read from a transaction as the pages hold it (the keys of a transaction row).
export interface CostBasisTxn {
  id: string;
  iso: string; // YYYY-MM-DD
  m?: string | null;
  u: number;
  c: string | undefined; // group code; 'b' is bitcoin
  priceUsd?: number | null;
}

export interface BuyPoint {
  id: string;
  t: number; // UTC midnight of the buy's date, ms since the epoch
  usd: number;
  priceUsd: number;
  sats: number;
  cumSats: number; // the stack after this buy, unpriced buys before it included
  iso: string;
  merchant: string | null;
}

export interface CostBasis {
  buyCount: number;
  totalUsd: number;
  totalSats: number;
  totalBtc: number;
  avgPriceUsd: number | null;
  currentValueUsd: number;
  unrealizedUsd: number;
  unrealizedPct: number | null;
  firstBuyIso: string | null;
}

// A buy is money put into bitcoin: the bitcoin category with an amount above 0. Nothing else
// (no sells, fees or transfers) counts.
function isBuy(txn: CostBasisTxn): boolean {
  return txn.c === 'b' && txn.u > 0;
}

function recordedPrice(txn: CostBasisTxn): number | null {
  const price = txn.priceUsd;
  return typeof price === 'number' && price > 0 ? price : null;
}

// Whole sats of one buy, at its recorded price or, without one, at the live price.
function buySats(txn: CostBasisTxn, livePriceUsd: number): number {
  const price = recordedPrice(txn) ?? livePriceUsd;
  return price > 0 ? Math.round((txn.u / price) * SATS_PER_BTC) : 0;
}

export function computeCostBasis(txns: readonly CostBasisTxn[], livePriceUsd: number): CostBasis {
  let buyCount = 0;
  let totalUsd = 0;
  let totalSats = 0;
  let firstBuyIso: string | null = null;
  for (const txn of txns) {
    if (!isBuy(txn)) continue;
    buyCount += 1;
    totalUsd += txn.u;
    totalSats += buySats(txn, livePriceUsd);
    if (firstBuyIso === null || txn.iso < firstBuyIso) firstBuyIso = txn.iso;
  }
  const totalBtc = totalSats / SATS_PER_BTC;
  const held = totalBtc > 0;
  const currentValueUsd = held ? totalBtc * livePriceUsd : 0;
  const unrealizedUsd = held ? currentValueUsd - totalUsd : 0;
  return {
    buyCount,
    totalUsd,
    totalSats,
    totalBtc,
    avgPriceUsd: held ? totalUsd / totalBtc : null,
    currentValueUsd,
    unrealizedUsd,
    unrealizedPct: held && totalUsd > 0 ? (unrealizedUsd / totalUsd) * 100 : null,
    firstBuyIso,
  };
}

// UTC midnight of a calendar date, remembered per date: years of buys fall on a few thousand
// dates, and parsing each buy's date again was most of the cost of the points.
const midnights = new Map<string, number>();
function utcMidnight(iso: string): number {
  let t = midnights.get(iso);
  if (t === undefined) {
    t = Date.parse(`${iso}T00:00:00Z`);
    if (midnights.size > 100_000) midnights.clear();
    midnights.set(iso, t);
  }
  return t;
}

// One point per buy with a recorded price, ascending by date; buys of one day keep their
// order in the input. A buy without a price makes no point but still adds to the stack.
export function buildBuyPoints(txns: readonly CostBasisTxn[], livePriceUsd: number): BuyPoint[] {
  // Array sort is stable, so equal dates stay in input order.
  const buys = txns.filter(isBuy).sort((a, b) => (a.iso < b.iso ? -1 : a.iso > b.iso ? 1 : 0));
  const points: BuyPoint[] = [];
  let cumSats = 0;
  for (const txn of buys) {
    const sats = buySats(txn, livePriceUsd);
    cumSats += sats;
    const priceUsd = recordedPrice(txn);
    if (priceUsd === null) continue;
    const t = utcMidnight(txn.iso);
    if (!Number.isFinite(t)) continue;
    points.push({ id: txn.id, t, usd: txn.u, priceUsd, sats, cumSats, iso: txn.iso, merchant: txn.m || null });
  }
  return points;
}

// The stack in sats at a moment: the cumSats of the last point not later than it, 0 before
// the first. The points are in ascending order, as buildBuyPoints gives them.
export function stackSatsAt(points: readonly BuyPoint[], timeMs: number): number {
  let stack = 0;
  for (const point of points) {
    if (point.t > timeMs) break;
    stack = point.cumSats;
  }
  return stack;
}
