import { beforeAll, describe, expect, it } from 'vitest';

import { defaultSettings, type StoredRecord } from '../../data/document';
import { setBtcPrice } from '../../market/prices';
import { buildAccountsData } from '../../networth/netWorth';
import { buildGoalsData } from '../../networth/goalView';
import { buildTxData } from '../../spending/txData';
import {
  accumulation,
  accumulationMain,
  activityAmounts,
  netWorthFigures,
  netWorthTexts,
  shortWorkbook,
  spendParts,
  spendTexts,
  stackSentence,
  versusAverage,
  workbookAmounts,
} from './figures';
import { buildDashboardSummary, type SummaryInputs } from './summary';

const P = 100_000;
// 15 June 2026, noon UTC.
const NOW = new Date(Date.UTC(2026, 5, 15, 12));

// The formatters read the live price.
beforeAll(() => setBtcPrice({ usd: P }));

let serial = 0;
const txn = (date: string, category: string, amountUsd: number, btcPriceUsd: number | null = null): StoredRecord => {
  serial++;
  return { id: `t${serial}`, date, category, amountUsd, btcPriceUsd, merchant: `M${serial}`, updatedAt: `u${serial}`, createdAt: 'c' };
};

function inputs(records: StoredRecord[], extra: Partial<SummaryInputs> = {}): SummaryInputs {
  return {
    loading: false,
    settings: { ...defaultSettings(), displayName: 'Ada', wastefulName: 'Oops' },
    meta: { createdAt: '2025-01-01T00:00:00.000Z' },
    wallet: { mode: null, balanceBtc: 0 },
    txData: buildTxData(records, NOW, false, () => undefined),
    accountsData: buildAccountsData({ accounts: [] }),
    primaryGoal: null,
    price: P,
    now: NOW,
    refetch: () => undefined,
    ...extra,
  };
}

describe('the spending month', () => {
  it('the current month: category totals, sats rounded per row at each row’s price or the live one, income left out', () => {
    const summary = buildDashboardSummary(
      inputs([
        txn('2026-06-01', 'necessary', 100, 50_000),
        txn('2026-06-02', 'wasteful', 0.015, 100_000),
        txn('2026-06-03', 'wasteful', 0.015, 100_000),
        txn('2026-06-04', 'bitcoin', 250, null),
        txn('2026-06-05', 'income', 5000, 50_000),
        txn('2026-05-20', 'discretionary', 999, 50_000),
      ]),
    );
    expect(summary.spend).toEqual({ necessary: 100, discretionary: 0, wasteful: 0.03, bitcoin: 250 });
    // 200,000 + 15 + 15 (each 15.0 rounded on its own) + 250,000 at the live price.
    expect(summary.spendSats).toBe(200_000 + 15 + 15 + 250_000);
    expect([summary.spendMonthKey, summary.spendMonthLabel, summary.spendIsCurrentMonth]).toEqual(['2026-06', 'This month\u2019s', true]);
    expect(summary.hasSpending).toBe(true);
  });

  it('falls back to the latest month with spending when this month has only income', () => {
    const summary = buildDashboardSummary(
      inputs([txn('2026-03-10', 'necessary', 40, 80_000), txn('2026-01-02', 'wasteful', 10, 80_000), txn('2026-06-01', 'income', 900)]),
    );
    expect([summary.spendMonthKey, summary.spendMonthLabel, summary.spendIsCurrentMonth]).toEqual(['2026-03', 'March\u2019s', false]);
    expect(summary.spend.necessary).toBe(40);
    expect(summary.spendSats).toBe(50_000);
  });

  it('no transactions: this month, nothing spent; rows without any price count nowhere in sats', () => {
    const empty = buildDashboardSummary(inputs([]));
    expect([empty.spendMonthLabel, empty.spendSats, empty.hasSpending]).toEqual(['This month\u2019s', 0, false]);
    const unpriced = buildDashboardSummary(inputs([txn('2026-06-01', 'necessary', 100)], { price: 0 }));
    expect([unpriced.spend.necessary, unpriced.spendSats]).toEqual([100, 0]);
  });

  it('follows a change to one record', () => {
    const records = [txn('2026-06-01', 'necessary', 100, 50_000), txn('2026-06-02', 'necessary', 100, 50_000)];
    expect(buildDashboardSummary(inputs(records)).spend.necessary).toBe(200);
    records[1] = { ...records[1]!, amountUsd: 300, updatedAt: 'changed' };
    const after = buildDashboardSummary(inputs(records));
    expect([after.spend.necessary, after.spendSats]).toEqual([400, 800_000]);
  });
});

describe('the rest of the summary', () => {
  it('carries the settings, the wallet, the accounts as cash and the primary goal in dollars', () => {
    const goals = buildGoalsData(
      [
        { id: 'a', name: 'Trip', unit: 'usd', target: 5000, isPrimary: false },
        { id: 'b', name: 'Stack', unit: 'btc', target: 1, saved: 0.5, monthly: 0.01, type: 'btc', isPrimary: true },
      ],
      P,
    );
    const summary = buildDashboardSummary(
      inputs([], {
        wallet: { mode: 'manual', balanceBtc: 0.25 },
        accountsData: buildAccountsData({
          accounts: [
            { id: 'x', balanceUsd: 10_000, isLiability: false, sortOrder: 0 },
            { id: 'y', balanceUsd: 2_500, isLiability: true, sortOrder: 1 },
          ],
        }),
        primaryGoal: goals.primary,
      }),
    );
    expect(summary).toMatchObject({
      displayName: 'Ada',
      email: '',
      memberSince: '2025-01-01T00:00:00.000Z',
      wastefulName: 'Oops',
      defaultUnit: 'btc',
      denomination: 'sats',
      cashUsd: 7_500,
      holdingsBtc: 0.25,
      hasWallet: true,
      walletSource: 'manual',
      goal: { name: 'Stack', targetUsd: 100_000, savedUsd: 50_000, monthlyUsd: 1_000, type: 'btc', unit: 'btc' },
    });
    expect(buildDashboardSummary(inputs([])).hasWallet).toBe(false);
  });
});

describe('overview figures', () => {
  it.each([
    ['bitcoin and cash', 1, 50_000, { netWorthUsd: 150_000, netWorthBtc: 1.5, bitcoinShare: 67 }],
    ['debts outweigh the other assets, net worth still above 0', 1, -40_000, { netWorthUsd: 60_000, bitcoinShare: 167 }],
    ['net worth at or below 0', 0.1, -20_000, { netWorthUsd: -10_000, bitcoinShare: 0 }],
    ['a fresh document', 0, 0, { netWorthUsd: 0, netWorthBtc: 0, bitcoinShare: 0 }],
  ])('net worth: %s', (_case, holdingsBtc, cashUsd, expected) => {
    expect(netWorthFigures({ holdingsBtc, cashUsd }, P)).toMatchObject(expected);
  });

  it('net worth without a price has no bitcoin figure rather than an endless one', () => {
    expect(netWorthFigures({ holdingsBtc: 1, cashUsd: 500 }, 0)).toEqual({ bitcoinUsd: 0, netWorthUsd: 500, netWorthBtc: 0, bitcoinShare: 0 });
  });

  it('the hero and its second line follow the unit and denomination', () => {
    expect(netWorthTexts(150_000, 1.5, 'btc', 'sats')).toEqual({ main: '150,000,000', unit: 'sats', second: '≈ $150,000' });
    expect(netWorthTexts(150_000, 1.5, 'btc', 'btc')).toEqual({ main: '1.500', unit: 'BTC', second: '≈ $150,000' });
    expect(netWorthTexts(150_000, 1.5, 'usd', 'btc')).toEqual({ main: '$150,000', unit: '', second: '≈ 1.5000 BTC' });
    expect(netWorthTexts(150_000, 1.5, 'usd', 'sats').second).toBe('≈ 150,000,000 sats');
  });

  it('the stack sentence and the price against the average buy', () => {
    expect(stackSentence(0.5, P, 'btc')).toBe(
      'Your 0.5000 BTC is worth $50,000 today. That number moves with the price — but the 50,000,000 sats behind it don\'t. Stack the sats; let the price do what it does.',
    );
    expect(stackSentence(0.5, P, 'usd').startsWith('Your $50,000 in Bitcoin is 0.5000 BTC today. That')).toBe(true);
    expect(versusAverage(P, 80_000)).toEqual({ up: true, text: '▲ 25.0%' });
    expect(versusAverage(P, 125_000)).toEqual({ up: false, text: '▼ 20.0%' });
    expect([versusAverage(P, null), versusAverage(P, 0)]).toEqual([null, null]);
  });

  it('spending parts in their order, the user’s wasteful name, and nothing divided by a zero sum', () => {
    const parts = spendParts({ bitcoin: 50, necessary: 25, discretionary: 25, wasteful: 0 }, 'Oops');
    expect(parts.map((p) => [p.label, p.width])).toEqual([
      ['Bitcoin', 50],
      ['Necessary', 25],
      ['Discretionary', 25],
      ['Oops', 0],
    ]);
    expect(spendParts({ bitcoin: 0, necessary: 0, discretionary: 0, wasteful: 0 }, '').map((p) => p.width)).toEqual([0, 0, 0, 0]);
    expect(spendTexts(123.456, 123_456, 'btc', 'sats')).toEqual({ main: '123,456', unit: 'sats', second: '$123.46' });
    expect(spendTexts(123.456, 123_456, 'usd', 'btc')).toEqual({ main: '$123.46', unit: '', second: '0.0012 BTC' });
  });

  it('six local months of buys: unrounded sats at each buy’s price or the live one, bars and the note', () => {
    const now = new Date(2026, 5, 15, 12);
    const months = buildTxData(
      [
        txn('2026-06-02', 'bitcoin', 100, 100_000),
        txn('2026-06-03', 'bitcoin', 0.0000015, 100_000),
        txn('2026-05-10', 'bitcoin', 150, null),
        txn('2026-01-10', 'bitcoin', 999, 50_000),
        txn('2025-12-10', 'bitcoin', 5000, 50_000),
        txn('2026-06-04', 'necessary', 70, 100_000),
      ],
      now,
      false,
      () => undefined,
    ).months;
    const acc = accumulation(months, now, P);
    expect(acc.months.map((m) => m.letter).join('')).toBe('JFMAMJ');
    expect(acc.months.map((m) => m.key)).toEqual(['2026-01', '2026-02', '2026-03', '2026-04', '2026-05', '2026-06']);
    expect(acc.thisMonth.sats).toBeCloseTo(100_000.0015, 6);
    expect(acc.thisMonth.usd).toBeCloseTo(100.0000015, 9);
    expect(acc.months[4]!.sats).toBeCloseTo(150_000, 6);
    expect(acc.months.map((m) => Math.round(m.height))).toEqual([100, 3, 3, 3, 8, 5]);
    expect([acc.note, acc.faster]).toEqual(['Stacking this month', false]);
    expect(accumulationMain(acc.thisMonth, 'btc')).toEqual({ main: '+0.0010', unit: 'BTC' });
    expect(accumulationMain(acc.thisMonth, 'usd')).toEqual({ main: '+$100', unit: '' });

    const none = accumulation([], now, P);
    expect([none.note, none.months.every((m) => m.height === 3), accumulationMain(none.thisMonth, 'btc').main]).toEqual([
      'Log a Bitcoin buy to start',
      true,
      '+0',
    ]);
  });

  it('stacking faster when this month has at least as many sats as the last', () => {
    const now = new Date(2026, 5, 15, 12);
    const months = buildTxData([txn('2026-06-02', 'bitcoin', 50, 100_000), txn('2026-05-02', 'bitcoin', 50, 100_000)], now, false, () => undefined).months;
    expect(accumulation(months, now, P)).toMatchObject({ note: 'Stacking faster this month', faster: true });
  });

  it('the short workbook: Bitcoin first, then by size, four rows at most; the total counts every account', () => {
    const acct = (id: string, balanceUsd: number, isLiability = false) => ({ id, name: id, type: 'Cash', balanceUsd, isLiability, sortOrder: 0, plaidAccountId: null });
    const accounts = [acct('small', 10), acct('card', 2_500, true), acct('house', 300_000), acct('cash', 900), acct('car', 5_000)];
    const withWallet = shortWorkbook(accounts, true, 50_000);
    expect(withWallet.rows.map((r) => [r.name, r.usd])).toEqual([
      ['Bitcoin', 50_000],
      ['house', 300_000],
      ['car', 5_000],
      ['card', -2_500],
    ]);
    expect(withWallet.totalUsd).toBe(50_000 + 10 - 2_500 + 300_000 + 900 + 5_000);
    expect(shortWorkbook(accounts, false, 0).rows.map((r) => r.name)).toEqual(['house', 'car', 'card', 'cash']);
    expect(shortWorkbook([], false, 0)).toEqual({ rows: [], totalUsd: 0 });
  });

  it('a liability worth 2,500,000 sats reads as minus 2.5M sats', () => {
    expect(workbookAmounts(-2_500, 'btc', 'sats')).toEqual(['-2.5M sats', '-$2,500']);
    expect(workbookAmounts(-2_500, 'usd', 'btc')).toEqual(['-$2,500', '-0.0250 BTC']);
  });

  it('activity amounts: one sign, "+" for money in on both lines, "−" for money out on the lead line, at the row’s own price', () => {
    const rows = buildTxData(
      [txn('2026-06-04', 'wasteful', 12.5, 50_000), txn('2026-06-03', 'income', 100), txn('2026-06-02', 'necessary', -20, 50_000), txn('2026-06-01', 'income', -10)],
      NOW,
      false,
      () => undefined,
    ).all;
    const [spent, income, refund, reversed] = rows;
    expect(activityAmounts(spent!, 'btc', 'sats')).toEqual(['\u221225,000 sats', '$12.50']);
    expect(activityAmounts(spent!, 'usd', 'btc')).toEqual(['\u2212$12.50', '0.0003 BTC']);
    expect(activityAmounts(income!, 'usd', 'sats')).toEqual(['+$100.00', '+100,000 sats']);
    expect(activityAmounts(refund!, 'usd', 'sats')).toEqual(['+$20.00', '+40,000 sats']);
    expect(activityAmounts(refund!, 'btc', 'sats')).toEqual(['+40,000 sats', '+$20.00']);
    expect(activityAmounts(reversed!, 'usd', 'sats')).toEqual(['\u2212$10.00', '10,000 sats']);
  });
});
