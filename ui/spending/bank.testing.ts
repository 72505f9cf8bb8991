// For bank tests: a store provider over an in-memory backing that counts saves and
// notifications, a price history that answers from a table, and a clock the test moves.
import { emptyData, type StoreDocument } from '../data/document';
import { createStoreProvider, type Backing } from '../data/provider';
import type { HistoryCache, PricePoint } from '../market/history';
import '../networth/accounts';
import './bankLinks';
import './transactions';

export async function bankStore(doc: StoreDocument = emptyData(new Date('2026-01-01T00:00:00.000Z')), clock = { t: Date.UTC(2026, 11, 15, 12) }) {
  let saves = 0;
  let notes = 0;
  const backing: Backing = { load: async () => doc, persist: () => void saves++, eraseBacking: async () => undefined };
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock.t) });
  await provider.init();
  provider.subscribe(() => notes++);
  return { provider, clock, saves: () => saves, notes: () => notes };
}

export function historyOf(points: PricePoint[] | null): HistoryCache {
  return {
    fetchPriceHistory: async () => points ?? [],
    fresh: () => points,
    refresh: async () => points,
    lastPriceHistory: () => points,
  };
}

// One point at 23:00 UTC of each given day.
export function dailyPoints(days: Record<string, number>): PricePoint[] {
  return Object.entries(days)
    .map(([day, usd]) => ({ t: Date.parse(`${day}T23:00:00Z`), usd }))
    .sort((a, b) => a.t - b.t);
}
