// The bitcoin price of a calendar day, for pricing a record: today's is the live price; any
// other day's comes from the merged price history (that UTC day's last point), fetched through
// the history's one-hour cache when it is not in memory. No price for the day (today before the
// first quote, a day the history lacks) gives null, and the caller applies its own fallback.

import { firstIndexFrom, priceHistoryCache, type HistoryCache, type PricePoint } from '../market/history';
import { quotedBtcPrice } from '../market/prices';
import { todayIso as localToday } from './cadence';

// Today's date in the local calendar, YYYY-MM-DD: the calendar's own.
export { localToday };

// The price of the last point of the UTC day `iso` in an ascending history, or null.
export function priceOnDay(points: PricePoint[], iso: string): number | null {
  const start = Date.parse(`${iso}T00:00:00Z`);
  if (Number.isNaN(start)) return null;
  const last = points[firstIndexFrom(points, start + 86_400_000) - 1];
  return last && last.t >= start ? last.usd : null;
}

export interface PricingOptions {
  now?: Date;
  history?: HistoryCache;
  livePrice?: () => number | null;
}

export async function priceForDate(iso: string, options: PricingOptions = {}): Promise<number | null> {
  const now = options.now ?? new Date();
  if (iso === localToday(now)) return (options.livePrice ?? quotedBtcPrice)();
  const history = options.history ?? priceHistoryCache;
  const points = history.fresh() ?? (await history.refresh());
  return points ? priceOnDay(points, iso) : null;
}
