// The dashboard summary after one change, for a large document: 100,000 transactions, 50 goals
// and 200 accounts. Prints ms per recomputation; asserts nothing.
//
// What the frame does after a change: rebuild the views of what changed (transactions by month,
// accounts, goals) and then the summary over them. The summary is timed on its own, and the whole
// chain beside it.
import { afterAll, bench } from 'vitest';

import { defaultSettings, type StoredRecord } from '../ui/data/document';
import { buildAccountsData } from '../ui/networth/netWorth';
import { buildGoalsData } from '../ui/networth/goalView';
import { buildDashboardSummary } from '../ui/pages/overview/summary';
import { accumulation } from '../ui/pages/overview/figures';
import { buildTxData, type TxData } from '../ui/spending/txData';

const WORDS = ['necessary', 'discretionary', 'wasteful', 'bitcoin', 'income'];
const NOW = new Date(Date.UTC(2026, 11, 15));
const PRICE = 97_000;

// Ten years of history, the newest month being the current one.
const transactions: StoredRecord[] = Array.from({ length: 100_000 }, (_, i) => ({
  id: `0193c1a2-${i.toString(16).padStart(5, '0')}-7abc-8def-000000000000`,
  date: `${2017 + Math.floor(i / 10_000)}-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
  merchant: `Corner Café ${i}`,
  amountUsd: (i % 500) + 0.99,
  category: WORDS[i % WORDS.length],
  icon: 'coffee',
  note: null,
  source: 'manual',
  btcPriceUsd: i % 7 === 0 ? null : 60_000 + (i % 1000),
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
}));
const goals: StoredRecord[] = Array.from({ length: 50 }, (_, i) => ({
  id: `g${i}`,
  name: `Goal ${i}`,
  unit: i % 2 ? 'btc' : 'usd',
  type: 'custom',
  target: i % 2 ? 1 : 10_000,
  saved: i % 2 ? 0.1 : 2_000,
  monthly: i % 2 ? 0.01 : 300,
  isPrimary: i === 7,
  updatedAt: 'u',
}));
const accounts: StoredRecord[] = Array.from({ length: 200 }, (_, i) => ({
  id: `a${i}`,
  name: `Account ${i}`,
  type: 'Cash',
  balanceUsd: 1000 + i,
  isLiability: i % 5 === 0,
  sortOrder: i,
}));
const settings = defaultSettings(NOW);
const wallet = { mode: 'xpub', balanceBtc: 0.5 };

const summaryOf = (txData: TxData) => {
  const goalsData = buildGoalsData(goals, PRICE);
  return buildDashboardSummary({
    loading: false,
    settings,
    meta: { createdAt: '2020-01-01T00:00:00.000Z' },
    wallet,
    txData,
    accountsData: buildAccountsData({ accounts }),
    primaryGoal: goalsData.primary,
    price: PRICE,
    now: NOW,
    refetch: () => undefined,
  });
};

// One transaction of the current month changes per round (the common case: a new coffee).
let n = 0;
const changeOne = () => {
  const index = transactions.length - 1 - (n++ % 1000) * 5;
  const record = transactions[index]!;
  transactions[index] = { ...record, amountUsd: (record.amountUsd as number) + 1, updatedAt: `2026-12-15T00:00:${String(n % 60).padStart(2, '0')}.000Z` };
};

let txData = buildTxData(transactions, NOW, false, () => undefined);
summaryOf(txData);

const timings = { summary: [] as number[], chain: [] as number[] };

bench('summary (with goals and accounts views) after one transaction change, 100,000 transactions', () => {
  changeOne();
  const start = performance.now();
  txData = buildTxData(transactions, NOW, false, () => undefined);
  const built = performance.now();
  summaryOf(txData);
  accumulation(txData.months, NOW, PRICE);
  const end = performance.now();
  timings.summary.push(end - built);
  timings.chain.push(end - start);
}, { iterations: 200, warmupIterations: 10, time: 0 });

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? 0;
const p95 = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length * 0.95)] ?? 0;

afterAll(() => {
  console.log(
    `dashboard summary after one change (100,000 transactions, 50 goals, 200 accounts): ` +
      `summary alone median ${median(timings.summary).toFixed(3)} ms (p95 ${p95(timings.summary).toFixed(3)}); ` +
      `with the transactions view rebuilt median ${median(timings.chain).toFixed(2)} ms (p95 ${p95(timings.chain).toFixed(2)}); ` +
      `${timings.summary.length} changes`,
  );
});
