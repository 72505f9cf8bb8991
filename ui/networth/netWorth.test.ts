import { describe, expect, it } from 'vitest';

import type { StoredRecord } from '../data/document';
import { buildAccountsData, computeNetWorth, rowFigures, summaryBtc, walletBtc, workbookOrder, type AccountView } from './netWorth';
import { netWorthCsv, netWorthFileName } from './netWorthCsv';

let serial = 0;
const acct = (name: string, type: string, balanceUsd: number, isLiability = false): AccountView => ({
  id: `a${++serial}`,
  name,
  type,
  balanceUsd,
  isLiability,
  sortOrder: serial,
  plaidAccountId: null,
});

describe('the accounts view', () => {
  it('orders by sort order, reduces each record, and sums assets and liabilities apart', () => {
    const records: StoredRecord[] = [
      { id: 'b', name: 'Visa', type: 'Other', balanceUsd: 400, isLiability: true, sortOrder: 2, createdAt: 'x', updatedAt: 'x' },
      { id: 'a', name: 'Checking', type: 'depository', balanceUsd: 1000, isLiability: false, sortOrder: 1, plaidAccountId: 'p1' },
      { id: 'c', name: 'Home', type: 'Property', balanceUsd: 250, isLiability: false, sortOrder: 0 },
    ];
    const view = buildAccountsData({ accounts: records });
    expect(view.accounts).toEqual([
      { id: 'c', name: 'Home', type: 'Property', balanceUsd: 250, isLiability: false, sortOrder: 0, plaidAccountId: null },
      { id: 'a', name: 'Checking', type: 'depository', balanceUsd: 1000, isLiability: false, sortOrder: 1, plaidAccountId: 'p1' },
      { id: 'b', name: 'Visa', type: 'Other', balanceUsd: 400, isLiability: true, sortOrder: 2, plaidAccountId: null },
    ]);
    expect([view.assetsUsd, view.liabilitiesUsd, view.netNonBtcUsd]).toEqual([1250, 400, 850]);
  });

  it('the wallet balance counts only while a wallet exists', () => {
    expect(walletBtc({ mode: 'xpub', balanceBtc: 0.5 })).toBe(0.5);
    expect(walletBtc({ mode: 'manual', balanceBtc: 2 })).toBe(2);
    expect(walletBtc({ mode: null, balanceBtc: 3 })).toBe(0);
  });
});

describe('net-worth figures', () => {
  it('a wallet and no accounts: Bitcoin is the whole allocation and net worth is B × P', () => {
    const net = computeNetWorth([], 0.5, 80_000);
    expect([net.bitcoinUsd, net.totalAssetsUsd, net.netWorthUsd, net.netWorthBtc, net.netWorthSats]).toEqual([40_000, 40_000, 40_000, 0.5, 50_000_000]);
    expect(net.allocation.map((s) => [s.type, s.share])).toEqual([['Bitcoin', 100]]);
    expect(rowFigures(net.bitcoinUsd, false, net.price, net.totalAssetsUsd)).toEqual({ btc: '0.5000', sats: '50,000,000', share: '100%' });
  });

  it('allocates by type in fixed order, Bitcoin first; a type outside the list counts in the total but gets no segment', () => {
    const net = computeNetWorth(
      [acct('Home', 'Property', 20_000), acct('Card', 'Other', 5_000, true), acct('Brokerage', 'investment', 10_000), acct('Cash', 'Cash', 6_000), acct('Jar', 'Cash', 4_000)],
      0.25,
      80_000,
    );
    expect(net.totalAssetsUsd).toBe(60_000);
    expect(net.netWorthUsd).toBe(55_000);
    expect(net.allocation.map((s) => [s.type, s.usd, Math.round(s.share * 100) / 100])).toEqual([
      ['Bitcoin', 20_000, 33.33],
      ['Cash', 10_000, 16.67],
      ['Property', 20_000, 33.33],
    ]);
    expect(net.allocation.map((s) => s.color)).toEqual(['var(--btc)', '#4C9A6E', '#A88B7A']);
    expect(rowFigures(10_000, false, 80_000, net.totalAssetsUsd).share).toBe('17%');
  });

  it('liabilities above assets: net worth is negative and the liabilities bar is full, split by what each owes', () => {
    const net = computeNetWorth(
      [acct('Cash', 'Cash', 2_000), acct('Loan', 'Other', 6_000, true), acct('Zero', 'Other', 0, true), acct('Card', 'Other', 2_000, true)],
      0,
      80_000,
    );
    expect(net.netWorthUsd).toBe(-6_000);
    expect(net.netWorthSats).toBe(-7_500_000);
    expect(net.liabilitiesFill).toBe(100);
    expect(net.liabilitySegments.map((s) => [s.usd, s.share, s.color])).toEqual([
      [6_000, 75, 'var(--neg)'],
      [2_000, 25, '#CD8F84'],
    ]);
    expect(rowFigures(6_000, true, 80_000, net.totalAssetsUsd)).toEqual({ btc: '−0.0750', sats: '−7,500,000', share: '300%' });
    expect(summaryBtc(net.netWorthUsd, net.price)).toBe('-0.075 BTC');
  });

  it('with no price known every bitcoin figure and share is 0, without a sign', () => {
    const net = computeNetWorth([acct('Card', 'Other', 500, true)], 1, 0);
    expect([net.bitcoinUsd, net.netWorthBtc, net.netWorthSats, net.liabilitiesFill]).toEqual([0, 0, 0, 0]);
    expect(net.allocation).toEqual([]);
    expect(rowFigures(500, true, 0, 0)).toEqual({ btc: '0.0000', sats: '0', share: '0%' });
    expect(summaryBtc(500, 0)).toBe('0.000 BTC');
  });

  it('the workbook lists assets before liabilities, each by descending balance', () => {
    const rows = [acct('Card', 'Other', 100, true), acct('Cash', 'Cash', 50), acct('Loan', 'Other', 900, true), acct('Home', 'Property', 5_000)];
    expect(workbookOrder(rows).map((r) => r.name)).toEqual(['Home', 'Cash', 'Loan', 'Card']);
  });
});

describe('the net-worth file', () => {
  it('is named after the UTC date', () => {
    expect(netWorthFileName(new Date('2026-03-04T23:30:00Z'))).toBe('pellory_networth_2026-03-04.csv');
  });

  it('quotes names with commas and double quotes, keeps owed amounts positive, and ends on a negative total', () => {
    const rows = [acct('Ally, "High" Yield', 'Savings', 2_000), acct('Visa', 'Other', 50_000, true)];
    expect(netWorthCsv(rows, 0.25, 80_000)).toBe(
      'Account,Type,Kind,Balance USD,BTC,Sats\r\n' +
        'Bitcoin wallet,Bitcoin,Asset,20000.00,0.25000000,25000000\r\n' +
        '"Ally, ""High"" Yield",Savings,Asset,2000.00,0.02500000,2500000\r\n' +
        'Visa,Other,Liability,50000.00,0.62500000,62500000\r\n' +
        'Net worth (total),,,-28000.00,-0.35000000,-35000000',
    );
  });

  it('writes very large amounts as plain numbers, never in exponent form', () => {
    const csv = netWorthCsv([acct('Estate', 'Property', 2e21)], 0, 100_000);
    expect(csv).not.toMatch(/e[+-]?\d/i);
    expect(csv.split('\r\n')[2]).toBe('Estate,Property,Asset,2000000000000000000000.00,20000000000000000.00000000,2000000000000000000000000');
  });

  it('with no price known the bitcoin columns are 0 and the wallet is worth nothing in dollars', () => {
    expect(netWorthCsv([acct('Cash', 'Cash', 12.5)], 0.1, 0)).toBe(
      'Account,Type,Kind,Balance USD,BTC,Sats\r\n' +
        'Bitcoin wallet,Bitcoin,Asset,0.00,0.10000000,10000000\r\n' +
        'Cash,Cash,Asset,12.50,0.00000000,0\r\n' +
        'Net worth (total),,,12.50,0.00000000,0',
    );
  });
});
