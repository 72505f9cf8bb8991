// The steps between a chosen file and the rows an import adds, apart from the dialog: reading the
// chosen file through the host, the prices of the statement's days, and the US-dollar value of a
// row in the currency it is in.

import { inflateBytes, readChosenFile } from '../../data/host';
import { priceHistoryCache, type HistoryCache } from '../../market/history';
import { isCurrencyCode } from '../../market/currencies';
import { getFxRate, quotedBtcPrice } from '../../market/prices';
import { localToday, priceOnDay } from '../pricing';
import type { PreviewRow } from './preview';
import { createSlicer, type Slicer } from './slices';

export const STATEMENT_FILTER = { name: 'Bank statement', extensions: ['csv', 'txt', 'ofx', 'qfx', 'qif', 'xml', 'sta', '940'] };

// The engine's own decoder where it has one (fast enough for 50 MB in one go); else decoded a
// piece at a time between slices: a statement of 50 MB is 67 MB of Base64.
const native = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array };

export async function bytesOfBase64(base64: string, slicer: Slicer = createSlicer()): Promise<Uint8Array> {
  if (typeof native.fromBase64 === 'function') return native.fromBase64(base64);
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  const bytes = new Uint8Array((base64.length / 4) * 3 - padding);
  // A multiple of 4 characters; small, as the slicer looks at the clock every 16 pieces only.
  const PIECE = 16 * 1024;
  let at = 0;
  for (let start = 0; start < base64.length; start += PIECE) {
    const binary = atob(base64.slice(start, start + PIECE));
    for (let i = 0; i < binary.length; i++) bytes[at++] = binary.charCodeAt(i);
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return bytes;
}

export async function readFile(path: string): Promise<{ name: string; bytes: Uint8Array }> {
  const { name, base64, gzip } = await readChosenFile(path);
  const bytes = await bytesOfBase64(base64);
  return { name, bytes: gzip ? await inflateBytes(bytes as Uint8Array<ArrayBuffer>) : bytes };
}

export interface PriceOptions {
  now?: Date;
  history?: HistoryCache;
  livePrice?: () => number | null;
}

// The bitcoin price of each day, from one look at the price history: today's is the live price,
// a day the history lacks has none.
export async function dayPrices(options: PriceOptions = {}): Promise<(date: string) => number | null> {
  const today = localToday(options.now ?? new Date());
  const history = options.history ?? priceHistoryCache;
  const points = history.fresh() ?? (await history.refresh());
  const live = options.livePrice ?? quotedBtcPrice;
  return (date) => (date === today ? live() : points ? priceOnDay(points, date) : null);
}

// The currencies Pellory converts from; a statement in another must be given one of them.
export const convertible = (code: string | null): boolean => code !== null && isCurrencyCode(code);

// A row's amount in US dollars, as hand entry converts it: at today's rate of its currency (0 in
// a currency Pellory cannot convert, which the dialog does not let through).
export function usdOf(row: PreviewRow, currency: string): number {
  return convertible(currency) ? Math.abs(row.amount) / getFxRate(currency) : 0;
}
