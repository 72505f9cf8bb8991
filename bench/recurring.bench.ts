// The recurring-charge posting run at start-up: 200 charges each a year behind (daily ones
// catch up 60 dates, weekly ones 52, monthly ones 12), over a document that already holds 20,000
// transactions, with past days priced from a history in memory. And the calendar's worst case:
// a daily charge whose 480 occurrences are all examined. Prints ms per run; asserts nothing.
import { bench } from 'vitest';

import { emptyData, type StoredRecord } from '../ui/data/document';
import { createStoreProvider, type Backing } from '../ui/data/provider';
import { dueDatesSince } from '../ui/spending/cadence';
import { postDueRecurringCharges } from '../ui/spending/recurring';
import '../ui/spending/transactions';

const NOW = new Date('2026-12-15T12:00:00.000Z');
const CADENCES = ['daily', 'weekly', 'monthly'];

function charges(): StoredRecord[] {
  return Array.from({ length: 200 }, (_, i) => ({
    id: `0193c1a2-0000-7abc-8def-${String(i).padStart(12, '0')}`,
    merchant: `Charge ${i}`,
    amountUsd: 10 + i,
    category: 'discretionary',
    icon: 'streaming',
    note: null,
    cadence: CADENCES[i % 3],
    anchorDate: '2025-12-16',
    nextDue: '2025-12-16',
    pausedAt: null,
    createdAt: '2025-12-16T00:00:00.000Z',
    updatedAt: '2025-12-16T00:00:00.000Z',
  }));
}

const doc = emptyData(NOW);
for (let i = 0; i < 20_000; i++) {
  doc.transactions.push({ id: `t${i}`, date: '2025-06-01', merchant: 'Old', amountUsd: 1, category: 'wasteful', recurringId: i % 2 ? null : `r${i}` });
}
const existing = doc.transactions.length;
const backing: Backing = { load: async () => doc, persist: () => undefined, eraseBacking: async () => undefined };
const provider = createStoreProvider('json-file', backing, { now: () => NOW });
await provider.init();

const prices = new Map<string, number>();
for (let d = new Date('2025-12-01T00:00:00Z'); d < NOW; d.setUTCDate(d.getUTCDate() + 1)) prices.set(d.toISOString().slice(0, 10), 60_000);
const options = { now: NOW, priceOfDay: async (iso: string) => prices.get(iso) ?? null, livePrice: () => 97_000 };

// Each run starts from the same state: the stored transactions alone and the 200 charges a
// year behind (putting them back costs microseconds next to the run).
bench('posting run: 200 charges a year behind, 20,000 transactions stored', async () => {
  provider.doc.transactions.length = existing;
  provider.doc.recurring = charges();
  const posted = await postDueRecurringCharges(provider, options);
  if (posted !== 67 * 60 + 67 * 53 + 66 * 12) throw new Error(`posted ${posted}`);
});

const daily = { cadence: 'daily', anchorDate: '2025-04-24' };
bench('dueDatesSince, daily, all 480 occurrences examined', () => {
  dueDatesSince(daily, { fromIso: '2026-08-17', today: '2026-12-15' });
});
