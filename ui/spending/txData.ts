// The read-only view of the transactions that the frame hands every page: one row per stored
// record, and the rows grouped by month, newest month first.

import type { ComponentType } from 'preact';
import type { StoredRecord } from '../data/document';
import { groupCode, type GroupCode, type GroupWord } from './categories';
import { nextTask } from '../kit/paint';
import type { TransactionSource } from './transactions';

export interface TransactionRow {
  id: string;
  m: string;
  c: GroupCode | undefined;
  u: number;
  i: string;
  d: string;
  note: string | null;
  source: TransactionSource | undefined;
  iso: string;
  txnAt: string | null;
  createdAt: string;
  plaidAccountId: string | null;
  recurringId: string | null;
  priceUsd: number | null;
}

export type MonthSegments = Record<GroupWord, number>;

export interface MonthSummary {
  key: string;
  label: string;
  inProgress: boolean;
  // Sorted for display (made when first read).
  txns: TransactionRow[];
  // The same rows in document order, for what their order does not matter to.
  rows: readonly TransactionRow[];
  segs: MonthSegments;
  total: number;
  income: number;
  count: number;
}

export interface MonthRows {
  rows: TransactionRow[];
  // Each row's index in `all`, ascending.
  at: number[];
}

export interface TxData {
  loading: boolean;
  hasAny: boolean;
  all: TransactionRow[];
  months: MonthSummary[];
  // The rows of each month (YYYY-MM) in document order, with their places in `all`: a period
  // reads its own months only.
  byMonth: ReadonlyMap<string, MonthRows>;
  refetch(): void;
}

// What the page context carries of the transactions (see `PageViews`).
declare module '../context/page' {
  interface PageViews {
    // The transactions, as rows and grouped by month.
    txData: TxData;
    // The transaction detail over the page.
    openTxn(txn: TransactionRow): void;
    closeTxn(): void;
  }
}
declare module '../context/registries' {
  interface Overlays {
    transaction?: ComponentType<{ txn: TransactionRow; onClose(): void }>;
  }
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "Mar 5": the month's abbreviation and the day, as US English writes them.
export function shortDay(iso: string): string {
  const month = Number(iso.slice(5, 7));
  const day = Number(iso.slice(8, 10));
  return month >= 1 && month <= 12 && day > 0 ? `${MONTHS[month - 1]} ${day}` : '';
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function toRow(record: StoredRecord): TransactionRow {
  const iso = text(record.date);
  return {
    id: text(record.id),
    m: text(record.merchant),
    c: groupCode(text(record.category)),
    u: Number(record.amountUsd) || 0,
    i: text(record.icon),
    d: shortDay(iso),
    note: typeof record.note === 'string' ? record.note : null,
    source: record.source as TransactionSource | undefined,
    iso,
    txnAt: typeof record.at === 'string' ? record.at : null,
    createdAt: text(record.createdAt),
    plaidAccountId: typeof record.plaidAccountId === 'string' ? record.plaidAccountId : null,
    recurringId: typeof record.recurringId === 'string' ? record.recurringId : null,
    priceUsd: typeof record.btcPriceUsd === 'number' ? record.btcPriceUsd : null,
  };
}

// Inside a month: later day first; a row with a bank time before one without, later time
// first; then later creation, then larger id.
export function compareRows(a: TransactionRow, b: TransactionRow): number {
  if (a.iso !== b.iso) return a.iso < b.iso ? 1 : -1;
  if ((a.txnAt === null) !== (b.txnAt === null)) return a.txnAt === null ? 1 : -1;
  if (a.txnAt !== null && b.txnAt !== null && a.txnAt !== b.txnAt) return a.txnAt < b.txnAt ? 1 : -1;
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? 1 : -1;
  if (a.id !== b.id) return a.id < b.id ? 1 : -1;
  return 0;
}

const WORD: Record<GroupCode, GroupWord> = { b: 'bitcoin', n: 'necessary', d: 'discretionary', f: 'wasteful', i: 'income' };

// A month's rows are sorted when a page first reads them, not when the months are made: at
// launch, years of months are summed and only the few a page shows are sorted. The sorted rows,
// once made, are kept with the summary.
const sortedOf = new WeakMap<MonthSummary, TransactionRow[]>();

// `txns` sorted; when it is the rows `old` (whose sorted order is `kept`) with rows added after
// them, only the added rows are sorted and merged into that order.
function sortedRows(txns: TransactionRow[], old?: TransactionRow[], kept?: TransactionRow[]): TransactionRow[] {
  if (!old || !kept || old.length >= txns.length || !old.every((row, i) => txns[i] === row)) return [...txns].sort(compareRows);
  const added = txns.slice(old.length).sort(compareRows);
  const merged = new Array<TransactionRow>(txns.length);
  let a = 0;
  let b = 0;
  for (let i = 0; i < merged.length; i++) {
    merged[i] = b >= added.length || (a < kept.length && compareRows(kept[a]!, added[b]!) <= 0) ? kept[a++]! : added[b++]!;
  }
  return merged;
}

function summarise(key: string, txns: TransactionRow[], inProgress: boolean, before?: { rows: TransactionRow[]; summary: MonthSummary }): MonthSummary {
  const segs: MonthSegments = { necessary: 0, discretionary: 0, wasteful: 0, bitcoin: 0, income: 0 };
  for (const row of txns) if (row.c) segs[WORD[row.c]] += row.u;
  // Only what is sorted already of the month before is kept for the merge (never the summary
  // itself, so that unread months do not hold on to every summary they had).
  const old = before?.rows;
  const kept = before ? sortedOf.get(before.summary) : undefined;
  const summary: MonthSummary = {
    key,
    label: MONTHS[Number(key.slice(5, 7)) - 1] ?? '',
    inProgress,
    get txns() {
      let sorted = sortedOf.get(summary);
      if (!sorted) sortedOf.set(summary, (sorted = sortedRows(txns, old, kept)));
      return sorted;
    },
    rows: txns,
    segs,
    total: segs.necessary + segs.discretionary + segs.wasteful + segs.bitcoin,
    income: segs.income,
    count: txns.length,
  };
  return summary;
}

// The last summary of each month with the rows it was made from (in document order). A month
// whose rows are the very same row objects as last time is not summed and sorted again; rows
// are reused only while their record is unchanged, so this holds exactly when nothing in the
// month changed.
const monthCache = new Map<string, { rows: TransactionRow[]; summary: MonthSummary }>();

function sameRows(a: TransactionRow[], b: TransactionRow[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function buildMonths(rows: TransactionRow[], now: Date): MonthSummary[] {
  return straight(groupMonths(rows, now)).months;
}

// The long loops below are generators that yield every so often: run straight through when the
// views are built (`straight`), and in slices when a list is built ahead (`prepareTxData`).
type Steps<T> = Generator<void, T, void>;
const STEPS_PER_YIELD = 2048;

function straight<T>(steps: Steps<T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

function* groupMonths(
  rows: TransactionRow[],
  now: Date,
  keys: readonly string[] = rows.map((row) => row.iso.slice(0, 7)),
  grouped?: Map<string, MonthRows>,
): Steps<{ months: MonthSummary[]; groups: Map<string, MonthRows> }> {
  const currentKey = now.toISOString().slice(0, 7);
  const groups = grouped ?? new Map<string, MonthRows>();
  for (let i = 0; !grouped && i < rows.length; i++) {
    if (i % STEPS_PER_YIELD === STEPS_PER_YIELD - 1) yield;
    const row = rows[i]!;
    const key = keys[i]!;
    const group = groups.get(key);
    if (group) {
      group.rows.push(row);
      group.at.push(i);
    } else {
      groups.set(key, { rows: [row], at: [i] });
    }
  }
  const months: MonthSummary[] = [];
  for (const [key, { rows: group }] of groups) {
    const inProgress = key === currentKey;
    const cached = monthCache.get(key);
    let summary: MonthSummary;
    if (cached && sameRows(cached.rows, group)) {
      summary = cached.summary.inProgress === inProgress ? cached.summary : { ...cached.summary, inProgress };
    } else {
      summary = summarise(key, group, inProgress, cached);
      yield;
    }
    monthCache.set(key, { rows: group, summary });
    months.push(summary);
  }
  for (const key of monthCache.keys()) if (!groups.has(key)) monthCache.delete(key);
  return { months: months.sort((a, b) => (a.key < b.key ? 1 : a.key > b.key ? -1 : 0)), groups };
}

// The records, rows, month keys and month groups of the last rebuild: a record at the same place,
// the same object with the same stamp, keeps its row and month key without a lookup (most of
// 100,000 rows, after one change), so a rebuild makes next to nothing new.
interface Built {
  records: StoredRecord[];
  stamps: unknown[];
  rows: TransactionRow[];
  keys: string[];
  groups: Map<string, MonthRows>;
}
let last: Built | null = null;

// A build ahead goes on for this long before the window may draw a frame.
const PREPARE_SLICE_MS = 12;

// Records found neither at their place nor beside it before a lookup of them all is made.
const LOOKUP_AFTER_MISSES = 64;

// Rows made ahead for records about to be added (a statement's rows, made while the window
// draws), so that the change itself does not make them.
const prepared = new WeakMap<StoredRecord, TransactionRow>();

export function prepareRow(record: StoredRecord): void {
  prepared.set(record, toRow(record));
}

// The rows of `records`, and the places whose row is not the last rebuild's (null when the list
// got shorter: places moved, and nothing of the last rebuild's groups can be reused). A record
// the last rebuild had keeps its row while its `updatedAt` is the same (every change of a record
// through the store renews it), wherever it moved to; the other records get new rows. Records are
// looked for at their old place give or take the rows added or removed before them, so the first
// build keeps no lookup of every record; one is made from the last rebuild's records only when
// many are found elsewhere.
function* rowsOf(records: StoredRecord[]): Steps<{ rows: TransactionRow[]; keys: string[]; stamps: unknown[]; changed: number[] | null }> {
  const previous = last;
  // The unchanged start of the list (all of it but the new rows, after rows were added) is
  // copied whole.
  let same = 0;
  if (previous) {
    const end = Math.min(records.length, previous.records.length);
    while (same < end && previous.records[same] === records[same] && previous.stamps[same] === records[same]!.updatedAt && previous.stamps[same] !== undefined) same++;
  }
  const rows = previous ? previous.rows.slice(0, same) : [];
  const stamps = previous ? previous.stamps.slice(0, same) : [];
  const keys = previous ? previous.keys.slice(0, same) : [];
  let changed: number[] | null = previous && records.length >= previous.records.length ? [] : null;
  let placeOfRecord: Map<StoredRecord, number> | null = null;
  // Where the last rebuild had the record now at i: i + shift, while the rows added and removed
  // before it are in step.
  let shift = 0;
  let misses = 0;
  for (let i = same; i < records.length; i++) {
    if ((i - same) % STEPS_PER_YIELD === STEPS_PER_YIELD - 1) yield;
    const record = records[i]!;
    const stamp = record.updatedAt;
    stamps[i] = stamp;
    let from = -1;
    if (previous && stamp !== undefined) {
      const at = i + shift;
      const before = previous.records;
      // (Reads past the end are kept out: they are slow.)
      const size = before.length;
      if (at < size && before[at] === record) from = at;
      else if (at + 1 < size && before[at + 1] === record) from = at + 1;
      else if (at > 0 && at <= size && before[at - 1] === record) from = at - 1;
      // (Rows past the old end are mostly new ones: they alone never start a lookup.)
      else if (placeOfRecord || (at < before.length && ++misses > LOOKUP_AFTER_MISSES)) {
        placeOfRecord ??= new Map(before.map((r, place) => [r, place]));
        from = placeOfRecord.get(record) ?? -1;
      }
      if (from >= 0) shift = from - i;
      if (from >= 0 && previous.stamps[from] !== stamp) from = -1;
    }
    if (from === i) {
      rows[i] = previous!.rows[i]!;
      keys[i] = previous!.keys[i]!;
      continue;
    }
    const row = from >= 0 ? previous!.rows[from]! : ((previous && prepared.get(record)) || toRow(record));
    rows[i] = row;
    keys[i] = from >= 0 ? previous!.keys[from]! : row.iso.slice(0, 7);
    changed?.push(i);
  }
  return { rows, keys, stamps, changed };
}

// Where `index` is (or belongs) in a month's ascending places.
function placeOf(at: readonly number[], index: number): number {
  let low = 0;
  let high = at.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (at[middle]! < index) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The last rebuild's groups with the changed places moved: months without a change keep their
// very arrays (and so their summaries); a month with one gets new ones. Null when so much changed
// that grouping every row again is as quick.
function* regroup(previous: Built, rows: TransactionRow[], keys: string[], changed: readonly number[]): Steps<Map<string, MonthRows> | null> {
  if (changed.length > rows.length / 4) return null;
  const groups = new Map(previous.groups);
  const copied = new Set<string>();
  const own = (key: string): MonthRows => {
    const group = groups.get(key);
    if (copied.has(key) && group) return group;
    const copy: MonthRows = group ? { rows: group.rows.slice(), at: group.at.slice() } : { rows: [], at: [] };
    groups.set(key, copy);
    copied.add(key);
    return copy;
  };
  let steps = 0;
  for (const i of changed) {
    if (++steps % STEPS_PER_YIELD === 0) yield;
    if (i < previous.rows.length) {
      const before = own(previous.keys[i]!);
      const at = placeOf(before.at, i);
      if (before.at[at] !== i) return null;
      if (previous.keys[i] === keys[i]) {
        before.rows[at] = rows[i]!;
        continue;
      }
      before.rows.splice(at, 1);
      before.at.splice(at, 1);
      if (before.rows.length === 0) groups.delete(previous.keys[i]!);
    }
    const after = own(keys[i]!);
    const at = placeOf(after.at, i);
    if (at === after.at.length) {
      after.rows.push(rows[i]!);
      after.at.push(i);
    } else {
      after.rows.splice(at, 0, rows[i]!);
      after.at.splice(at, 0, i);
    }
  }
  return groups;
}

function* build(records: StoredRecord[], now: Date): Steps<{ built: Built; months: MonthSummary[] }> {
  const previous = last;
  const { rows, keys, stamps, changed } = yield* rowsOf(records);
  const regrouped = previous && changed ? yield* regroup(previous, rows, keys, changed) : null;
  const { months, groups } = yield* groupMonths(rows, now, keys, regrouped ?? undefined);
  return { built: { records, stamps, rows, keys, groups }, months };
}

// A build made ahead by `prepareTxData`: taken by the next build of the very same list, from the
// same last build, in the same month.
let ahead: { records: StoredRecord[]; from: Built | null; month: string; made: { built: Built; months: MonthSummary[] } } | null = null;

export function buildTxData(records: StoredRecord[], now: Date, loading: boolean, refetch: () => void): TxData {
  const month = now.toISOString().slice(0, 7);
  const ready = ahead && ahead.records === records && ahead.from === last && ahead.month === month ? ahead.made : null;
  ahead = null;
  const { built, months } = ready ?? straight(build(records, now));
  last = built;
  return { loading, hasAny: built.rows.length > 0, all: built.rows, months, byMonth: built.groups, refetch };
}

// Builds the views of `records` in slices, for the next `buildTxData` of that list to take: a list
// that grew by thousands of rows at once (a statement imported) would otherwise be built within
// one frame. Stops, keeping nothing, once `wanted` answers false.
export async function prepareTxData(records: StoredRecord[], now: Date, wanted: () => boolean, sliceMs = PREPARE_SLICE_MS): Promise<void> {
  const from = last;
  const steps = build(records, now);
  let start = performance.now();
  for (;;) {
    const next = steps.next();
    if (next.done) {
      if (last === from) ahead = { records, from, month: now.toISOString().slice(0, 7), made: next.value };
      return;
    }
    if (performance.now() - start < sliceMs) continue;
    await nextTask();
    if (!wanted()) return;
    start = performance.now();
  }
}
