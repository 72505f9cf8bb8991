// Rebuilding the transactions view (rows and month summaries) after a change, for a large
// document. Prints ms per rebuild; asserts nothing.
import { bench } from 'vitest';

import type { StoredRecord } from '../ui/data/document';
import { buildTxData, toRow } from '../ui/spending/txData';

const WORDS = ['necessary', 'discretionary', 'wasteful', 'bitcoin', 'income'];
const records: StoredRecord[] = Array.from({ length: 20_000 }, (_, i) => ({
  id: `0193c1a2-${i.toString(16).padStart(4, '0')}-7abc-8def-000000000000`,
  date: `${2020 + Math.floor(i / 4000)}-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
  at: i % 3 === 0 ? `2026-01-01T${String(i % 24).padStart(2, '0')}:00:00Z` : null,
  merchant: `Corner Café ${i}`,
  amountUsd: (i % 500) + 0.99,
  category: WORDS[i % WORDS.length],
  icon: 'coffee',
  note: null,
  source: 'manual',
  btcPriceUsd: 60_000 + (i % 1000),
  createdAt: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}.000Z`,
  updatedAt: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}.000Z`,
}));
const NOW = new Date(Date.UTC(2026, 11, 15));

// After a change: one record changed, the other rows come from the cache.
let n = 0;
bench('txData rebuild after one change, 20,000 transactions', () => {
  const record = records[n++ % records.length]!;
  record.updatedAt = `2026-12-15T00:00:00.${String(n % 1000).padStart(3, '0')}Z`;
  buildTxData(records, NOW, false, () => undefined);
});

// From scratch: every row made anew (the first build of a page load).
bench('txData first build, 20,000 transactions', () => {
  buildTxData(records.map((r) => ({ ...r })), NOW, false, () => undefined);
});

bench('rows alone, 20,000 transactions', () => {
  records.map(toRow);
});
