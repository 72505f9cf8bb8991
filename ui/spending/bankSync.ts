// What a bank sync brings: reading the service's sync payload (any field may be missing, of
// the wrong type, or huge) and applying it to the document as one change.

import type { StoreProvider } from '../data/provider';
import { priceHistoryCache, type HistoryCache, type PricePoint } from '../market/history';
import { quotedBtcPrice } from '../market/prices';
import { saneBankUsd } from '../market/sane';
import type { BankAccount } from '../networth/accounts';
import { GROUP_CODES, groupWord } from './categories';
import { localToday, priceOnDay } from './pricing';
import type { PlaidItem } from './transactions';
import './bankLinks';

// One bank transaction as the service sends it.
export interface BankTransaction {
  plaidTransactionId: string;
  plaidAccountId: string;
  date: string;
  at: string | null;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
}

export interface SyncPayload {
  added: BankTransaction[];
  modified: BankTransaction[];
  removed: string[];
  // The accounts to store, or null when the payload's list was unreadable: then the stored bank
  // accounts are left as they are rather than all taken away.
  accounts: BankAccount[] | null;
  // Every account id the payload reported, including those of entries that were unreadable
  // otherwise: those accounts keep their stored values and are not removed.
  reportedAccountIds: Set<string>;
  items: { itemId: string; loginRequired: boolean }[];
  // How many entries were left out because a field was missing or of the wrong type.
  skipped: number;
}

// Identifiers are compared whole, so one that is too long is refused rather than cut.
const MAX_ID = 256;
const MAX_TEXT = 200;
const MAX_KEY = 64;
const DAY = /^\d{4}-\d{2}-\d{2}$/;
const CATEGORY_WORDS: ReadonlySet<string> = new Set(GROUP_CODES.map(groupWord));

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function id(value: unknown): string | null {
  return typeof value === 'string' && value !== '' && value.length <= MAX_ID ? value : null;
}

function text(value: unknown, max: number): string | null {
  return typeof value === 'string' ? value.trim().slice(0, max) : null;
}

// A calendar date that exists (2026-02-30 does not).
export function isCalendarDate(value: unknown): value is string {
  if (typeof value !== 'string' || !DAY.test(value)) return false;
  const known = checkedDays.get(value);
  if (known !== undefined) return known;
  const [y, m, d] = value.split('-').map(Number) as [number, number, number];
  const day = new Date(Date.UTC(y, m - 1, d));
  const exists = day.getUTCFullYear() === y && day.getUTCMonth() === m - 1 && day.getUTCDate() === d;
  if (checkedDays.size < 100_000) checkedDays.set(value, exists);
  return exists;
}
// Thousands of transactions share a few hundred days.
const checkedDays = new Map<string, boolean>();

function readTransaction(raw: unknown): BankTransaction | null {
  if (!isObject(raw)) return null;
  const plaidTransactionId = id(raw.plaidTransactionId);
  const plaidAccountId = id(raw.plaidAccountId);
  const merchant = text(raw.merchant, MAX_TEXT);
  const icon = text(raw.icon, MAX_KEY);
  const { date, amountUsd, category } = raw;
  if (plaidTransactionId === null || plaidAccountId === null || merchant === null || icon === null) return null;
  if (!isCalendarDate(date) || typeof amountUsd !== 'number' || saneBankUsd(amountUsd) === undefined) return null;
  if (typeof category !== 'string' || !CATEGORY_WORDS.has(category)) return null;
  let at: string | null = null;
  if (raw.at !== undefined && raw.at !== null) {
    if (typeof raw.at !== 'string') return null;
    // A time stamp that does not read as one is dropped, not the transaction.
    at = raw.at.length <= MAX_KEY && !Number.isNaN(Date.parse(raw.at)) ? raw.at : null;
  }
  // (+ 0 turns a negative zero, which a stored document would not keep, into zero.)
  return { plaidTransactionId, plaidAccountId, date, at, merchant, amountUsd: amountUsd + 0, category, icon: icon || 'cart' };
}

function readAccount(raw: unknown): BankAccount | null {
  if (!isObject(raw)) return null;
  const plaidAccountId = id(raw.plaidAccountId);
  const name = text(raw.name, MAX_TEXT);
  const type = text(raw.type, MAX_KEY);
  const { balanceUsd, isLiability } = raw;
  if (plaidAccountId === null || name === null || type === null) return null;
  if (typeof balanceUsd !== 'number' || saneBankUsd(balanceUsd) === undefined || typeof isLiability !== 'boolean') return null;
  return { plaidAccountId, name, type, balanceUsd: balanceUsd + 0, isLiability };
}

// Reads every entry of a list that `read` accepts; anything that is not a list reads as empty.
function readList<T>(raw: unknown, read: (entry: unknown) => T | null, payload: { skipped: number }): T[] {
  if (!Array.isArray(raw)) {
    if (raw !== undefined && raw !== null) payload.skipped++;
    return [];
  }
  const out: T[] = [];
  for (const entry of raw) {
    const value = read(entry);
    if (value === null) payload.skipped++;
    else out.push(value);
  }
  return out;
}

export function readSyncPayload(raw: unknown): SyncPayload {
  const source = isObject(raw) ? raw : {};
  const payload: SyncPayload = {
    added: [],
    modified: [],
    removed: [],
    accounts: [],
    reportedAccountIds: new Set(),
    items: [],
    skipped: 0,
  };
  payload.added = readList(source.added, readTransaction, payload);
  payload.modified = readList(source.modified, readTransaction, payload);
  payload.removed = readList(source.removed, id, payload);
  // A missing list means the bank has no accounts any more; a list of the wrong kind means
  // nothing can be said about them.
  if (source.accounts === undefined || source.accounts === null || Array.isArray(source.accounts)) {
    payload.accounts = readList(source.accounts, readAccount, payload);
    for (const entry of Array.isArray(source.accounts) ? source.accounts : []) {
      const reported = isObject(entry) ? id(entry.plaidAccountId) : null;
      if (reported !== null) payload.reportedAccountIds.add(reported);
    }
  } else {
    payload.accounts = null;
    payload.skipped++;
  }
  payload.items = readList(
    source.items,
    (entry) => {
      if (!isObject(entry)) return null;
      const itemId = id(entry.itemId);
      const loginRequired = entry.loginRequired ?? false;
      return itemId !== null && typeof loginRequired === 'boolean' ? { itemId, loginRequired } : null;
    },
    payload,
  );
  return payload;
}

export interface SyncPricing {
  // Today's local date, YYYY-MM-DD.
  today: string;
  // The live price, or null before the first quote.
  livePrice: number | null;
  // The price history, or null when none could be had.
  history: PricePoint[] | null;
}

// The bitcoin price a bank transaction of `date` is stored with: that day's last price in the
// history when the history has it, else the live price; null only when there is no quote yet.
export function priceForBankDay(date: string, pricing: SyncPricing): number | null {
  const live = pricing.livePrice !== null && pricing.livePrice > 0 ? pricing.livePrice : null;
  if (date === pricing.today || !pricing.history) return live;
  return priceOnDay(pricing.history, date) ?? live;
}

export interface SyncCounts {
  added: number;
  modified: number;
  removed: number;
  skipped: number;
}

function plaidItem(t: BankTransaction, btcPriceUsd: number | null): PlaidItem {
  return {
    plaidTransactionId: t.plaidTransactionId,
    plaidAccountId: t.plaidAccountId,
    date: t.date,
    at: t.at,
    merchant: t.merchant,
    amountUsd: t.amountUsd,
    category: t.category,
    icon: t.icon,
    btcPriceUsd,
  };
}

// Applies a read payload to the document. Call it inside `provider.batch` so that it is one
// change. Groups, icons, notes and the stored price of transactions the bank sent before are
// never touched: the user's recategorisation survives every sync.
export function commitSync(provider: StoreProvider, payload: SyncPayload, pricing: SyncPricing, now: Date): SyncCounts {
  const transactions = provider.transactions!;
  const accounts = provider.accounts!;
  const links = provider.plaidItems!;
  const counts: SyncCounts = { added: 0, modified: 0, removed: 0, skipped: payload.skipped };
  const dayPrices = new Map<string, number | null>();
  const price = (t: BankTransaction) => {
    let found = dayPrices.get(t.date);
    if (found === undefined) {
      found = priceForBankDay(t.date, pricing);
      dayPrices.set(t.date, found);
    }
    return found;
  };

  if (payload.added.length > 0) counts.added = transactions.upsertPlaid(payload.added.map((t) => plaidItem(t, price(t))));

  if (payload.modified.length > 0) {
    // A change to a transaction never seen before stores it first.
    counts.added += transactions.upsertPlaid(payload.modified.map((t) => plaidItem(t, price(t))));
    counts.modified = transactions.updatePlaidMany(
      payload.modified.map((t) => ({
        plaidTransactionId: t.plaidTransactionId,
        changes: { date: t.date, at: t.at, merchant: t.merchant, amountUsd: t.amountUsd },
      })),
    );
  }

  if (payload.removed.length > 0) counts.removed = transactions.removeByPlaidTxnIds(payload.removed);

  if (payload.accounts !== null) {
    accounts.upsertByPlaidAccountId(payload.accounts);
    const stale = accounts
      .list()
      .map((a) => a.plaidAccountId)
      .filter((bankId): bankId is string => typeof bankId === 'string' && !payload.reportedAccountIds.has(bankId));
    if (stale.length > 0) accounts.removeByPlaidAccountIds(stale);
  }

  const syncedAt = now.toISOString();
  for (const item of payload.items) {
    links.upsert({ itemId: item.itemId, status: item.loginRequired ? 'login_required' : 'active', lastSyncedAt: syncedAt });
  }
  return counts;
}

// Whether pricing the payload needs the price history (a transaction of another day than today).
function needsHistory(payload: SyncPayload, today: string): boolean {
  return payload.added.some((t) => t.date !== today) || payload.modified.some((t) => t.date !== today);
}

export interface PricingSources {
  now?: () => Date;
  livePrice?: () => number | null;
  history?: HistoryCache;
  // How long to wait for a price history that is not in memory before pricing without it.
  historyWaitMs?: number;
}

// A history source answering as usual does so well within this; one that hangs holds the sync
// up no longer, and the last good history, else the live price, prices the past days.
const HISTORY_WAIT_MS = 3_000;

export async function syncPricing(payload: SyncPayload, sources: PricingSources = {}): Promise<SyncPricing> {
  const now = (sources.now ?? (() => new Date()))();
  const today = localToday(now);
  const livePrice = (sources.livePrice ?? quotedBtcPrice)();
  if (!needsHistory(payload, today)) return { today, livePrice, history: null };
  const cache = sources.history ?? priceHistoryCache;
  const fresh = cache.fresh();
  if (fresh) return { today, livePrice, history: fresh };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const gaveUp = new Promise<null>((done) => {
    timer = setTimeout(() => done(null), sources.historyWaitMs ?? HISTORY_WAIT_MS);
  });
  try {
    // A refresh that fails answers the last good history; one that takes too long leaves that too.
    const history = (await Promise.race([cache.refresh(), gaveUp])) ?? cache.lastPriceHistory();
    return { today, livePrice, history };
  } finally {
    clearTimeout(timer);
  }
}

export interface ApplyResult {
  error: string | null;
  counts: SyncCounts | null;
}

// `applyBankSync`: reads the payload, prices its transactions, and applies it as one change;
// on any failure the document stays as it was.
export async function applyBankSync(provider: StoreProvider, raw: unknown, sources: PricingSources = {}): Promise<ApplyResult> {
  try {
    const payload = readSyncPayload(raw);
    const pricing = await syncPricing(payload, sources);
    const now = (sources.now ?? (() => new Date()))();
    const counts = provider.batch(() => commitSync(provider, payload, pricing, now));
    if (counts.skipped > 0) console.warn(`[plaid] sync left out ${counts.skipped} unreadable entries`);
    return { error: null, counts };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error), counts: null };
  }
}
