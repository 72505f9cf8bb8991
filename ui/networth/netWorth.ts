// The accounts view every page reads, and the net-worth figures of the Finances page. Pure
// functions: the snapshot's records, the wallet balance and the price come in.
//
// P is the live bitcoin price, B the wallet's balance in BTC (0 without a wallet), A the sum of
// asset balances, L the sum of liability balances. Everything in US dollars.

import type { Snapshot } from '../data/cache';
import type { StoredRecord, WalletRecord } from '../data/document';
import { SATS_PER_BTC } from '../market/currencies';
import { fmtBtc, fmtSats } from '../market/format';

// The types a hand-made asset can have, in the order they are offered. "Bitcoin" is never one:
// the Bitcoin row is always the wallet.
export const ACCOUNT_TYPES = ['Cash', 'Savings', 'Investments', 'Retirement', 'Property', 'Other'] as const;

export const BITCOIN_TYPE = 'Bitcoin';
export const UNKNOWN_TYPE_COLOR = '#BDB6AB';

// The colour of each asset type in the allocation bar and its legend.
export const TYPE_COLORS: Readonly<Record<string, string>> = {
  Cash: '#4C9A6E',
  Savings: '#7C9A8E',
  Investments: '#9A8FB0',
  Retirement: '#B0A07A',
  Property: '#A88B7A',
  Bitcoin: 'var(--btc)',
  Other: UNKNOWN_TYPE_COLOR,
};

// The allocation bar's segments, in this order. A type outside it counts in the total assets
// but gets no segment.
export const ALLOCATION_ORDER = [BITCOIN_TYPE, 'Cash', 'Savings', 'Investments', 'Retirement', 'Property', 'Other'] as const;

// The liabilities bar's segments take these in turn.
export const LIABILITY_COLORS = ['var(--neg)', '#CD8F84'] as const;

export function typeColor(type: string): string {
  return Object.hasOwn(TYPE_COLORS, type) ? TYPE_COLORS[type]! : UNKNOWN_TYPE_COLOR;
}

// ---- The accounts view

export interface AccountView {
  id: string;
  name: string;
  type: string;
  balanceUsd: number;
  isLiability: boolean;
  sortOrder: number;
  plaidAccountId: string | null;
}

export interface AccountsData {
  // By ascending sort order.
  accounts: AccountView[];
  assetsUsd: number;
  liabilitiesUsd: number;
  // assetsUsd − liabilitiesUsd: net worth without the wallet.
  netNonBtcUsd: number;
  loading: boolean;
  // Re-reads the cache.
  refetch(): void;
}

declare module '../context/page' {
  interface PageViews {
    // The accounts and liabilities, as the pages show them.
    accountsData: AccountsData;
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const finite = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function toAccountView(record: StoredRecord): AccountView {
  return {
    id: text(record.id),
    name: text(record.name),
    type: text(record.type),
    balanceUsd: finite(record.balanceUsd),
    isLiability: record.isLiability === true,
    sortOrder: finite(record.sortOrder),
    plaidAccountId: typeof record.plaidAccountId === 'string' ? record.plaidAccountId : null,
  };
}

export function buildAccountsData(
  snapshot: Pick<Snapshot, 'accounts'>,
  loading = false,
  refetch: () => void = () => undefined,
): AccountsData {
  const accounts = snapshot.accounts.map(toAccountView).sort((a, b) => a.sortOrder - b.sortOrder);
  let assetsUsd = 0;
  let liabilitiesUsd = 0;
  for (const account of accounts) {
    if (account.isLiability) liabilitiesUsd += account.balanceUsd;
    else assetsUsd += account.balanceUsd;
  }
  return { accounts, assetsUsd, liabilitiesUsd, netNonBtcUsd: assetsUsd - liabilitiesUsd, loading, refetch };
}

// B: the wallet's balance in BTC, 0 while there is no wallet.
export function walletBtc(wallet: Pick<WalletRecord, 'mode' | 'balanceBtc'>): number {
  return wallet.mode === null ? 0 : finite(wallet.balanceBtc);
}

// ---- Net-worth figures

export interface AllocationSegment {
  type: string;
  usd: number;
  // Percent of the total assets.
  share: number;
  color: string;
}

export interface LiabilitySegment {
  id: string;
  usd: number;
  // Percent of all that is owed.
  share: number;
  color: string;
}

export interface NetWorth {
  // P, or 0 when no price is known.
  price: number;
  btcBalance: number;
  // K = B × P
  bitcoinUsd: number;
  // A and L
  assetsUsd: number;
  liabilitiesUsd: number;
  // N = K + A
  totalAssetsUsd: number;
  // C = K + (A − L)
  netWorthUsd: number;
  netWorthBtc: number;
  netWorthSats: number;
  allocation: AllocationSegment[];
  // How full the liabilities bar is: L / N in percent, at most 100.
  liabilitiesFill: number;
  liabilitySegments: LiabilitySegment[];
}

// Bitcoin worth `usd` at price P; 0 when no price is known.
export function btcOf(usd: number, price: number): number {
  return price > 0 ? usd / price : 0;
}

const percentOf = (part: number, whole: number): number => (whole > 0 ? (part / whole) * 100 : 0);

export function computeNetWorth(accounts: readonly AccountView[], btcBalance: number, price: number): NetWorth {
  const p = Number.isFinite(price) && price > 0 ? price : 0;
  const bitcoinUsd = btcBalance * p;
  let assetsUsd = 0;
  let liabilitiesUsd = 0;
  const byType = new Map<string, number>();
  for (const account of accounts) {
    if (account.isLiability) {
      liabilitiesUsd += account.balanceUsd;
    } else {
      assetsUsd += account.balanceUsd;
      byType.set(account.type, (byType.get(account.type) ?? 0) + account.balanceUsd);
    }
  }
  if (bitcoinUsd > 0) byType.set(BITCOIN_TYPE, (byType.get(BITCOIN_TYPE) ?? 0) + bitcoinUsd);

  const totalAssetsUsd = bitcoinUsd + assetsUsd;
  const netWorthUsd = bitcoinUsd + (assetsUsd - liabilitiesUsd);
  const netWorthBtc = btcOf(netWorthUsd, p);

  const allocation: AllocationSegment[] = [];
  for (const type of ALLOCATION_ORDER) {
    const usd = byType.get(type) ?? 0;
    if (usd > 0) allocation.push({ type, usd, share: percentOf(usd, totalAssetsUsd), color: typeColor(type) });
  }

  const owed = accounts.filter((a) => a.isLiability && a.balanceUsd > 0);
  const liabilitySegments = owed.map((a, i) => ({
    id: a.id,
    usd: a.balanceUsd,
    share: percentOf(a.balanceUsd, liabilitiesUsd),
    color: LIABILITY_COLORS[i % LIABILITY_COLORS.length]!,
  }));

  return {
    price: p,
    btcBalance,
    bitcoinUsd,
    assetsUsd,
    liabilitiesUsd,
    totalAssetsUsd,
    netWorthUsd,
    netWorthBtc,
    netWorthSats: Math.round(netWorthBtc * SATS_PER_BTC),
    allocation,
    liabilitiesFill: Math.min(percentOf(liabilitiesUsd, totalAssetsUsd), 100),
    liabilitySegments,
  };
}

// ---- The workbook's rows

// Assets before liabilities, each group by descending balance.
export function workbookOrder<T extends Pick<AccountView, 'isLiability' | 'balanceUsd'>>(accounts: readonly T[]): T[] {
  return [...accounts].sort((a, b) => Number(a.isLiability) - Number(b.isLiability) || b.balanceUsd - a.balanceUsd);
}

const MINUS = '\u2212';

export interface RowFigures {
  btc: string;
  sats: string;
  // "% of net worth": the share of the total assets, no decimals.
  share: string;
}

// What a row shows beside its balance. Amounts owed carry a leading "−" in bitcoin; nothing
// reads "−0" when no price is known.
export function rowFigures(usd: number, isLiability: boolean, price: number, totalAssetsUsd: number): RowFigures {
  const btc = btcOf(usd, price);
  const sign = isLiability && btc > 0 ? MINUS : '';
  return {
    btc: sign + fmtBtc(btc),
    sats: sign + fmtSats(btc * SATS_PER_BTC),
    share: `${Math.round(percentOf(usd, totalAssetsUsd)) + 0}%`,
  };
}

// A summary amount in BTC with three decimals and its unit: "1.250 BTC".
export function summaryBtc(usd: number, price: number): string {
  const text = btcOf(usd, price).toFixed(3);
  return `${/^-0\.0+$/.test(text) ? text.slice(1) : text} BTC`;
}
