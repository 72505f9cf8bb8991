// What the Overview's cards show, worked out from the dashboard summary, the views of the page
// context and the live price P. Pure functions; the cards only lay them out.

import type { Denomination, DisplayUnit } from '../../data/document';
import { computeCostBasis } from '../../market/costBasis';
import { SATS_PER_BTC } from '../../market/currencies';
import { fmtBtc, fmtDenomAt, fmtFiat, fmtSats, fmtSatsCompact, signedAmount } from '../../market/format';
import type { AccountView } from '../../networth/netWorth';
import type { MonthSummary, TransactionRow } from '../../spending/txData';
import { monthDigest, type DashboardSummary } from './summary';

const usable = (price: number) => (Number.isFinite(price) && price > 0 ? price : 0);

// ---- Net worth

export interface NetWorthFigures {
  // K = B × P
  bitcoinUsd: number;
  netWorthUsd: number;
  // Net worth ÷ P, 0 without a price.
  netWorthBtc: number;
  // round(K ÷ net worth × 100) while net worth is above 0, else 0. Passes 100 when debts
  // outweigh the other assets.
  bitcoinShare: number;
}

export function netWorthFigures(summary: Pick<DashboardSummary, 'holdingsBtc' | 'cashUsd'>, price: number): NetWorthFigures {
  const p = usable(price);
  const bitcoinUsd = summary.holdingsBtc * p;
  const netWorthUsd = bitcoinUsd + summary.cashUsd;
  return {
    bitcoinUsd,
    netWorthUsd,
    netWorthBtc: p > 0 ? netWorthUsd / p : 0,
    bitcoinShare: netWorthUsd > 0 ? Math.round((bitcoinUsd / netWorthUsd) * 100) + 0 : 0,
  };
}

// The hero figure and the line under it, as the display unit puts them.
export function netWorthTexts(usd: number, btc: number, unit: DisplayUnit, denom: Denomination): { main: string; unit: string; second: string } {
  const sats = fmtSats(btc * SATS_PER_BTC);
  if (unit === 'btc') {
    return denom === 'btc'
      ? { main: threeDecimals(btc), unit: 'BTC', second: `≈ ${fmtFiat(usd)}` }
      : { main: sats, unit: 'sats', second: `≈ ${fmtFiat(usd)}` };
  }
  return { main: fmtFiat(usd), unit: '', second: denom === 'btc' ? `≈ ${fmtBtc(btc)} BTC` : `≈ ${sats} sats` };
}

function threeDecimals(btc: number): string {
  const text = btc.toFixed(3);
  return /^-0\.0+$/.test(text) ? text.slice(1) : text;
}

// ---- The price card

// The sentence on the user's stack.
export function stackSentence(holdingsBtc: number, price: number, unit: DisplayUnit): string {
  const worth = fmtFiat(holdingsBtc * usable(price));
  const btc = `${fmtBtc(holdingsBtc)} BTC`;
  const first = unit === 'btc' ? `Your ${btc} is worth ${worth} today.` : `Your ${worth} in Bitcoin is ${btc} today.`;
  return `${first} That number moves with the price — but the ${fmtSats(holdingsBtc * SATS_PER_BTC)} sats behind it don't. Stack the sats; let the price do what it does.`;
}

// The average buy price of the logged buys, or null without any. Kept for the same rows and
// price, so coming back to the Overview does not go over every transaction again.
const averages = new WeakMap<readonly TransactionRow[], { price: number; average: number | null }>();

export function averageBuy(rows: readonly TransactionRow[], price: number): number | null {
  const known = averages.get(rows);
  if (known && known.price === price) return known.average;
  const average = computeCostBasis(rows, price).avgPriceUsd;
  averages.set(rows, { price, average });
  return average;
}

// The price against the average buy: "▲ 12.5%", or null without an average to compare with.
export function versusAverage(price: number, averageUsd: number | null): { up: boolean; text: string } | null {
  if (averageUsd === null || !(averageUsd > 0) || !Number.isFinite(averageUsd)) return null;
  const change = ((usable(price) - averageUsd) / averageUsd) * 100;
  return { up: change >= 0, text: `${change >= 0 ? '▲' : '▼'} ${Math.abs(change).toFixed(1)}%` };
}

// ---- The spending card

export const SPEND_PARTS = [
  { key: 'bitcoin', label: 'Bitcoin', color: '#F7931A' },
  { key: 'necessary', label: 'Necessary', color: '#2A2620' },
  { key: 'discretionary', label: 'Discretionary', color: '#BDB6AB' },
  { key: 'wasteful', label: 'Wasteful', color: 'var(--neg)' },
] as const;

export interface SpendPart {
  key: (typeof SPEND_PARTS)[number]['key'];
  label: string;
  color: string;
  usd: number;
  // Percent of the four together.
  width: number;
}

export function spendParts(spend: DashboardSummary['spend'], wastefulName: string): SpendPart[] {
  const sum = spend.bitcoin + spend.necessary + spend.discretionary + spend.wasteful;
  const whole = sum === 0 ? 1 : sum;
  return SPEND_PARTS.map((part) => ({
    ...part,
    label: part.key === 'wasteful' && wastefulName ? wastefulName : part.label,
    usd: spend[part.key],
    width: (spend[part.key] / whole) * 100,
  }));
}

export function spendTotal(spend: DashboardSummary['spend']): number {
  return spend.necessary + spend.discretionary + spend.wasteful + spend.bitcoin;
}

// The month's spending in its lead form and the other: sats or BTC (each row at its own price),
// and the currency.
export function spendTexts(
  totalUsd: number,
  sats: number,
  unit: DisplayUnit,
  denom: Denomination,
): { main: string; unit: string; second: string } {
  const figure = denom === 'btc' ? fmtBtc(sats / SATS_PER_BTC) : fmtSats(sats);
  const label = denom === 'btc' ? 'BTC' : 'sats';
  const fiat = fmtFiat(totalUsd, 2);
  return unit === 'btc' ? { main: figure, unit: label, second: fiat } : { main: fiat, unit: '', second: `${figure} ${label}` };
}

// ---- Accumulation: six months of bitcoin buys

const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export interface AccumulationMonth {
  key: string;
  // The first letter of the month's short English name.
  letter: string;
  usd: number;
  // Unrounded.
  sats: number;
  current: boolean;
  // Bar height in percent.
  height: number;
}

export interface Accumulation {
  months: AccumulationMonth[];
  thisMonth: AccumulationMonth;
  note: string;
  // "Stacking faster this month" carries an up arrow.
  faster: boolean;
}

export function localMonthKey(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}`;
}

// The six local calendar months ending with the current one, each with the dollars put into
// bitcoin and the sats they bought (at each buy's own price, or P without one).
export function accumulation(months: readonly MonthSummary[], now: Date, price: number): Accumulation {
  const p = usable(price);
  const byKey = new Map(months.map((m) => [m.key, m]));
  const list: AccumulationMonth[] = [];
  for (let back = 5; back >= 0; back--) {
    const day = new Date(now.getFullYear(), now.getMonth() - back, 1);
    const key = localMonthKey(day);
    const month = byKey.get(key);
    const digest = month ? monthDigest(month) : null;
    const sats = digest ? digest.buySatsPriced + (p > 0 ? (digest.buyUsdUnpriced / p) * SATS_PER_BTC : 0) : 0;
    list.push({ key, letter: SHORT_MONTHS[day.getMonth()]!.slice(0, 1), usd: month?.segs.bitcoin ?? 0, sats, current: back === 0, height: 0 });
  }
  const largest = Math.max(1, ...list.map((m) => m.sats));
  for (const m of list) m.height = Math.max(m.sats > 0 ? 4 : 3, (m.sats / largest) * 100);
  const thisMonth = list[5]!;
  const lastMonth = list[4]!;
  const faster = thisMonth.sats > 0 && thisMonth.sats >= lastMonth.sats;
  const note = faster ? 'Stacking faster this month' : thisMonth.sats > 0 ? 'Stacking this month' : 'Log a Bitcoin buy to start';
  return { months: list, thisMonth, note, faster };
}

// The card's main figure: "+0.0012" BTC, or "+$250" in the currency.
export function accumulationMain(month: AccumulationMonth, unit: DisplayUnit): { main: string; unit: string } {
  if (unit === 'btc') return { main: `+${month.sats > 0 ? fmtBtc(month.sats / SATS_PER_BTC) : '0'}`, unit: 'BTC' };
  return { main: `+${fmtFiat(month.usd)}`, unit: '' };
}

// ---- The short workbook

export interface WorkbookRow {
  key: string;
  name: string;
  // Signed: what is owed is negative.
  usd: number;
}

// The live Bitcoin row when there is a wallet, then the accounts by descending absolute value;
// four rows at most. The total counts every account, shown or not.
export function shortWorkbook(
  accounts: readonly AccountView[],
  hasWallet: boolean,
  bitcoinUsd: number,
): { rows: WorkbookRow[]; totalUsd: number } {
  const signed = accounts.map((a) => ({ key: a.id, name: a.name, usd: a.isLiability ? -a.balanceUsd : a.balanceUsd }));
  const ordered = [...signed].sort((a, b) => Math.abs(b.usd) - Math.abs(a.usd));
  const rows: WorkbookRow[] = hasWallet ? [{ key: 'bitcoin', name: 'Bitcoin', usd: bitcoinUsd }] : [];
  rows.push(...ordered.slice(0, 4 - rows.length));
  const totalUsd = (hasWallet ? bitcoinUsd : 0) + signed.reduce((sum, a) => sum + a.usd, 0);
  return { rows, totalUsd };
}

// A workbook amount in both forms, the lead one first. A negative amount keeps its minus sign
// in the compact bitcoin form too.
export function workbookAmounts(usd: number, unit: DisplayUnit, denom: Denomination): [string, string] {
  let compact = fmtSatsCompact(usd, denom);
  if (usd < 0 && !compact.startsWith('-')) compact = `-${compact}`;
  const fiat = fmtFiat(usd);
  return unit === 'btc' ? [compact, fiat] : [fiat, compact];
}

// ---- Recent activity

// A row's two amount lines: money in carries "+" on both, money out "−" on the first line only;
// a negative amount (a refund) turns the sign round rather than adding a second one.
export function activityAmounts(row: TransactionRow, unit: DisplayUnit, denom: Denomination): [string, string] {
  const { sign, abs } = signedAmount(row.u, row.c === 'i');
  const bitcoin = `${fmtDenomAt(abs, row.priceUsd, denom)} ${denom === 'btc' ? 'BTC' : 'sats'}`;
  const fiat = fmtFiat(abs, 2);
  const [lead, other] = unit === 'btc' ? [bitcoin, fiat] : [fiat, bitcoin];
  return [`${sign}${lead}`, `${sign === '+' ? '+' : ''}${other}`];
}
