// Recurring charges: the record and its store operations, the view the frame hands the pages,
// the page-level operations that never throw, and the posting run that logs every due date once.

import type { ComponentType } from 'preact';
import type { StoredRecord, StoreDocument } from '../data/document';
import { errorText } from '../data/host';
import { uuidv7 } from '../data/ids';
import { registerCollection, type ProviderCore, type StoreProvider } from '../data/provider';
import type { Result } from '../data/result';
import { priceHistoryCache, type PricePoint } from '../market/history';
import { quotedBtcPrice } from '../market/prices';
import { dueDatesSince, monthlyEquivalent, occurrenceAfter, todayIso } from './cadence';
import { groupCode, type GroupCode } from './categories';
import { priceOnDay } from './pricing';
import type { RecurringPosting } from './transactions';

export interface RecurringCharge {
  id: string;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
  note: string | null;
  cadence: string;
  anchorDate: string;
  nextDue: string;
  pausedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface NewRecurringCharge {
  merchant: string;
  amountUsd: number;
  category: string;
  cadence: string;
  anchorDate: string;
  icon?: string;
  note?: string | null;
  nextDue?: string;
}

export type RecurringChanges = Partial<Omit<RecurringCharge, 'id' | 'createdAt' | 'updatedAt'>>;

export interface RecurringOps {
  list(): RecurringCharge[];
  create(input: NewRecurringCharge): RecurringCharge;
  update(id: string, changes: RecurringChanges): RecurringCharge;
  remove(id: string): void;
}

declare module '../data/provider' {
  interface CollectionOps {
    recurring: RecurringOps;
  }
}

function records(doc: StoreDocument): RecurringCharge[] {
  return doc.recurring as unknown as RecurringCharge[];
}

export const NOT_FOUND = 'recurring item not found';

function byNextDue(a: RecurringCharge, b: RecurringCharge): number {
  const x = String(a.nextDue ?? '');
  const y = String(b.nextDue ?? '');
  return x < y ? -1 : x > y ? 1 : 0;
}

export function recurringOps(core: ProviderCore): RecurringOps {
  const stamp = () => core.now().toISOString();
  const all = () => records(core.doc);

  return {
    list: () => [...all()].sort(byNextDue),

    create(input) {
      const at = stamp();
      const record: RecurringCharge = {
        id: uuidv7(core.now().getTime()),
        merchant: input.merchant,
        amountUsd: input.amountUsd,
        category: input.category,
        icon: input.icon || 'cart',
        note: input.note ?? null,
        cadence: input.cadence,
        anchorDate: input.anchorDate,
        nextDue: input.nextDue ?? input.anchorDate,
        pausedAt: null,
        createdAt: at,
        updatedAt: at,
      };
      all().push(record);
      core.commit();
      return record;
    },

    // Records are replaced, not changed in place, so a batch that fails puts them back.
    update(id, changes) {
      const list = all();
      const index = list.findIndex((r) => r.id === id);
      if (index < 0) throw new Error(NOT_FOUND);
      const current = list[index]!;
      const next: RecurringCharge = { ...current, ...changes, updatedAt: stamp() };
      // Resuming: the dates skipped while paused stay skipped.
      if (current.pausedAt && changes.pausedAt === null && changes.nextDue === undefined) {
        next.nextDue = occurrenceAfter(next, todayIso(core.now())) ?? next.nextDue;
      }
      list[index] = next;
      core.commit();
      return next;
    },

    remove(id) {
      core.batch(() => {
        const list = all();
        const index = list.findIndex((r) => r.id === id);
        if (index >= 0) list.splice(index, 1);
        // The logged transactions stay; they lose their recurring mark.
        const transactions = core.doc.transactions;
        const at = stamp();
        for (let i = 0; i < transactions.length; i++) {
          const t = transactions[i]!;
          if (t.recurringId === id) transactions[i] = { ...t, recurringId: null, updatedAt: at };
        }
        core.commit();
      });
    },
  };
}

registerCollection('recurring', recurringOps);

// ---- The view the frame hands the pages

export interface RecurringRow {
  id: string;
  merchant: string;
  amountUsd: number;
  c: GroupCode | undefined;
  category: string;
  icon: string;
  note: string | null;
  cadence: string;
  anchorDate: string;
  nextDue: string;
  pausedAt: string | null;
  createdAt: string;
  monthlyUsd: number;
}

export interface RecurData {
  loading: boolean;
  items: RecurringRow[];
  activeCount: number;
  monthlyTotalUsd: number;
  refetch(): void;
}

// What the page context carries of the recurring charges (see `PageViews`).
declare module '../context/page' {
  interface PageViews {
    // The recurring charges, as rows with their monthly total.
    recurData: RecurData;
    // The recurring-charge editor over the page (null: a new charge).
    openRecurring(charge: RecurringRow | null): void;
  }
}
declare module '../context/registries' {
  interface Overlays {
    recurring?: ComponentType<{ charge: RecurringRow | null; onClose(): void; onSaved(): void }>;
  }
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function toRecurringRow(record: StoredRecord): RecurringRow {
  const amountUsd = Number(record.amountUsd) || 0;
  const cadence = text(record.cadence);
  return {
    id: text(record.id),
    merchant: text(record.merchant),
    amountUsd,
    c: groupCode(text(record.category)),
    category: text(record.category),
    icon: text(record.icon),
    note: typeof record.note === 'string' ? record.note : null,
    cadence,
    anchorDate: text(record.anchorDate),
    nextDue: text(record.nextDue),
    pausedAt: typeof record.pausedAt === 'string' && record.pausedAt ? record.pausedAt : null,
    createdAt: text(record.createdAt),
    monthlyUsd: monthlyEquivalent(amountUsd, cadence),
  };
}

// Active charges first, then paused ones; within each, the earlier next date first.
export function buildRecurData(records: StoredRecord[], loading: boolean, refetch: () => void): RecurData {
  const rows = records.map(toRecurringRow);
  const active = rows.filter((r) => !r.pausedAt);
  const paused = rows.filter((r) => r.pausedAt);
  const order = (a: RecurringRow, b: RecurringRow) => (a.nextDue < b.nextDue ? -1 : a.nextDue > b.nextDue ? 1 : 0);
  return {
    loading,
    items: [...active.sort(order), ...paused.sort(order)],
    activeCount: active.length,
    monthlyTotalUsd: active.reduce((sum, r) => sum + r.monthlyUsd, 0),
    refetch,
  };
}

// ---- Page-level operations: they never throw; `error` is null or the failure's text.

export type { Result } from '../data/result';

function ops(provider: StoreProvider): RecurringOps {
  if (!provider.recurring) throw new Error('recurring charges are not available');
  return provider.recurring;
}

export interface RecurringFields {
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
  note: string | null;
  cadence: string;
  anchorDate: string;
}

export function addRecurringCharge(provider: StoreProvider, fields: RecurringFields): Result & { id: string | null } {
  try {
    const record = ops(provider).create({ ...fields, nextDue: fields.anchorDate });
    return { error: null, id: record.id };
  } catch (error) {
    return { error: errorText(error), id: null };
  }
}

export function updateRecurringCharge(provider: StoreProvider, id: string, fields: RecurringChanges): Result {
  try {
    const changes = { ...fields };
    if (changes.anchorDate !== undefined && changes.nextDue === undefined) changes.nextDue = changes.anchorDate;
    ops(provider).update(id, changes);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function setRecurringPaused(provider: StoreProvider, id: string, paused: boolean, now: Date = new Date()): Result {
  try {
    ops(provider).update(id, { pausedAt: paused ? now.toISOString() : null });
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function deleteRecurringCharge(provider: StoreProvider, id: string): Result {
  try {
    ops(provider).remove(id);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

// ---- The posting run

export interface PostingOptions {
  now?: Date;
  // The bitcoin price of a past day, or null when none is known.
  priceOfDay?: (iso: string) => Promise<number | null>;
  // Today's live price, or null before the first quote has arrived.
  livePrice?: () => number | null;
}


// Past days priced from the price history, which is asked for once per run however many dates
// there are (offline, sixty dates would otherwise mean sixty failing requests in a row).
function pastDayPrices(): (iso: string) => Promise<number | null> {
  let history: Promise<PricePoint[] | null> | null = null;
  return async (iso) => {
    history ??= (async () => {
      try {
        return priceHistoryCache.fresh() ?? (await priceHistoryCache.refresh());
      } catch {
        return null;
      }
    })();
    const points = await history;
    return points ? priceOnDay(points, iso) : null;
  };
}

// Logs one transaction for every date each active charge has come due on since its `nextDue`,
// at most 60 per charge, each priced for its day (null when no price is known), and moves each
// charge's `nextDue` past its last posted date. The postings and the moved dates are one document
// change: a run that fails leaves the document as it was, and no date is ever logged twice.
// Nothing is logged while bank sync is on. Returns the number of transactions logged.
export async function postDueRecurringCharges(provider: StoreProvider, options: PostingOptions = {}): Promise<number> {
  if (provider.settings.get().txnMode === 'auto') return 0;
  const recurring = ops(provider);
  const now = options.now ?? new Date();
  const today = todayIso(now);

  const plan: { charge: RecurringCharge; dates: string[] }[] = [];
  for (const charge of recurring.list()) {
    if (charge.pausedAt) continue;
    const dates = dueDatesSince(charge, { fromIso: String(charge.nextDue ?? charge.anchorDate), today });
    if (dates.length > 0) plan.push({ charge, dates });
  }
  if (plan.length === 0) return 0;

  // One lookup per date for the whole run.
  const live = options.livePrice ?? quotedBtcPrice;
  const priceOfDay = options.priceOfDay ?? pastDayPrices();
  const prices = new Map<string, number | null>();
  for (const { dates } of plan) {
    for (const date of dates) {
      if (prices.has(date)) continue;
      prices.set(date, date === today ? live() : await priceOfDay(date));
    }
  }

  const transactions = provider.transactions;
  if (!transactions) throw new Error('transactions are not available');
  return provider.batch(() => {
    const postings: RecurringPosting[] = [];
    const moves: { id: string; nextDue: string }[] = [];
    const now = new Map(recurring.list().map((r) => [r.id, r]));
    for (const { charge, dates } of plan) {
      // The charge as it is now: it may have been edited, paused or deleted while prices loaded.
      const current = now.get(charge.id);
      if (!current || current.pausedAt || current.anchorDate !== charge.anchorDate || current.cadence !== charge.cadence) continue;
      for (const date of dates) {
        if (date < String(current.nextDue)) continue;
        postings.push({
          recurringId: current.id,
          date,
          merchant: current.merchant,
          amountUsd: current.amountUsd,
          category: current.category,
          icon: current.icon,
          note: current.note,
          btcPriceUsd: prices.get(date) ?? null,
        });
      }
      const next = occurrenceAfter(current, dates[dates.length - 1]!);
      if (next !== null && next !== current.nextDue) moves.push({ id: current.id, nextDue: next });
    }
    const inserted = postings.length > 0 ? transactions.postRecurring(postings) : 0;
    for (const move of moves) recurring.update(move.id, { nextDue: move.nextDue });
    return inserted;
  });
}

// "3 recurring charges logged", "1 recurring charge logged".
export function postedNotice(count: number): string {
  return `${count} recurring charge${count === 1 ? '' : 's'} logged`;
}
