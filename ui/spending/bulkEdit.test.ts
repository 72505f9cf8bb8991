import { describe, expect, it } from 'vitest';

import { emptyData } from '../data/document';
import { createStoreProvider, type Backing } from '../data/provider';
import { applyBulk, undoBulk } from './bulkEdit';
import type { Transaction } from './transactions';
import './transactions';

function setup() {
  const backing: Backing = { load: async () => emptyData(), persist: () => undefined, eraseBacking: async () => undefined };
  let clock = Date.UTC(2026, 11, 15, 10);
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock++) });
  const txns = provider.transactions!;
  const a = txns.create({ date: '2026-12-01', merchant: 'Campus', amountUsd: 500, category: 'discretionary', icon: 'education' });
  const b = txns.create({ date: '2026-12-02', merchant: 'Books', amountUsd: 40, category: 'wasteful', icon: 'shopping', note: 'term 1' });
  return { provider, txns, ids: [a.id, b.id] };
}

describe('bulk-edit undo', () => {
  // What happens to the first row between the bulk edit and the undo, and whether undo puts its
  // group and icon back. The second row is never touched and is always restored.
  it.each<[string, Partial<Transaction> | 'delete' | null, boolean]>([
    ['nothing', null, true],
    ['its merchant', { merchant: 'Campus (paid)' }, true],
    ['its amount', { amountUsd: 510 }, true],
    ['its note', { note: 'spring term' }, true],
    ['its group', { category: 'wasteful' }, false],
    ['its icon', { icon: 'gift' }, false],
    ['the row: deleted', 'delete', false],
  ])('after a later change of %s', (_, edit, restored) => {
    const { provider, txns, ids } = setup();
    const { undo } = applyBulk(provider, ids, { c: 'n', i: 'rent' });
    expect(txns.list().map((t) => [t.category, t.icon])).toEqual([['necessary', 'rent'], ['necessary', 'rent']]);
    if (edit === 'delete') txns.remove(ids[0]!);
    else if (edit) txns.update(ids[0]!, edit);
    const expected = txns.list().find((t) => t.id === ids[0]);

    expect(undoBulk(provider, undo!)).toEqual({ error: null, restored: restored ? 2 : 1 });
    const byId = new Map(txns.list().map((t) => [t.id, t]));
    expect(byId.get(ids[0]!)).toEqual(
      restored ? { ...expected, category: 'discretionary', icon: 'education', updatedAt: byId.get(ids[0]!)!.updatedAt } : expected,
    );
    expect(byId.get(ids[1]!)).toMatchObject({ category: 'wasteful', icon: 'shopping', note: 'term 1' });
  });
});
