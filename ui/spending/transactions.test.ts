import { describe, expect, it } from 'vitest';

import { createStoreProvider, type Backing } from '../data/provider';
import { emptyData } from '../data/document';
import { setBtcPrice } from '../market/prices';
import { addTransaction, applyToTransactions, deleteTransaction, updateTransaction, type Transaction } from './transactions';

function setup() {
  let saves = 0;
  const backing: Backing = { load: async () => emptyData(), persist: () => void saves++, eraseBacking: async () => undefined };
  let clock = Date.UTC(2026, 11, 15, 10);
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock++) });
  let notes = 0;
  provider.subscribe(() => notes++);
  return { provider, txns: provider.transactions!, saves: () => saves, notes: () => notes };
}

const item = (id: string, extra: Partial<Transaction> = {}) => ({
  plaidTransactionId: id,
  plaidAccountId: 'acct',
  date: '2026-12-01',
  merchant: 'Shop',
  amountUsd: 12,
  category: 'discretionary',
  icon: 'shopping',
  ...extra,
});

describe('store operations', () => {
  it('create fills the defaults and stamps the record', () => {
    const { txns, saves } = setup();
    const t = txns.create({ date: '2026-12-02', merchant: 'Café', amountUsd: 4.5, category: 'wasteful' });
    expect(t).toMatchObject({ icon: 'cart', note: null, source: 'manual', recurringId: null, btcPriceUsd: null });
    expect(t.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7/);
    expect(t.createdAt).toBe(t.updatedAt);
    expect(saves()).toBe(1);
  });

  it('update renews updatedAt and fails for an unknown id without saving', () => {
    const { txns, saves } = setup();
    const t = txns.create({ date: '2026-12-02', merchant: 'Café', amountUsd: 4.5, category: 'wasteful' });
    txns.update(t.id, { merchant: 'Bakery' });
    expect(txns.list()[0]).toMatchObject({ merchant: 'Bakery' });
    expect(txns.list()[0]!.updatedAt > t.createdAt).toBe(true);
    expect(() => txns.update('nope', { merchant: 'x' })).toThrow('transaction not found');
    expect(saves()).toBe(2);
  });

  it('upsertPlaid inserts each bank id once, within and across batches, and saves only on inserts', () => {
    const { txns, saves } = setup();
    expect(txns.upsertPlaid([item('p1'), item('p2'), item('p1', { merchant: 'dup in batch' })])).toBe(2);
    expect(txns.upsertPlaid([item('p1', { merchant: 'changed' })])).toBe(0);
    expect(saves()).toBe(1);
    expect(txns.list().map((t) => [t.plaidTransactionId, t.merchant, t.source, t.note, t.at])).toEqual([
      ['p1', 'Shop', 'plaid', null, null],
      ['p2', 'Shop', 'plaid', null, null],
    ]);
  });

  it('updatePlaid changes only the bank fields; removeByPlaidTxnIds counts what it deletes', () => {
    const { txns, saves } = setup();
    txns.upsertPlaid([item('p1'), item('p2')]);
    txns.updatePlaid('p1', { merchant: 'New name', amountUsd: 20, category: 'income', icon: 'salary' } as never);
    expect(txns.list()[0]).toMatchObject({ merchant: 'New name', amountUsd: 20, category: 'discretionary', icon: 'shopping' });
    txns.updatePlaid('missing', { merchant: 'x' });
    expect(txns.removeByPlaidTxnIds(['p2', 'p9'])).toBe(1);
    expect(txns.removeByPlaidTxnIds(['p9'])).toBe(0);
    expect(saves()).toBe(3);
  });

  it('postRecurring posts each charge and date once', () => {
    const { txns, saves } = setup();
    const post = (recurringId: string, date: string) => ({ recurringId, date, merchant: 'Rent', amountUsd: 900, category: 'necessary' });
    expect(txns.postRecurring([post('r1', '2026-12-01'), post('r1', '2026-12-01'), post('r2', '2026-12-01')])).toBe(2);
    expect(txns.postRecurring([post('r1', '2026-12-01'), post('r1', '2027-01-01')])).toBe(1);
    expect(txns.postRecurring([post('r2', '2026-12-01')])).toBe(0);
    expect(saves()).toBe(2);
    expect(txns.list()[0]).toMatchObject({ source: 'recurring', icon: 'cart', note: null, btcPriceUsd: null });
  });
});

describe('page-level operations', () => {
  it('addTransaction maps the group, takes the quoted price when none is given (none before the first quote), and refuses in auto mode', () => {
    const { provider, txns } = setup();
    // Before any quote the stand-in price is for display only: nothing is stored as a price.
    const added = addTransaction(provider, { date: '2026-12-10', merchant: 'Exchange', amountUsd: 100, group: 'b', icon: 'bitcoin' });
    expect(added.error).toBeNull();
    expect(txns.list()[0]).toMatchObject({ id: added.id, category: 'bitcoin', btcPriceUsd: null, note: null, source: 'manual' });
    addTransaction(provider, { date: '2026-12-10', merchant: 'X', amountUsd: 1, group: 'n', icon: 'home', note: '', btcPriceUsd: 50_000 });
    expect(txns.list()[1]).toMatchObject({ btcPriceUsd: 50_000, note: null });
    setBtcPrice({ usd: 97_000 });
    addTransaction(provider, { date: '2026-12-10', merchant: 'Z', amountUsd: 1, group: 'n', icon: 'home' });
    expect(txns.list()[2]).toMatchObject({ btcPriceUsd: 97_000 });

    provider.settings.patch({ txnMode: 'auto' });
    expect(addTransaction(provider, { date: '2026-12-10', merchant: 'Y', amountUsd: 1, group: 'n', icon: 'home' })).toEqual({
      error: 'Auto-sync is on — transactions come from your bank.',
      id: null,
    });
    expect(txns.list()).toHaveLength(3);
  });

  it('updateTransaction passes only the given row keys; errors come back as text', () => {
    const { provider, txns } = setup();
    const { id } = addTransaction(provider, { date: '2026-12-10', merchant: 'A', amountUsd: 5, group: 'n', icon: 'home', note: 'n1' });
    expect(updateTransaction(provider, id!, { m: 'B', c: 'f', i: 'coffee' })).toEqual({ error: null });
    expect(txns.list()[0]).toMatchObject({ merchant: 'B', category: 'wasteful', icon: 'coffee', note: 'n1', amountUsd: 5 });
    expect(updateTransaction(provider, 'gone', { m: 'x' })).toEqual({ error: 'transaction not found' });
    expect(deleteTransaction(provider, id!)).toEqual({ error: null });
    expect(txns.list()).toHaveLength(0);
  });

  it('applyToTransactions changes every row in one save, or none when a row fails', () => {
    const { provider, txns, saves } = setup();
    const a = addTransaction(provider, { date: '2026-12-10', merchant: 'A', amountUsd: 5, group: 'n', icon: 'home' }).id!;
    const b = addTransaction(provider, { date: '2026-12-10', merchant: 'B', amountUsd: 5, group: 'n', icon: 'home' }).id!;
    const before = saves();
    expect(applyToTransactions(provider, [a, b], {})).toEqual({ error: null });
    expect(applyToTransactions(provider, [], { c: 'd' })).toEqual({ error: null });
    expect(saves()).toBe(before);
    expect(applyToTransactions(provider, [a, 'missing', b], { c: 'd' })).toEqual({ error: 'transaction not found' });
    expect(txns.list().map((t) => t.category)).toEqual(['necessary', 'necessary']);
    expect(saves()).toBe(before);
    expect(applyToTransactions(provider, [a, b], { c: 'd', i: 'coffee' })).toEqual({ error: null });
    expect(txns.list().map((t) => [t.category, t.icon])).toEqual([['discretionary', 'coffee'], ['discretionary', 'coffee']]);
    expect(saves()).toBe(before + 1);
  });
});
