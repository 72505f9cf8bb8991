// The long bitcoin price history for the chart: an older source with the whole daily history
// and a newer one with recent prices, merged at 32 days ago, kept in memory for an hour. A point
// whose time or price cannot be right (sane.ts) is dropped.

import { ANSWER_LIMITS, coreFetch, type FetchTransport } from '../data/http';
import { serviceBase } from '../data/services';
import type { BaseOf } from './prices';
import { saneHistoryTime, sanePastPrice } from './sane';

export interface PricePoint {
  t: number; // ms since the epoch, UTC
  usd: number;
}

const DAY_MS = 86_400_000;
export const MERGE_CUTOFF_MS = 32 * DAY_MS;
export const HISTORY_FRESH_MS = 3_600_000;
const HISTORY_REVALIDATE = 3600;

export const PRICE_RANGES = {
  '24H': DAY_MS,
  '7D': 7 * DAY_MS,
  '30D': 30 * DAY_MS,
  '1Y': 365 * DAY_MS,
} as const;
export type RangeKey = keyof typeof PRICE_RANGES | 'ALL';

type Json = Record<string, unknown>;

function points(items: unknown, time: string, price: string, now: number): PricePoint[] {
  if (!Array.isArray(items)) return [];
  const out: PricePoint[] = [];
  for (const item of items as Json[]) {
    const seconds = item?.[time];
    const t = saneHistoryTime(typeof seconds === 'number' || typeof seconds === 'string' ? Number(seconds) * 1000 : undefined, now);
    const usd = sanePastPrice(item?.[price]);
    if (t !== undefined && usd !== undefined) out.push({ t, usd });
  }
  return out.sort((a, b) => a.t - b.t);
}

interface HistorySource {
  name: string;
  url(base: BaseOf): string;
  read(json: unknown, now: number): PricePoint[];
}

export const OLDER_SOURCE: HistorySource = {
  name: 'blockchain.info history',
  url: (base) => `${base('explorerCharts')}/charts/market-price?timespan=all&format=json&sampled=false`,
  read: (json, now) => points((json as Json | null)?.values, 'x', 'y', now),
};

export const NEWER_SOURCE: HistorySource = {
  name: 'mempool history',
  url: (base) => `${base('explorer')}/v1/historical-price?currency=USD`,
  read: (json, now) => points((json as Json | null)?.prices, 'time', 'USD', now),
};

export interface HistoryCache {
  fetchPriceHistory(): Promise<PricePoint[]>;
  // The history fetched less than an hour ago, if any.
  fresh(): PricePoint[] | null;
  // Fetches anew and remembers when; on failure the last good history, or null when none.
  refresh(): Promise<PricePoint[] | null>;
  lastPriceHistory(): PricePoint[] | null;
}

export function createHistory(
  fetcher: FetchTransport = coreFetch,
  now: () => number = Date.now,
  base: BaseOf = serviceBase,
): HistoryCache {
  let last: PricePoint[] | null = null;
  let fetchedAt = -Infinity;

  async function ask(source: HistorySource): Promise<PricePoint[]> {
    const response = await fetcher(source.url(base), { revalidate: HISTORY_REVALIDATE, ...ANSWER_LIMITS.history });
    if (!response.ok) throw new Error(`${source.name} ${response.status}`);
    const found = source.read(await response.json(), now());
    if (found.length === 0) throw new Error(`${source.name} empty`);
    return found;
  }

  async function fetchPriceHistory(): Promise<PricePoint[]> {
    const [older, newer] = await Promise.allSettled([ask(OLDER_SOURCE), ask(NEWER_SOURCE)]);
    let merged: PricePoint[];
    if (older.status === 'fulfilled' && newer.status === 'fulfilled') {
      const cutoff = now() - MERGE_CUTOFF_MS;
      merged = [...older.value.filter((p) => p.t < cutoff), ...newer.value.filter((p) => p.t >= cutoff)];
    } else if (older.status === 'fulfilled') {
      merged = older.value;
    } else if (newer.status === 'fulfilled') {
      merged = newer.value;
    } else {
      throw older.reason ?? new Error('all history sources failed');
    }
    last = merged;
    return merged;
  }

  return {
    fetchPriceHistory,
    fresh: () => (last && now() - fetchedAt < HISTORY_FRESH_MS ? last : null),
    async refresh() {
      try {
        const merged = await fetchPriceHistory();
        fetchedAt = now();
        return merged;
      } catch {
        return last;
      }
    },
    lastPriceHistory: () => last,
  };
}

// The last point of each UTC day, in order.
export function dailyBuckets(series: PricePoint[]): PricePoint[] {
  return bucketsFrom(series, 0);
}

function bucketsFrom(series: PricePoint[], start: number): PricePoint[] {
  const out: PricePoint[] = [];
  let lastDay = NaN;
  for (let i = start; i < series.length; i++) {
    const point = series[i]!;
    const day = Math.floor(point.t / DAY_MS);
    if (day === lastDay) out[out.length - 1] = point;
    else out.push(point);
    lastDay = day;
  }
  return out;
}

// The index of the first point at or after `t` in an ascending series (its length when none).
export function firstIndexFrom(series: PricePoint[], t: number): number {
  let lo = 0;
  let hi = series.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (series[mid]!.t >= t) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The points a chart range shows: the daily buckets of everything for "ALL", the points since
// now − duration otherwise, with "1Y" reduced to one point a day.
export function rangeWindow(series: PricePoint[], range: RangeKey, now: number): PricePoint[] {
  if (range === 'ALL') return dailyBuckets(series);
  const lo = firstIndexFrom(series, now - PRICE_RANGES[range]);
  // A year of dense points is bucketed in place rather than copied first.
  return range === '1Y' ? bucketsFrom(series, lo) : series.slice(lo);
}

const history = createHistory((url, options) => coreFetch(url, options));

export const fetchPriceHistory = () => history.fetchPriceHistory();
export const lastPriceHistory = () => history.lastPriceHistory();
export const priceHistoryCache = history;
