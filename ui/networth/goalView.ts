// The goals as every page shows them: each goal in both unit families at the live price, the
// goals view the frame hands the pages, and the progress and pace arithmetic of a goal card.
// Pure functions: the stored records, the price and the month's spending come in.
//
// No figure here divides by zero or turns a stored oddity (a target of 0 from an old file, a
// missing amount) into NaN or Infinity: such a goal simply reads as not started.

import type { StoredRecord } from '../data/document';
import { fmtBtc, fmtFiat, plainDecimal } from '../market/format';
import type { GoalUnit } from './goals';

export interface GoalView {
  id: string;
  name: string;
  unit: GoalUnit;
  type: string;
  // As stored, in the goal's unit.
  target: number;
  saved: number;
  monthly: number;
  kind: 'btc' | 'fiat';
  is_primary: boolean;
  targetBtc: number;
  savedBtc: number;
  monthlyBtc: number;
  targetUsd: number;
  savedUsd: number;
  monthlyUsd: number;
}

export interface GoalsData {
  // In stored order.
  goals: GoalView[];
  hasAny: boolean;
  // The goal flagged primary, else the first goal, else null.
  primary: GoalView | null;
  loading: boolean;
  // Re-reads the cache.
  refetch(): void;
}

declare module '../context/page' {
  interface PageViews {
    // The goals at the live price, with the primary one.
    goalsData: GoalsData;
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const amount = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};
const usablePrice = (price: number): number => (Number.isFinite(price) && price > 0 ? price : 0);

export function toGoalView(record: StoredRecord, price: number): GoalView {
  const p = usablePrice(price);
  const unit: GoalUnit = record.unit === 'btc' ? 'btc' : 'usd';
  const target = amount(record.target);
  const saved = amount(record.saved);
  const monthly = amount(record.monthly);
  const base = {
    id: text(record.id),
    name: text(record.name),
    unit,
    type: text(record.type) || 'custom',
    target,
    saved,
    monthly,
    is_primary: record.isPrimary === true,
  };
  if (unit === 'btc') {
    return {
      ...base,
      kind: 'btc',
      targetBtc: target,
      savedBtc: saved,
      monthlyBtc: monthly,
      targetUsd: target * p,
      savedUsd: saved * p,
      monthlyUsd: monthly * p,
    };
  }
  const btc = (usd: number) => (p > 0 ? usd / p : 0);
  return {
    ...base,
    kind: 'fiat',
    targetBtc: btc(target),
    savedBtc: btc(saved),
    monthlyBtc: btc(monthly),
    targetUsd: target,
    savedUsd: saved,
    monthlyUsd: monthly,
  };
}

// Views of records that have not changed are kept while the price stays the same, so the view
// is rebuilt only as far as something changed.
const viewCache = new WeakMap<StoredRecord, { updatedAt: unknown; price: number; view: GoalView }>();

function cachedView(record: StoredRecord, price: number): GoalView {
  const cached = viewCache.get(record);
  if (cached && cached.price === price && record.updatedAt !== undefined && cached.updatedAt === record.updatedAt) {
    // The primary flag of the others is cleared without a new stamp.
    if (cached.view.is_primary === (record.isPrimary === true)) return cached.view;
  }
  const view = toGoalView(record, price);
  viewCache.set(record, { updatedAt: record.updatedAt, price, view });
  return view;
}

export function buildGoalsData(
  records: readonly StoredRecord[],
  price: number,
  loading = false,
  refetch: () => void = () => undefined,
): GoalsData {
  const goals = records.map((record) => cachedView(record, price));
  return {
    goals,
    hasAny: goals.length > 0,
    primary: goals.find((g) => g.is_primary) ?? goals[0] ?? null,
    loading,
    refetch,
  };
}

// ---- Progress and pace

export interface GoalProgress {
  // saved ÷ target; 0 when the target is not above 0.
  fraction: number;
  // round(100 × fraction): may pass 100.
  percent: number;
  // How full the bar is, 0 to 100.
  bar: number;
  // Months until the target at the monthly pace; null when there is no pace to go by or
  // nothing left to save.
  monthsToGo: number | null;
  paceLabel: string;
}

export const NO_PACE = 'Set a monthly pace';

// "7.5 months away" below 18 months, "6.3 years away" from there on.
export function paceLabel(monthsToGo: number | null | undefined): string {
  if (typeof monthsToGo !== 'number' || !Number.isFinite(monthsToGo) || monthsToGo <= 0) return NO_PACE;
  if (monthsToGo < 18) return `${monthsToGo.toFixed(1)} months away`;
  return `${(monthsToGo / 12).toFixed(1)} years away`;
}

export function goalProgress(goal: Pick<GoalView, 'kind' | 'targetUsd' | 'savedUsd' | 'monthlyUsd' | 'targetBtc' | 'savedBtc' | 'monthlyBtc'>): GoalProgress {
  const [target, saved, monthly] =
    goal.kind === 'fiat' ? [goal.targetUsd, goal.savedUsd, goal.monthlyUsd] : [goal.targetBtc, goal.savedBtc, goal.monthlyBtc];
  const fraction = target > 0 && Number.isFinite(saved) ? saved / target : 0;
  const months = monthly > 0 ? (target - saved) / monthly : null;
  const monthsToGo = months !== null && Number.isFinite(months) && months > 0 ? months : null;
  const percent = Math.round(100 * fraction);
  return {
    fraction,
    percent: Number.isFinite(percent) ? percent + 0 : 0,
    bar: Math.min(100, Math.max(0, 100 * fraction)),
    monthsToGo,
    paceLabel: paceLabel(monthsToGo),
  };
}

// The goal's monthly pace in US dollars (a BTC pace at the live price).
export function monthlyPaceUsd(goal: Pick<GoalView, 'kind' | 'monthlyUsd' | 'monthlyBtc'>, price: number): number {
  return goal.kind === 'fiat' ? goal.monthlyUsd : goal.monthlyBtc * usablePrice(price);
}

// How many days later the goal comes because of the month's wasteful spending: that spending
// over one day's worth of the monthly pace. 0 without a pace.
export function delayDays(wastefulUsd: number, monthlyUsd: number): number {
  if (!(monthlyUsd > 0) || !Number.isFinite(monthlyUsd)) return 0;
  const days = Math.round(wastefulUsd / (monthlyUsd / 30));
  return Number.isFinite(days) && days > 0 ? days : 0;
}

// ---- The texts of a goal card (fiat amounts in the display currency)

const btcText = (btc: number) => `${plainDecimal(btc)} BTC`;

// "$5,000 · 0.0500 BTC" or "1 BTC · $100,000".
export function targetLine(goal: GoalView, price: number): string {
  const p = usablePrice(price);
  if (goal.kind === 'fiat') return `${fmtFiat(goal.targetUsd)} · ${fmtBtc(p > 0 ? goal.targetUsd / p : 0)} BTC`;
  return `${btcText(goal.target)} · ${fmtFiat(goal.target * p)}`;
}

// The saved amount and what it is out of: ["$1,200", "of $5,000"] or ["0.2500 BTC", "of 1 BTC"].
export function savedLine(goal: GoalView): [string, string] {
  if (goal.kind === 'fiat') return [fmtFiat(goal.savedUsd), `of ${fmtFiat(goal.targetUsd)}`];
  return [`${fmtBtc(goal.saved)} BTC`, `of ${btcText(goal.target)}`];
}

// "$400/mo" or "0.01 BTC/mo".
export function monthlyLabel(goal: GoalView): string {
  return goal.kind === 'fiat' ? `${fmtFiat(goal.monthlyUsd)}/mo` : `${btcText(goal.monthly)}/mo`;
}
