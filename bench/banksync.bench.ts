// Applying one bank sync that brings 10,000 new transactions (and a few modified, removed and
// account entries) to a document that already holds 20,000: reading the payload, pricing each
// transaction by its day from the price history, and the one document change with its snapshot
// renewal. Prints ms per sync and the number of changes announced; asserts nothing.
import { afterAll, bench } from 'vitest';

import { bankAccount, bankItem, bankTxn } from '../e2e/fakes/bank-shapes';
import { createDataCache } from '../ui/data/cache';
import { emptyData } from '../ui/data/document';
import { bankStore, dailyPoints, historyOf } from '../ui/spending/bank.testing';
import { commitSync, readSyncPayload, syncPricing } from '../ui/spending/bankSync';

const EXISTING = 20_000;
const ADDED = 10_000;

const day = (i: number) => `2026-${String((i % 11) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`;
const prices: Record<string, number> = {};
for (let i = 0; i < 400; i++) prices[day(i)] = 60_000 + i;
const history = historyOf(dailyPoints(prices));

function stored() {
  const doc = emptyData();
  for (let i = 0; i < EXISTING; i++) {
    doc.transactions.push({ ...bankTxn(`old-${i}`, { date: day(i) }), id: `id-${i}`, source: 'plaid', note: null, btcPriceUsd: 60_000, createdAt: 'x', updatedAt: 'x' });
  }
  return doc;
}

const base = stored();
const payload = () => ({
  added: Array.from({ length: ADDED }, (_, i) => bankTxn(`new-${i}`, { date: day(i), merchant: `Shop ${i}` })),
  modified: Array.from({ length: 100 }, (_, i) => bankTxn(`old-${i}`, { amountUsd: i })),
  removed: ['old-7'],
  accounts: [bankAccount('acc-checking')],
  items: [bankItem('item-1')],
});
const times: number[] = [];
let syncs = 0;
let changes = 0;

bench(`one sync of ${ADDED.toLocaleString('en-US')} new transactions into ${EXISTING.toLocaleString('en-US')}`, async () => {
  // Each sync meets the same document: made afresh, outside the measured time.
  const { provider } = await bankStore({ ...base, transactions: base.transactions.map((t) => ({ ...t })) });
  const cache = createDataCache(provider);
  await cache.ready();
  cache.subscribe(() => changes++);
  const raw = JSON.parse(JSON.stringify(payload()));
  const start = performance.now();
  const read = readSyncPayload(raw);
  const pricing = await syncPricing(read, { history, livePrice: () => 97_000 });
  provider.batch(() => commitSync(provider, read, pricing, new Date()));
  times.push(performance.now() - start);
  syncs++;
});

afterAll(() => {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] ?? NaN;
  console.log(
    `\nbank sync of ${ADDED.toLocaleString('en-US')} added transactions: median ${median.toFixed(1)} ms over ${times.length} syncs; ` +
      `${(changes / Math.max(1, syncs)).toFixed(2)} document changes announced per sync\n`,
  );
});
