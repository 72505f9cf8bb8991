// The spending page's arithmetic over years of data: a period's rows and totals with their
// breakdown and sats (100,000 transactions over ten years), and re-filtering a month of 2,000
// rows as the user types. Prints ms per run; asserts nothing.
import { bench } from 'vitest';

import type { StoredRecord } from '../ui/data/document';
import { breakdown, buildPeriod, filterRows, satsOf } from '../ui/spending/periods';
import { buildTxData } from '../ui/spending/txData';

const WORDS = ['necessary', 'discretionary', 'wasteful', 'bitcoin', 'income'];
const ICONS = ['grocery', 'dining', 'coffee', 'bitcoin', 'salary', 'fuel', 'media'];
const START = Date.UTC(2017, 0, 1);
const DAY = 86_400_000;

function records(count: number, days: number): StoredRecord[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `0193c1a2-${(i >>> 16).toString(16).padStart(4, '0')}-7abc-8def-${i.toString(16).padStart(12, '0')}`,
    date: new Date(START + Math.floor((i / count) * days) * DAY).toISOString().slice(0, 10),
    merchant: `Merchant ${i % 800}`,
    amountUsd: (i % 500) + 0.99,
    category: WORDS[i % WORDS.length],
    icon: ICONS[i % ICONS.length],
    note: i % 9 === 0 ? `note ${i}` : null,
    source: 'manual',
    btcPriceUsd: 20_000 + (i % 50_000),
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
  }));
}

const NOW = new Date(2026, 11, 15, 12);
const years = buildTxData(records(100_000, 3650), NOW, false, () => undefined);
// The reference sits in the last year of the data.
const reference = new Date(2026, 5, 15, 12);

function period(key: 'month' | 'year') {
  const p = buildPeriod(key, reference, years, NOW);
  breakdown(p.txns, 'categories', 'Wasteful');
  breakdown(p.txns, 'icons', 'Wasteful');
  satsOf(p.txns, (r) => r.c !== 'i');
  return p;
}

bench('period "month" with its breakdowns and sats, 100,000 transactions', () => {
  period('month');
});

bench('period "year" with its breakdowns and sats, 100,000 transactions', () => {
  period('year');
});

// A month of 2,000 rows, searched as the user types one more letter.
const month = buildTxData(records(2_000, 28), NOW, false, () => undefined).all;
let letters = 0;
const word = 'merchant 12';
bench('search re-filter, a month of 2,000 rows', () => {
  letters = (letters % word.length) + 1;
  filterRows(month, { group: null, icon: null, search: word.slice(0, letters) });
});
