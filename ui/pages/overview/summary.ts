// The dashboard summary: the digest of the document that the frame recomputes on every change
// and hands every page. Pure: the views the frame already holds (transactions by month,
// accounts, the primary goal), the wallet, the settings and the live price come in.
//
// The cost follows what changed. The month groups of the transactions view are reused while
// their rows are unchanged; what this module reads from a month (its spending count, its sats)
// is kept per month the same way, so a change costs one pass over the months and over the
// changed month's rows, never over every transaction.

import type { DisplayUnit, Denomination, Settings, WalletRecord } from '../../data/document';
import { SATS_PER_BTC } from '../../market/currencies';
import type { AccountsData } from '../../networth/netWorth';
import type { GoalUnit } from '../../networth/goals';
import type { GoalView } from '../../networth/goalView';
import type { MonthSummary, TransactionRow, TxData } from '../../spending/txData';
import { defaultAchievementStorage, evaluateAchievements, type AchievementState, type AchievementStorage } from '../notifications/achievements';

export interface SpendTotals {
  necessary: number;
  discretionary: number;
  wasteful: number;
  bitcoin: number;
}

export interface SummaryGoal {
  name: string;
  targetUsd: number;
  savedUsd: number;
  monthlyUsd: number;
  type: string;
  unit: GoalUnit;
}

export interface DashboardSummary {
  loading: boolean;
  displayName: string;
  // The desktop application has no e-mail address.
  email: '';
  memberSince: string;
  // What the user has unlocked (no catalogue while loading).
  achievements: AchievementState;
  // Accounts, liabilities counted negative.
  cashUsd: number;
  wastefulName: string;
  defaultUnit: DisplayUnit;
  denomination: Denomination;
  preferredCurrency: string;
  blurNetWorthOnStart: boolean;
  holdingsBtc: number;
  hasWallet: boolean;
  walletSource: string | null;
  hasSpending: boolean;
  // The spending month: the current UTC month, or the latest month with spending when the
  // current one has none.
  spend: SpendTotals;
  spendSats: number;
  spendMonthKey: string;
  spendMonthLabel: string;
  spendIsCurrentMonth: boolean;
  goal: SummaryGoal | null;
  refetch(): void;
}

declare module '../../context/page' {
  interface PageViews {
    // The digest of the document every page reads (the Overview most of all).
    data: DashboardSummary;
  }
}

export interface SummaryInputs {
  loading: boolean;
  settings: Settings;
  meta: { createdAt: string };
  wallet: Pick<WalletRecord, 'mode' | 'balanceBtc'>;
  txData: Pick<TxData, 'hasAny' | 'months'>;
  accountsData: Pick<AccountsData, 'netNonBtcUsd'>;
  primaryGoal: GoalView | null;
  // The live price (the stand-in before the first quote).
  price: number;
  now: Date;
  refetch(): void;
  // Where the achievements are remembered; the web view's local storage unless given.
  achievementStorage?: AchievementStorage;
}

export const MONTH_NAMES = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];

const APOSTROPHE = '\u2019';

// "This month’s" for the current month, "March’s" for another.
export function monthLabel(key: string, isCurrent: boolean): string {
  if (isCurrent) return `This month${APOSTROPHE}s`;
  return `${MONTH_NAMES[Number(key.slice(5, 7)) - 1] ?? ''}${APOSTROPHE}s`;
}

const recordedPrice = (row: TransactionRow): number =>
  typeof row.priceUsd === 'number' && Number.isFinite(row.priceUsd) && row.priceUsd > 0 ? row.priceUsd : 0;

// What the summary and the overview read from one month's rows, kept as long as the month's
// rows are the same.
export interface MonthDigest {
  // Rows outside the income group.
  spendRows: number;
  // Whole sats of the priced spending rows, each rounded before adding.
  pricedSats: number;
  // Amounts of the spending rows without a recorded price: valued at the live price.
  unpricedUsd: number[];
  // Bitcoin buys: unrounded sats at their own prices, and the dollars of those without one.
  buySatsPriced: number;
  buyUsdUnpriced: number;
}

const digests = new WeakMap<readonly TransactionRow[], MonthDigest>();

// Of the month's rows in any order (`rows` when it has them, which are not sorted first).
export function monthDigest(month: Pick<MonthSummary, 'txns'> & Partial<Pick<MonthSummary, 'rows'>>): MonthDigest {
  const rows = month.rows ?? month.txns;
  const cached = digests.get(rows);
  if (cached) return cached;
  const digest: MonthDigest = { spendRows: 0, pricedSats: 0, unpricedUsd: [], buySatsPriced: 0, buyUsdUnpriced: 0 };
  for (const row of rows) {
    if (row.c === 'i') continue;
    digest.spendRows++;
    const price = recordedPrice(row);
    if (price > 0) digest.pricedSats += Math.round((row.u / price) * SATS_PER_BTC);
    else digest.unpricedUsd.push(row.u);
    if (row.c === 'b') {
      if (price > 0) digest.buySatsPriced += (row.u / price) * SATS_PER_BTC;
      else digest.buyUsdUnpriced += row.u;
    }
  }
  digests.set(rows, digest);
  return digest;
}

// The month's spending in whole sats; rows without a price of their own at the live price, and
// left out when there is none either.
export function spendSatsOf(digest: MonthDigest, price: number): number {
  let sats = digest.pricedSats;
  if (price > 0) for (const usd of digest.unpricedUsd) sats += Math.round((usd / price) * SATS_PER_BTC);
  return sats + 0;
}

const finite = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function buildDashboardSummary(input: SummaryInputs): DashboardSummary {
  const { settings, wallet, txData, now } = input;
  const price = Number.isFinite(input.price) && input.price > 0 ? input.price : 0;
  const currentKey = now.toISOString().slice(0, 7);

  // Newest first: the first month with spending is the latest one.
  let month: MonthSummary | undefined = txData.months.find((m) => m.key === currentKey);
  if (!month || monthDigest(month).spendRows === 0) {
    const latest = txData.months.find((m) => monthDigest(m).spendRows > 0);
    month = latest ?? month;
  }
  const monthKey = month && monthDigest(month).spendRows > 0 ? month.key : currentKey;
  const spending = month && month.key === monthKey ? month : undefined;
  const isCurrent = monthKey === currentKey;

  const goal = input.primaryGoal;
  return {
    loading: input.loading,
    displayName: settings.displayName,
    email: '',
    memberSince: input.meta.createdAt,
    achievements: input.loading
      ? { defs: [], unlocked: {}, count: 0, newlyUnlocked: [] }
      : evaluateAchievements(
          { balanceBtc: finite(wallet.balanceBtc), walletMode: wallet.mode, months: txData.months },
          input.achievementStorage === undefined ? defaultAchievementStorage() : input.achievementStorage,
          now,
        ),
    cashUsd: input.accountsData.netNonBtcUsd,
    wastefulName: settings.wastefulName,
    defaultUnit: settings.defaultUnit,
    denomination: settings.denomination,
    preferredCurrency: settings.preferredCurrency,
    blurNetWorthOnStart: settings.blurNetWorthOnStart,
    holdingsBtc: finite(wallet.balanceBtc),
    hasWallet: wallet.mode === 'xpub' || wallet.mode === 'manual',
    walletSource: wallet.mode,
    hasSpending: txData.hasAny,
    spend: {
      necessary: spending?.segs.necessary ?? 0,
      discretionary: spending?.segs.discretionary ?? 0,
      wasteful: spending?.segs.wasteful ?? 0,
      bitcoin: spending?.segs.bitcoin ?? 0,
    },
    spendSats: spending ? spendSatsOf(monthDigest(spending), price) : 0,
    spendMonthKey: monthKey,
    spendMonthLabel: monthLabel(monthKey, isCurrent),
    spendIsCurrentMonth: isCurrent,
    goal: goal
      ? {
          name: goal.name,
          targetUsd: goal.targetUsd,
          savedUsd: goal.savedUsd,
          monthlyUsd: goal.monthlyUsd,
          type: goal.type,
          unit: goal.unit,
        }
      : null,
    refetch: input.refetch,
  };
}
