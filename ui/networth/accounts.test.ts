import { describe, expect, it } from 'vitest';

import { emptyData } from '../data/document';
import { createStoreProvider, type Backing } from '../data/provider';
import { createAccount, deleteAccount, updateAccount, type BankAccount } from './accounts';

function setup() {
  let saves = 0;
  const backing: Backing = { load: async () => emptyData(), persist: () => void saves++, eraseBacking: async () => undefined };
  let clock = Date.UTC(2026, 2, 4, 10);
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock++) });
  return { provider, accounts: provider.accounts!, saves: () => saves };
}

const bank = (plaidAccountId: string, name: string, balanceUsd: number, extra: Partial<BankAccount> = {}): BankAccount => ({
  plaidAccountId,
  name,
  type: 'depository',
  balanceUsd,
  isLiability: false,
  ...extra,
});

describe('store operations', () => {
  it('create stamps the record and places it after the others unless told; list orders by sort order, ties as stored', () => {
    const { accounts, saves } = setup();
    const a = accounts.create({ name: 'Cash', type: 'Cash', balanceUsd: 100, isLiability: false });
    expect(a).toMatchObject({ sortOrder: 0 });
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7/);
    expect(a.createdAt).toBe(a.updatedAt);
    accounts.create({ name: 'Home', type: 'Property', balanceUsd: 300_000, isLiability: false });
    accounts.create({ name: 'First', type: 'Savings', balanceUsd: 5, isLiability: false, sortOrder: -1 });
    accounts.create({ name: 'Tie', type: 'Other', balanceUsd: 5, isLiability: false, sortOrder: 1 });
    expect(accounts.list().map((x) => [x.name, x.sortOrder])).toEqual([
      ['First', -1],
      ['Cash', 0],
      ['Home', 1],
      ['Tie', 1],
    ]);
    expect(saves()).toBe(4);
  });

  it('update renews updatedAt and fails for an unknown id; remove of an absent id changes and saves nothing', () => {
    const { accounts, saves } = setup();
    const a = accounts.create({ name: 'Cash', type: 'Cash', balanceUsd: 100, isLiability: false });
    accounts.update(a.id, { balanceUsd: 250 });
    expect(accounts.list()[0]).toMatchObject({ balanceUsd: 250, createdAt: a.createdAt });
    expect(accounts.list()[0]!.updatedAt > a.createdAt).toBe(true);
    expect(() => accounts.update('nope', { name: 'x' })).toThrow('account not found');
    accounts.remove('nope');
    expect(saves()).toBe(2);
    accounts.remove(a.id);
    expect(accounts.list()).toEqual([]);
    expect(saves()).toBe(3);
  });

  it('upsertByPlaidAccountId updates known bank accounts, appends new ones once, and saves once per batch', () => {
    const { accounts, saves } = setup();
    accounts.create({ name: 'By hand', type: 'Cash', balanceUsd: 10, isLiability: false });
    expect(accounts.upsertByPlaidAccountId([bank('p1', 'Checking', 900), bank('p2', 'Card', 300, { isLiability: true })])).toBe(2);
    // Records are shared, not copied: keep what they held before the second batch.
    const before = { ...accounts.list().find((a) => a.plaidAccountId === 'p1')! };
    // p1 again, twice in one batch: the last report wins and nothing is duplicated.
    expect(accounts.upsertByPlaidAccountId([bank('p1', 'Checking+', 950), bank('p3', 'Brokerage', 7), bank('p1', 'Checking++', 975)])).toBe(1);
    expect(saves()).toBe(3);
    expect(accounts.list().map((a) => [a.name, a.plaidAccountId ?? null, a.balanceUsd, a.sortOrder])).toEqual([
      ['By hand', null, 10, 0],
      ['Checking++', 'p1', 975, 1],
      ['Card', 'p2', 300, 2],
      ['Brokerage', 'p3', 7, 3],
    ]);
    const after = accounts.list().find((a) => a.plaidAccountId === 'p1')!;
    expect([after.id, after.createdAt]).toEqual([before.id, before.createdAt]);
    expect(after.updatedAt > before.updatedAt).toBe(true);
  });

  it('removeByPlaidAccountIds drops only bank accounts in the list, counts them, and saves only when it dropped any', () => {
    const { accounts, saves } = setup();
    accounts.create({ name: 'By hand', type: 'Cash', balanceUsd: 10, isLiability: false });
    accounts.upsertByPlaidAccountId([bank('p1', 'A', 1), bank('p2', 'B', 2), bank('p3', 'C', 3)]);
    expect(accounts.removeByPlaidAccountIds(['zz'])).toBe(0);
    expect(saves()).toBe(2);
    expect(accounts.removeByPlaidAccountIds(['p1', 'p3', 'zz'])).toBe(2);
    expect(saves()).toBe(3);
    expect(accounts.list().map((a) => a.name)).toEqual(['By hand', 'B']);
  });
});

describe('page-level operations', () => {
  it('createAccount trims the name, makes anything owed "Other", and refuses an empty name or a balance not above 0', () => {
    const { provider, accounts } = setup();
    const asset = createAccount(provider, { name: '  Ally Savings ', type: 'Savings', balanceUsd: 1200, isLiability: false });
    const owed = createAccount(provider, { name: 'Visa', type: 'Cash', balanceUsd: 300, isLiability: true });
    expect(asset.error).toBeNull();
    expect(owed.error).toBeNull();
    expect(accounts.list().map((a) => [a.id, a.name, a.type, a.isLiability])).toEqual([
      [asset.id, 'Ally Savings', 'Savings', false],
      [owed.id, 'Visa', 'Other', true],
    ]);
    for (const [name, balanceUsd] of [['   ', 10], ['Cash', 0], ['Cash', Number.NaN]] as const) {
      const refused = createAccount(provider, { name, type: 'Cash', balanceUsd, isLiability: false });
      expect(refused.id).toBeNull();
      expect(refused.error).toEqual(expect.any(String));
    }
    expect(accounts.list()).toHaveLength(2);
  });

  it('updateAccount and deleteAccount report failures as text instead of throwing', () => {
    const { provider, accounts } = setup();
    const { id } = createAccount(provider, { name: 'Cash', type: 'Cash', balanceUsd: 10, isLiability: false });
    expect(updateAccount(provider, 'missing', { name: 'x' })).toEqual({ error: 'account not found' });
    expect(updateAccount(provider, id!, { name: 'Wallet cash' })).toEqual({ error: null });
    expect(deleteAccount(provider, id!)).toEqual({ error: null });
    expect(accounts.list()).toEqual([]);
  });
});
