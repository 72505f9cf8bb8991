// The net-worth file: the wallet, every account in sort order, and the total, each in US
// dollars, BTC and sats at one price (read once by the caller; 0 when none is known).

import type { Snapshot } from '../data/cache';
import { SATS_PER_BTC } from '../market/currencies';
import { plainFixed } from '../market/format';
import { csvText, exportFileName } from '../spending/exportCsv';
import { btcOf, buildAccountsData, walletBtc, type AccountView } from './netWorth';

export const netWorthFileName = (now: Date) => exportFileName('pellory_networth', now);

export const NETWORTH_HEADER = ['Account', 'Type', 'Kind', 'Balance USD', 'BTC', 'Sats'];

// Plain numbers however large: point decimals, no grouping, never an exponent. Sats come from
// the unrounded BTC.
const usdCell = (usd: number) => plainFixed(usd, 2);
const btcCell = (btc: number) => plainFixed(btc, 8);
const satsCell = (btc: number) => plainFixed(Math.round(btc * SATS_PER_BTC), 0);

// `accounts` in sort order; liabilities carry their positive amounts here, and count against
// the total.
export function netWorthCsv(accounts: readonly AccountView[], btcBalance: number, price: number): string {
  const p = Number.isFinite(price) && price > 0 ? price : 0;
  let assets = 0;
  let owed = 0;
  const rows: unknown[][] = [NETWORTH_HEADER, ['Bitcoin wallet', 'Bitcoin', 'Asset', usdCell(btcBalance * p), btcCell(btcBalance), satsCell(btcBalance)]];
  for (const account of accounts) {
    const btc = btcOf(account.balanceUsd, p);
    rows.push([account.name, account.type, account.isLiability ? 'Liability' : 'Asset', usdCell(account.balanceUsd), btcCell(btc), satsCell(btc)]);
    if (account.isLiability) owed += account.balanceUsd;
    else assets += account.balanceUsd;
  }
  const net = btcBalance * p + (assets - owed);
  const netBtc = btcOf(net, p);
  rows.push(['Net worth (total)', '', '', usdCell(net), btcCell(netBtc), satsCell(netBtc)]);
  return csvText(rows);
}

// There is something to export once the wallet holds bitcoin or any account exists.
export function netWorthIsEmpty(snapshot: Pick<Snapshot, 'accounts' | 'wallet'>): boolean {
  return walletBtc(snapshot.wallet) === 0 && snapshot.accounts.length === 0;
}

export function netWorthCsvOf(snapshot: Pick<Snapshot, 'accounts' | 'wallet'>, price: number): string {
  return netWorthCsv(buildAccountsData(snapshot).accounts, walletBtc(snapshot.wallet), price);
}
