// Snapshot renewal and listener notification as the document grows: one settings change, and
// everything the cache does after it. Prints ms per change; asserts nothing.
import { bench } from 'vitest';

import { createStoreProvider, type Backing } from '../ui/data/provider';
import { createDataCache } from '../ui/data/cache';
import { emptyData, type StoreDocument } from '../ui/data/document';

function documentWith(count: number): StoreDocument {
  const doc = emptyData();
  for (let i = 0; i < count; i++) {
    doc.transactions.push({
      id: `0193c1a2-${i.toString(16).padStart(4, '0')}-7abc-8def-000000000000`,
      date: `2026-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
      merchant: `Corner Café ${i}`,
      amountUsd: (i % 500) + 0.99,
      btcPriceUsd: 97000 + (i % 1000),
      category: 'discretionary',
    });
  }
  return doc;
}

for (const count of [1_000, 20_000, 100_000]) {
  const backing: Backing = { load: async () => documentWith(count), persist: () => undefined, eraseBacking: async () => undefined };
  const provider = createStoreProvider('json-file', backing);
  const handle = createDataCache(provider);
  await handle.ready();
  let renewals = 0;
  handle.subscribe(() => renewals++);
  bench(`one change with ${count.toLocaleString('en-US')} transactions`, () => {
    provider.settings.patch({ displayName: `n${renewals}` });
  });
}
