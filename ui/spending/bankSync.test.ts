import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';

import { bankAccount, bankItem, bankTxn } from '../../e2e/fakes/bank-shapes';
import { emptyData, migrateExport, toExport, type StoreDocument } from '../data/document';
import { bankStore, dailyPoints, historyOf } from './bank.testing';
import { applyBankSync, readSyncPayload } from './bankSync';
import type { HistoryCache } from '../market/history';
import type { Transaction } from './transactions';

const TODAY = new Date(2026, 11, 15, 12);
const pricing = (history = historyOf(dailyPoints({ '2026-12-10': 90_000, '2026-12-11': 91_000 })), live = 100_000) => ({
  now: () => TODAY,
  livePrice: () => live,
  history,
});

function docWith(fill: (doc: StoreDocument) => void): StoreDocument {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  fill(doc);
  return doc;
}

const manualTxn = {
  id: 'm1',
  date: '2026-12-01',
  merchant: 'Café',
  amountUsd: 4,
  category: 'wasteful',
  icon: 'coffee',
  note: null,
  source: 'manual',
  recurringId: null,
  btcPriceUsd: 95_000,
  createdAt: '2026-12-01T00:00:00.000Z',
  updatedAt: '2026-12-01T00:00:00.000Z',
};
const manualAccount = { id: 'a1', name: 'Cash', type: 'Cash', balanceUsd: 100, isLiability: false, sortOrder: 0, createdAt: 'x', updatedAt: 'x' };

describe('applying a sync', () => {
  it('stores added transactions priced by their day, keeps a recategorised one through a modification, removes and reports', async () => {
    const { provider } = await bankStore();
    const first = await applyBankSync(
      provider,
      {
        added: [
          bankTxn('t1', { date: '2026-12-10' }),
          bankTxn('t2', { date: '2026-12-15', at: undefined }),
          bankTxn('t3', { date: '2026-11-02' }),
          bankTxn('t1', { merchant: 'same id again' }),
        ],
        accounts: [bankAccount('acc-checking'), bankAccount('acc-card', { name: 'Card', isLiability: true, balanceUsd: 300 })],
        items: [bankItem('item-1')],
      },
      pricing(),
    );
    expect(first).toEqual({ error: null, counts: { added: 3, modified: 0, removed: 0, skipped: 0 } });
    const txns = () => provider.transactions!.list();
    expect(txns().map((t) => [t.plaidTransactionId, t.source, t.btcPriceUsd, t.at ?? null, t.merchant])).toEqual([
      ['t1', 'plaid', 90_000, '2026-12-10T14:03:00Z', 'Corner Grocer'],
      ['t2', 'plaid', 100_000, null, 'Corner Grocer'],
      ['t3', 'plaid', 100_000, '2026-12-10T14:03:00Z', 'Corner Grocer'],
    ]);
    expect(provider.plaidItems!.list()).toMatchObject([{ itemId: 'item-1', status: 'active', lastSyncedAt: TODAY.toISOString() }]);

    // The user recategorises t1; the bank then changes its merchant, amount and date.
    const t1 = txns()[0]!;
    provider.transactions!.update(t1.id, { category: 'wasteful', icon: 'bar', note: 'mine' });
    await applyBankSync(
      provider,
      {
        modified: [bankTxn('t1', { merchant: 'Corner Grocer #2', amountUsd: 50, date: '2026-12-11', category: 'income', icon: 'salary' }), bankTxn('t9', { date: '2026-12-11' })],
        removed: ['t3', 'never-seen'],
        accounts: [bankAccount('acc-checking', { balanceUsd: 2_000 })],
        items: [bankItem('item-1', true)],
      },
      pricing(),
    );
    expect(txns().map((t) => [t.plaidTransactionId, t.merchant, t.amountUsd, t.date, t.category, t.icon, t.note, t.btcPriceUsd])).toEqual([
      ['t1', 'Corner Grocer #2', 50, '2026-12-11', 'wasteful', 'bar', 'mine', 90_000],
      ['t2', 'Corner Grocer', 42.5, '2026-12-15', 'necessary', 'grocery', null, 100_000],
      ['t9', 'Corner Grocer', 42.5, '2026-12-11', 'necessary', 'grocery', null, 91_000],
    ]);
    expect(provider.accounts!.list().map((a) => [a.plaidAccountId, a.balanceUsd])).toEqual([['acc-checking', 2_000]]);
    expect(provider.plaidItems!.list()[0]!.status).toBe('login_required');
  });

  it('a payload without accounts takes every bank account away; one whose accounts are not a list leaves them be', async () => {
    const doc = docWith((d) => d.accounts.push(manualAccount));
    const { provider } = await bankStore(doc);
    await applyBankSync(provider, { accounts: [bankAccount('p1'), bankAccount('p2')] }, pricing());
    expect(provider.accounts!.list()).toHaveLength(3);
    await applyBankSync(provider, { accounts: 'oops' }, pricing());
    expect(provider.accounts!.list()).toHaveLength(3);
    // An entry that cannot be read still reports its account: it stays as it was.
    await applyBankSync(provider, { accounts: [bankAccount('p1', { balanceUsd: 5 }), { plaidAccountId: 'p2', balanceUsd: 'lots' }] }, pricing());
    expect(provider.accounts!.list().map((a) => [a.name, a.balanceUsd])).toEqual([
      ['Cash', 100],
      ['Everyday Checking', 5],
      ['Everyday Checking', 2_500],
    ]);
    await applyBankSync(provider, {}, pricing());
    expect(provider.accounts!.list()).toEqual([expect.objectContaining({ id: 'a1' })]);
  });

  it('skips each unreadable entry and applies the rest, as one save and one notification', async () => {
    const { provider, saves, notes } = await bankStore();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const bad: unknown[] = [
      null,
      'text',
      [],
      bankTxn('b1', { amountUsd: '12' as never }),
      bankTxn('b2', { amountUsd: Number.NaN }),
      bankTxn('b3', { date: '2026-02-30' }),
      bankTxn('b4', { date: '12/01/2026' }),
      bankTxn('b5', { category: 'food' }),
      bankTxn('b6', { merchant: 7 as never }),
      bankTxn('', {}),
      bankTxn('x'.repeat(300)),
      bankTxn('b7', { at: 5 as never }),
      bankTxn('b8', { plaidAccountId: undefined as never }),
    ];
    const result = await applyBankSync(
      provider,
      {
        added: [...bad, bankTxn('ok1', { merchant: `  ${'M'.repeat(5_000)}  `, at: 'not a time' }), bankTxn('ok2', { icon: '' })],
        removed: [3, null, 'nothing'],
        items: [{ itemId: 'i1', loginRequired: 'yes' }, { itemId: 'i2' }],
      },
      pricing(),
    );
    warn.mockRestore();
    expect(result.counts).toEqual({ added: 2, modified: 0, removed: 0, skipped: bad.length + 3 });
    const [ok1, ok2] = provider.transactions!.list();
    expect(ok1!.merchant).toBe('M'.repeat(200));
    expect(ok1!.at).toBeNull();
    expect(ok2!.icon).toBe('cart');
    expect(provider.plaidItems!.list().map((l) => [l.itemId, l.status])).toEqual([['i2', 'active']]);
    expect(saves()).toBe(1);
    expect(notes()).toBe(1);
  });

  it.each([null, 'text', 42, [], { added: 'no', modified: {}, removed: 'x', items: 3 }])('reads %j as a payload with nothing in it', (raw) => {
    const payload = readSyncPayload(raw);
    expect([payload.added, payload.modified, payload.removed, payload.items]).toEqual([[], [], [], []]);
  });

  // The history at hand (or how it fails), the live price, the transaction's day, the price stored.
  const table = historyOf(dailyPoints({ '2026-12-10': 90_000, '2026-12-11': 91_000 }));
  const never = { ...historyOf(null), fresh: () => null, refresh: () => new Promise<null>(() => undefined) };
  const stale = { ...never, lastPriceHistory: table.lastPriceHistory };
  const down = historyOf(null);
  it.each<[string, HistoryCache, number | null, string, number | null]>([
    ['a day the history has', table, 100_000, '2026-12-10', 90_000],
    ['a day the history lacks', table, 100_000, '2026-12-14', 100_000],
    ['today', table, 100_000, '2026-12-15', 100_000],
    ['no history to be had', down, 100_000, '2026-12-01', 100_000],
    ['a history that never answers', never, 100_000, '2026-12-01', 100_000],
    ['a history that never answers, an older one in memory', stale, 100_000, '2026-12-11', 91_000],
    ['today before the first quote', table, null, '2026-12-15', null],
    ['no history and no quote', down, null, '2026-12-01', null],
  ])('prices %s, and does not wait long for the history', async (_, history, live, date, stored) => {
    vi.useFakeTimers();
    try {
      const { provider } = await bankStore();
      let done = false;
      void applyBankSync(provider, { added: [bankTxn('a', { date })] }, { now: () => TODAY, livePrice: () => live, history }).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(3_000);
      expect(done).toBe(true);
      expect(provider.transactions!.list().map((t) => t.btcPriceUsd)).toEqual([stored]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a failure while applying leaves the document as it was, and announces nothing', async () => {
    const { provider, notes } = await bankStore(docWith((d) => d.transactions.push({ ...manualTxn })));
    await applyBankSync(provider, { added: [bankTxn('k1')], accounts: [bankAccount('p1')], items: [bankItem('i1')] }, pricing());
    const before = structuredClone(provider.doc);
    const announced = notes();
    vi.spyOn(provider.plaidItems!, 'upsert').mockImplementation(() => {
      throw new Error('disk on fire');
    });
    const result = await applyBankSync(
      provider,
      { added: [bankTxn('t1')], modified: [bankTxn('k1', { merchant: 'Changed' })], removed: [], accounts: [bankAccount('p1', { balanceUsd: 1 })], items: [bankItem('i1', true)] },
      pricing(),
    );
    expect(result).toEqual({ error: 'disk on fire', counts: null });
    expect(provider.doc).toEqual(before);
    expect(notes()).toBe(announced);
  });
});

// ---- Any payload at all: the document stays well-formed, and the same payload twice is the
// same as once.

const maybe = <T>(arb: fc.Arbitrary<T>) => fc.oneof({ weight: 4, arbitrary: arb }, { weight: 1, arbitrary: fc.anything() });
const txnIds = fc.constantFrom('t1', 't2', 't3', 't4', 't5');
const accountIds = fc.constantFrom('p1', 'p2', 'p3');
const bankTxnArb = fc.record(
  {
    plaidTransactionId: maybe(txnIds),
    plaidAccountId: maybe(accountIds),
    date: maybe(fc.constantFrom('2026-12-10', '2026-12-15', '2026-02-29', '2025-01-31')),
    at: maybe(fc.constantFrom(null, '2026-12-10T10:00:00Z', 'soon')),
    merchant: maybe(fc.string({ maxLength: 30 })),
    amountUsd: maybe(fc.double({ min: -1e9, max: 1e9 })),
    category: maybe(fc.constantFrom('bitcoin', 'necessary', 'discretionary', 'wasteful', 'income', 'other')),
    icon: maybe(fc.constantFrom('grocery', 'coffee', '', 'unknown-key')),
  },
  { requiredKeys: [] },
);
const accountArb = fc.record(
  {
    plaidAccountId: maybe(accountIds),
    name: maybe(fc.string({ maxLength: 20 })),
    type: maybe(fc.constantFrom('depository', 'credit')),
    balanceUsd: maybe(fc.double({ min: -1e9, max: 1e9 })),
    isLiability: maybe(fc.boolean()),
  },
  { requiredKeys: [] },
);
const itemArb = fc.record({ itemId: maybe(fc.constantFrom('i1', 'i2')), loginRequired: maybe(fc.boolean()) }, { requiredKeys: [] });
const list = <T>(arb: fc.Arbitrary<T>) => maybe(fc.array(arb, { maxLength: 8 }));
const payloadArb = maybe(
  fc.record(
    {
      added: list(bankTxnArb),
      modified: list(bankTxnArb),
      removed: list(maybe(txnIds)),
      accounts: list(accountArb),
      items: list(itemArb),
    },
    { requiredKeys: [] },
  ),
);

const WORDS = new Set(['bitcoin', 'necessary', 'discretionary', 'wasteful', 'income']);

function expectWellFormed(doc: StoreDocument) {
  const bankIds = new Set<string>();
  for (const t of doc.transactions as unknown as Transaction[]) {
    expect(typeof t.id).toBe('string');
    expect(t.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(typeof t.merchant).toBe('string');
    expect(Number.isFinite(t.amountUsd)).toBe(true);
    expect(WORDS.has(t.category)).toBe(true);
    expect(typeof t.icon).toBe('string');
    expect(t.btcPriceUsd === null || Number.isFinite(t.btcPriceUsd)).toBe(true);
    if (t.source === 'plaid') {
      expect(bankIds.has(t.plaidTransactionId!)).toBe(false);
      bankIds.add(t.plaidTransactionId!);
      expect(typeof t.plaidAccountId).toBe('string');
      expect(t.at === null || typeof t.at === 'string').toBe(true);
    }
  }
  const accountIds = new Set<string>();
  for (const a of doc.accounts) {
    expect(typeof a.name).toBe('string');
    expect(Number.isFinite(a.balanceUsd)).toBe(true);
    expect(typeof a.isLiability).toBe('boolean');
    if (a.plaidAccountId !== undefined) {
      expect(accountIds.has(a.plaidAccountId as string)).toBe(false);
      accountIds.add(a.plaidAccountId as string);
    }
  }
  const itemIds = doc.plaidItems.map((l) => l.itemId);
  expect(new Set(itemIds).size).toBe(itemIds.length);
  for (const l of doc.plaidItems) expect(['active', 'login_required']).toContain(l.status);
  // It travels through the store file's wrapper unchanged.
  expect(migrateExport(JSON.parse(JSON.stringify(toExport(doc))))).toEqual(doc);
}

describe('any sync payload', () => {
  it('keeps the document well-formed and the hand-made records untouched; applying it again changes nothing', async () => {
    await fc.assert(
      fc.asyncProperty(payloadArb, payloadArb, async (earlier, payload) => {
        const { provider } = await bankStore(
          docWith((d) => {
            d.transactions.push({ ...manualTxn });
            d.accounts.push({ ...manualAccount });
          }),
        );
        const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
        await applyBankSync(provider, earlier, pricing());
        await applyBankSync(provider, payload, pricing());
        const once = structuredClone(provider.doc);
        await applyBankSync(provider, payload, pricing());
        warn.mockRestore();
        expectWellFormed(provider.doc);
        expect(provider.doc).toEqual(once);
        expect(provider.doc.transactions.find((t) => t.id === 'm1')).toEqual(manualTxn);
        expect(provider.doc.accounts.find((a) => a.id === 'a1')).toEqual(manualAccount);
      }),
      // A negative zero once came back from the store file as zero.
      { numRuns: 300, examples: [[{}, { modified: [bankTxn('t1', { amountUsd: -0 })], accounts: [bankAccount('p1', { balanceUsd: -0 })] }]] },
    );
  });
});
