// The spending page's arithmetic: which period the page looks at, the rows and totals of a
// period, the list filter, and the breakdown by group or icon. Dates are calendar dates
// (YYYY-MM-DD of the local calendar) compared as texts, so a row dated on the last day of a month
// belongs to that month whatever the time zone.

import { usdToSatsAt } from '../market/units';
import { todayIso } from './cadence';
import { GROUPS, iconColor, iconKeyForGrouping, iconLabel, type GroupCode, type GroupWord } from './categories';
import type { MonthRows, TransactionRow } from './txData';

export type PeriodKey = 'week' | 'month' | 'quarter' | 'year';

export const PERIOD_CHIPS: readonly { key: PeriodKey; chip: string; current: string }[] = [
  { key: 'week', chip: 'Week', current: 'This week' },
  { key: 'month', chip: 'Month', current: 'This month' },
  { key: 'quarter', chip: 'Quarter', current: 'This quarter' },
  { key: 'year', chip: 'Year', current: 'This year' },
];

export interface CustomRange {
  start: string;
  end: string;
}

export type Segs = Record<GroupWord, number>;

export interface Period {
  key: PeriodKey | 'custom';
  label: string;
  shareLabel: string;
  inProgress: boolean;
  // Start (inclusive) and end (exclusive) as calendar dates.
  start: string;
  end: string;
  txns: TransactionRow[];
  segs: Segs;
  total: number;
  income: number;
  count: number;
}

const MONTHS_LONG = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
const MONTHS_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// A local date at noon, so that adding days never trips over a daylight-saving change.
function day(year: number, month: number, date: number): Date {
  return new Date(year, month, date, 12);
}

function parse(iso: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return match ? day(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : null;
}

// Until a chip is pressed the page looks at the month of the latest row: now, when that lies in
// the current month (or there are no rows), else the last day of that month.
export function referenceDate(rows: readonly TransactionRow[], now: Date, chipPressed: boolean): Date {
  if (chipPressed) return now;
  let latest = '';
  for (const row of rows) if (row.iso > latest) latest = row.iso;
  const last = parse(latest);
  if (!last) return now;
  if (last.getFullYear() === now.getFullYear() && last.getMonth() === now.getMonth()) return now;
  return day(last.getFullYear(), last.getMonth() + 1, 0);
}

export function periodBounds(key: PeriodKey, reference: Date): { start: Date; end: Date } {
  const y = reference.getFullYear();
  const m = reference.getMonth();
  switch (key) {
    case 'week': {
      const start = day(y, m, reference.getDate() - reference.getDay());
      return { start, end: day(start.getFullYear(), start.getMonth(), start.getDate() + 7) };
    }
    case 'month':
      return { start: day(y, m, 1), end: day(y, m + 1, 1) };
    case 'quarter': {
      const first = m - (m % 3);
      return { start: day(y, first, 1), end: day(y, first + 3, 1) };
    }
    case 'year':
      return { start: day(y, 0, 1), end: day(y + 1, 0, 1) };
  }
}

const shortDay = (d: Date) => `${MONTHS_SHORT[d.getMonth()]} ${d.getDate()}`;
const shortDate = (d: Date) => `${shortDay(d)}, ${d.getFullYear()}`;

function fixedLabel(key: PeriodKey, start: Date, end: Date): string {
  switch (key) {
    case 'week': {
      const last = day(end.getFullYear(), end.getMonth(), end.getDate() - 1);
      return `${shortDay(start)} – ${shortDay(last)}`;
    }
    case 'month':
      return `${MONTHS_LONG[start.getMonth()]} ${start.getFullYear()}`;
    case 'quarter':
      return `Q${Math.floor(start.getMonth() / 3) + 1} ${start.getFullYear()}`;
    case 'year':
      return String(start.getFullYear());
  }
}

// "Mar 1, 2025 – Mar 31, 2025".
export function customLabel(range: CustomRange): string {
  const start = parse(range.start);
  const end = parse(range.end);
  return start && end ? `${shortDate(start)} – ${shortDate(end)}` : '';
}

function emptySegs(): Segs {
  return { necessary: 0, discretionary: 0, wasteful: 0, bitcoin: 0, income: 0 };
}

// Anything outside the four spending groups and income counts as wasteful.
function bucket(code: GroupCode | undefined): GroupWord {
  return code === 'b' ? 'bitcoin' : code === 'i' ? 'income' : code === 'n' ? 'necessary' : code === 'd' ? 'discretionary' : 'wasteful';
}

// The rows whose date lies in [from, to), in their order, with their totals. With the rows
// grouped by month only the months of the range are read, so a month costs what it holds, not
// what the whole history holds.
export type PeriodRows = readonly TransactionRow[] | { byMonth: ReadonlyMap<string, MonthRows> };

function* monthsBetween(from: string, to: string): Generator<string> {
  let year = Number(from.slice(0, 4));
  let month = Number(from.slice(5, 7));
  const endKey = to.slice(0, 7);
  for (;;) {
    const key = `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}`;
    if (key > endKey) return;
    yield key;
    if (++month > 12) {
      month = 1;
      year++;
    }
  }
}

// The rows of several months merged back into the order of the document.
function inDocumentOrder(months: readonly MonthRows[]): TransactionRow[] {
  const merged: TransactionRow[] = [];
  const next = months.map(() => 0);
  for (;;) {
    let pick = -1;
    for (let m = 0; m < months.length; m++) {
      const i = next[m]!;
      if (i < months[m]!.at.length && (pick < 0 || months[m]!.at[i]! < months[pick]!.at[next[pick]!]!)) pick = m;
    }
    if (pick < 0) return merged;
    merged.push(months[pick]!.rows[next[pick]!]!);
    next[pick]!++;
  }
}

function collect(rows: PeriodRows, from: string, to: string) {
  const txns: TransactionRow[] = [];
  const segs = emptySegs();
  const take = (list: readonly TransactionRow[]) => {
    for (const row of list) {
      if (row.iso < from || row.iso >= to) continue;
      txns.push(row);
      segs[bucket(row.c)] += row.u;
    }
  };
  if ('byMonth' in rows) {
    const valid = /^\d{4}-\d{2}/.test(from) && /^\d{4}-\d{2}/.test(to) && from <= to;
    const months: MonthRows[] = [];
    if (valid) {
      for (const key of monthsBetween(from, to)) {
        const month = rows.byMonth.get(key);
        if (month) months.push(month);
      }
    }
    take(months.length === 1 ? months[0]!.rows : inDocumentOrder(months));
  } else {
    take(rows);
  }
  return { txns, segs, total: segs.necessary + segs.discretionary + segs.wasteful + segs.bitcoin, income: segs.income, count: txns.length };
}

export function buildPeriod(key: PeriodKey, reference: Date, rows: PeriodRows, now: Date): Period {
  const { start, end } = periodBounds(key, reference);
  const fixed = fixedLabel(key, start, end);
  const from = todayIso(start);
  const to = todayIso(end);
  // Over once its last calendar day is over, whatever the hour of the bounds.
  const inProgress = to > todayIso(now);
  return {
    key,
    label: inProgress ? PERIOD_CHIPS.find((c) => c.key === key)!.current : fixed,
    shareLabel: fixed,
    inProgress,
    start: from,
    end: to,
    ...collect(rows, from, to),
  };
}

// Both end dates included; in progress while the end is today or later.
export function buildCustomPeriod(range: CustomRange, rows: PeriodRows, now: Date): Period {
  const last = parse(range.end);
  const to = last ? todayIso(day(last.getFullYear(), last.getMonth(), last.getDate() + 1)) : range.end;
  const label = customLabel(range);
  return {
    key: 'custom',
    label,
    shareLabel: label,
    inProgress: range.end >= todayIso(now),
    start: range.start,
    end: to,
    ...collect(rows, range.start, to),
  };
}

// Whether the active chip should name the period: the reference lies in another month or year.
export function showsPeriodName(reference: Date, now: Date): boolean {
  return reference.getFullYear() !== now.getFullYear() || reference.getMonth() !== now.getMonth();
}

export interface ListFilter {
  group: GroupCode | null;
  icon: string | null;
  search: string;
}

// "12.5" finds a row of 12.50 dollars (amounts are searched as plain numbers); "12.50" does not.
export function filterRows(rows: readonly TransactionRow[], filter: ListFilter): TransactionRow[] {
  const needle = filter.search.trim().toLowerCase();
  if (!needle && filter.group === null && filter.icon === null) return rows as TransactionRow[];
  return rows.filter((row) => {
    if (filter.group !== null && row.c !== filter.group) return false;
    if (filter.icon !== null && iconKeyForGrouping(row.i) !== filter.icon) return false;
    if (needle && !`${row.m} ${row.note ?? ''} ${row.u}`.toLowerCase().includes(needle)) return false;
    return true;
  });
}

export interface Segment {
  // The group code (categories) or the icon key (icons).
  code: string;
  label: string;
  color: string;
  icon: string;
  usd: number;
  sats: number;
}

export type BreakdownView = 'categories' | 'icons';

const CATEGORY_ORDER: GroupCode[] = ['b', 'n', 'd', 'f'];

// The spending of a period (income left out) by group, in a fixed order, or by icon, largest
// first; only positive totals make a segment.
export function breakdown(rows: readonly TransactionRow[], view: BreakdownView, wastefulName: string): Segment[] {
  const sums = new Map<string, { usd: number; sats: number }>();
  for (const row of rows) {
    if (row.c === 'i') continue;
    const key = view === 'categories' ? (row.c ?? 'f') : iconKeyForGrouping(row.i);
    const sum = sums.get(key) ?? { usd: 0, sats: 0 };
    sum.usd += row.u;
    sum.sats += usdToSatsAt(row.u, row.priceUsd);
    sums.set(key, sum);
  }
  if (view === 'categories') {
    return CATEGORY_ORDER.filter((code) => (sums.get(code)?.usd ?? 0) > 0).map((code) => ({
      code,
      label: code === 'f' ? wastefulName || 'Wasteful' : GROUPS[code].label,
      color: GROUPS[code].breakdownColor!,
      icon: GROUPS[code].breakdownIcon!,
      ...sums.get(code)!,
    }));
  }
  return [...sums]
    .filter(([, sum]) => sum.usd > 0)
    .map(([key, sum]) => ({ code: key, label: iconLabel(key), color: iconColor(key), icon: key, ...sum }))
    .sort((a, b) => b.usd - a.usd);
}

// Sats of rows at each row's own price.
export function satsOf(rows: readonly TransactionRow[], include: (row: TransactionRow) => boolean): number {
  let sats = 0;
  for (const row of rows) if (include(row)) sats += usdToSatsAt(row.u, row.priceUsd);
  return sats;
}

// The arcs of the ring chart: each segment's share of the circle less the gap, never under 1.5
// pixels of arc, from 12 o'clock clockwise. Lengths are in pixels along the ring's middle line.
export function ringArcs(values: readonly number[], circumference: number, gapDegrees = 3): { offset: number; length: number }[] {
  const total = values.reduce((a, b) => a + b, 0);
  if (!(total > 0)) return [];
  const gap = values.length > 1 ? (gapDegrees / 360) * circumference : 0;
  let at = 0;
  return values.map((value) => {
    const share = (value / total) * circumference;
    const arc = { offset: at, length: Math.max(share - gap, 1.5) };
    at += share;
    return arc;
  });
}
