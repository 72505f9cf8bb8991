import { describe, expect, it } from 'vitest';

import { emptyData, type StoreDocument } from '../data/document';
import { setFetchTransport } from '../data/http';
import { createStoreProvider, type Backing } from '../data/provider';
import { standIn } from '../market/testing';
import {
  addRecurringCharge,
  buildRecurData,
  deleteRecurringCharge,
  postDueRecurringCharges,
  postedNotice,
  setRecurringPaused,
  updateRecurringCharge,
  type RecurringFields,
} from './recurring';
import './transactions';

// Noon UTC on 2026-12-15: the same calendar day in every zone the tests run in.
const NOW = new Date('2026-12-15T12:00:00.000Z');

function setup(seed: (doc: StoreDocument) => void = () => undefined) {
  const doc = emptyData(NOW);
  seed(doc);
  const saved: string[] = [];
  const backing: Backing = { load: async () => doc, persist: (d) => void saved.push(JSON.stringify(d)), eraseBacking: async () => undefined };
  let clock = NOW.getTime();
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock++) });
  return { provider, saved, init: () => provider.init() };
}

const rent: RecurringFields = {
  merchant: 'Rent',
  amountUsd: 1500,
  category: 'necessary',
  icon: 'home',
  note: null,
  cadence: 'monthly',
  anchorDate: '2026-07-15',
};

// Prices of past days from a table; a day not in it has none.
const table =
  (prices: Record<string, number>, asked: string[] = []) =>
  async (iso: string) => {
    asked.push(iso);
    return prices[iso] ?? null;
  };

describe('store operations', () => {
  it('creates with the defaults, lists by next date, and refuses an unknown id', async () => {
    const { provider, init } = setup();
    await init();
    const ops = provider.recurring!;
    const later = ops.create({ ...rent, anchorDate: '2027-01-03' });
    const sooner = ops.create({ merchant: 'Gym', amountUsd: 30, category: 'discretionary', cadence: 'weekly', anchorDate: '2026-12-01' });
    expect(sooner).toMatchObject({ icon: 'cart', note: null, nextDue: '2026-12-01', pausedAt: null });
    expect(ops.list().map((r) => r.id)).toEqual([sooner.id, later.id]);
    expect(() => ops.update('nope', { amountUsd: 1 })).toThrow('recurring item not found');
    expect(updateRecurringCharge(provider, 'nope', { amountUsd: 1 })).toEqual({ error: 'recurring item not found' });
  });

  it('resumes at the first occurrence after today, so skipped dates stay skipped', async () => {
    const { provider, init } = setup();
    await init();
    const { id } = addRecurringCharge(provider, { ...rent, anchorDate: '2026-01-15' });
    expect(setRecurringPaused(provider, id!, true, NOW).error).toBeNull();
    expect(provider.recurring!.list()[0]!.pausedAt).toBe(NOW.toISOString());
    // Resumed on its due day: next logged one month later.
    expect(setRecurringPaused(provider, id!, false, NOW).error).toBeNull();
    expect(provider.recurring!.list()[0]).toMatchObject({ pausedAt: null, nextDue: '2027-01-15' });
    // An edit that sends the anchor resets the next date to it.
    updateRecurringCharge(provider, id!, { amountUsd: 1600, anchorDate: '2026-01-15' });
    expect(provider.recurring!.list()[0]).toMatchObject({ amountUsd: 1600, nextDue: '2026-01-15' });
  });

  it('deleting a charge keeps its transactions without their recurring mark', async () => {
    const { provider, init, saved } = setup();
    await init();
    const { id } = addRecurringCharge(provider, rent);
    await postDueRecurringCharges(provider, { now: NOW, priceOfDay: table({}), livePrice: () => null });
    const before = saved.length;
    expect(deleteRecurringCharge(provider, id!).error).toBeNull();
    expect(saved.length).toBe(before + 1);
    expect(provider.recurring!.list()).toEqual([]);
    const txns = provider.transactions!.list();
    expect(txns).toHaveLength(6);
    expect(txns.every((t) => t.recurringId === null && t.source === 'recurring')).toBe(true);
  });

  it('builds the view: active first by next date, paused last, monthly total of the active ones', () => {
    const rows = [
      { id: 'p', merchant: 'Paused', amountUsd: 99, category: 'wasteful', cadence: 'monthly', anchorDate: '2026-01-01', nextDue: '2026-01-01', pausedAt: '2026-02-01T00:00:00Z' },
      { id: 'y', merchant: 'Domain', amountUsd: 120, category: 'discretionary', cadence: 'yearly', anchorDate: '2026-03-01', nextDue: '2027-03-01', pausedAt: null },
      { id: 'd', merchant: 'Coffee', amountUsd: 10, category: 'wasteful', cadence: 'daily', anchorDate: '2026-12-15', nextDue: '2026-12-16', pausedAt: null },
    ];
    const view = buildRecurData(rows, false, () => undefined);
    expect(view.items.map((r) => r.id)).toEqual(['d', 'y', 'p']);
    expect(view.activeCount).toBe(2);
    expect(view.monthlyTotalUsd).toBeCloseTo(314.375, 9);
    expect(view.items[0]).toMatchObject({ c: 'f', monthlyUsd: 304.375 });
  });
});

describe('the posting run', () => {
  it('logs every due date once, priced for its day, and advances the next date in the same save', async () => {
    const { provider, init, saved } = setup();
    await init();
    addRecurringCharge(provider, rent);
    const asked: string[] = [];
    const prices = { '2026-07-15': 60_000, '2026-08-15': 61_000, '2026-10-15': 63_000, '2026-11-15': 64_000 };
    const before = saved.length;

    const count = await postDueRecurringCharges(provider, { now: NOW, priceOfDay: table(prices, asked), livePrice: () => 65_000 });

    expect(count).toBe(6);
    expect(postedNotice(count)).toBe('6 recurring charges logged');
    expect(postedNotice(1)).toBe('1 recurring charge logged');
    // Today's price is the live one; a past day without a known price stays unpriced.
    expect(asked).toEqual(['2026-07-15', '2026-08-15', '2026-09-15', '2026-10-15', '2026-11-15']);
    const posted = provider.transactions!.list().map((t) => [t.date, t.btcPriceUsd, t.source, t.merchant, t.amountUsd]);
    expect(posted).toEqual([
      ['2026-07-15', 60_000, 'recurring', 'Rent', 1500],
      ['2026-08-15', 61_000, 'recurring', 'Rent', 1500],
      ['2026-09-15', null, 'recurring', 'Rent', 1500],
      ['2026-10-15', 63_000, 'recurring', 'Rent', 1500],
      ['2026-11-15', 64_000, 'recurring', 'Rent', 1500],
      ['2026-12-15', 65_000, 'recurring', 'Rent', 1500],
    ]);
    // One save holds the six postings and the moved date together.
    expect(saved.length).toBe(before + 1);
    const file = JSON.parse(saved.at(-1)!) as StoreDocument;
    expect(file.transactions).toHaveLength(6);
    expect(file.recurring[0]!.nextDue).toBe('2027-01-15');

    // A second run, and a run after the next date is reset to the anchor, log nothing again.
    expect(await postDueRecurringCharges(provider, { now: NOW, priceOfDay: table(prices), livePrice: () => 65_000 })).toBe(0);
    updateRecurringCharge(provider, provider.recurring!.list()[0]!.id, { amountUsd: 1400, anchorDate: '2026-07-15' });
    expect(await postDueRecurringCharges(provider, { now: NOW, priceOfDay: table(prices), livePrice: () => 65_000 })).toBe(0);
    expect(provider.transactions!.list()).toHaveLength(6);
  });

  it('catches up 60 dates per run', async () => {
    const { provider, init } = setup();
    await init();
    addRecurringCharge(provider, { ...rent, cadence: 'daily', anchorDate: '2026-09-07' });
    const options = { now: NOW, priceOfDay: table({}), livePrice: () => null };
    expect(await postDueRecurringCharges(provider, options)).toBe(60);
    expect(provider.recurring!.list()[0]!.nextDue).toBe('2026-11-06');
    expect(await postDueRecurringCharges(provider, options)).toBe(40);
    expect(await postDueRecurringCharges(provider, options)).toBe(0);
  });

  it('with no price history to be had, asks for it once per run, not once per date', async () => {
    const net = standIn();
    setFetchTransport(net);
    try {
      const { provider, init } = setup();
      await init();
      addRecurringCharge(provider, { ...rent, cadence: 'daily', anchorDate: '2026-09-07' });
      expect(await postDueRecurringCharges(provider, { now: NOW, livePrice: () => null })).toBe(60);
      expect(provider.transactions!.list().every((t) => t.btcPriceUsd === null)).toBe(true);
      const askedOnce = net.calls.length;
      expect(askedOnce).toBeGreaterThan(0);
      expect(askedOnce).toBeLessThanOrEqual(2);
    } finally {
      setFetchTransport(async () => new Response('{}', { status: 503 }));
    }
  });

  it('logs nothing and keeps the dates while bank sync is on, or for paused and future charges', async () => {
    const { provider, init } = setup();
    await init();
    const { id } = addRecurringCharge(provider, rent);
    addRecurringCharge(provider, { ...rent, merchant: 'Later', anchorDate: '2027-02-01' });
    const paused = addRecurringCharge(provider, { ...rent, merchant: 'Paused' });
    setRecurringPaused(provider, paused.id!, true, NOW);
    provider.settings.patch({ txnMode: 'auto' });
    const options = { now: NOW, priceOfDay: table({}), livePrice: () => null };
    expect(await postDueRecurringCharges(provider, options)).toBe(0);
    expect(provider.recurring!.list().find((r) => r.id === id)!.nextDue).toBe('2026-07-15');
    provider.settings.patch({ txnMode: 'manual' });
    expect(await postDueRecurringCharges(provider, options)).toBe(6);
    expect(new Set(provider.transactions!.list().map((t) => t.merchant))).toEqual(new Set(['Rent']));
  });

  it('skips a charge deleted while its prices were looked up', async () => {
    const { provider, init } = setup();
    await init();
    const { id } = addRecurringCharge(provider, rent);
    const count = await postDueRecurringCharges(provider, {
      now: NOW,
      livePrice: () => null,
      priceOfDay: async () => {
        deleteRecurringCharge(provider, id!);
        return null;
      },
    });
    expect(count).toBe(0);
    expect(provider.transactions!.list()).toEqual([]);
  });
});

describe('one document change', () => {
  it('a batch that throws puts every collection back and saves nothing', async () => {
    const { provider, init, saved } = setup((doc) => {
      doc.recurring.push({ id: 'r1', merchant: 'Rent', nextDue: '2026-07-15' });
    });
    await init();
    const before = JSON.stringify(provider.doc);
    const saves = saved.length;
    expect(() =>
      provider.batch(() => {
        provider.transactions!.create({ date: '2026-12-01', merchant: 'A', amountUsd: 1, category: 'wasteful' });
        provider.recurring!.update('r1', { nextDue: '2027-01-15' });
        provider.settings.patch({ displayName: 'Changed' });
        throw new Error('disk on fire');
      }),
    ).toThrow('disk on fire');
    expect(JSON.stringify(provider.doc)).toBe(before);
    expect(saved.length).toBe(saves);

    // A batch that succeeds saves once, however many changes it made.
    provider.batch(() => {
      provider.transactions!.create({ date: '2026-12-01', merchant: 'A', amountUsd: 1, category: 'wasteful' });
      provider.transactions!.create({ date: '2026-12-02', merchant: 'B', amountUsd: 2, category: 'wasteful' });
    });
    expect(saved.length).toBe(saves + 1);
  });
});
