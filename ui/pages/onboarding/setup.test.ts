// Storing the first run's setup over a real store provider whose document lives in a
// local-storage stand-in, and the saver that runs one save at a time.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../../data/backings';
import { emptyData, type StoreDocument } from '../../data/document';
import type { StoreProvider } from '../../data/provider';
import { storageHolding } from '../../data/testing';
import '../../networth/goals';
import { initialAnswers, type StoredAnswers } from './answers';
import { createSetupSaver, saveOnboarding, type SaveOutcome } from './setup';

const STAMP = '2026-01-01T00:00:00.000Z';

interface Store {
  provider: StoreProvider;
  storage: Storage;
  // How many times the whole document was written.
  writes(): number;
  stored(): StoreDocument;
}

async function store(edit: (doc: StoreDocument) => void = () => undefined, failWrites = false): Promise<Store> {
  const doc = emptyData(new Date(STAMP));
  edit(doc);
  const storage = storageHolding(doc, failWrites);
  const setItem = vi.spyOn(storage, 'setItem');
  const provider = createLocalStorageProvider({ storage, now: () => new Date('2026-01-02T00:00:00.000Z') });
  await provider.init();
  return {
    provider,
    storage,
    writes: () => setItem.mock.calls.filter(([key]) => key === LOCAL_STORAGE_KEY).length,
    stored: () => JSON.parse(storage.getItem(LOCAL_STORAGE_KEY)!).data,
  };
}

function answers(change: Partial<StoredAnswers> = {}): StoredAnswers {
  const { currency: _currency, goal: _goal, notifs, ...rest } = initialAnswers();
  return { ...rest, goal: {}, notifs: { ...notifs, wastefulThreshold: 100 }, ...change };
}

const vacation = { type: 'vacation' as const, unit: 'usd' as const, name: ' Lisbon ', target: 5000, monthly: 250 };
const goalRecord = (fields: Record<string, unknown>) => ({
  id: `g-${String(fields.name)}`,
  name: 'Old',
  unit: 'btc',
  type: 'custom',
  target: 1,
  saved: 0.2,
  monthly: 0.01,
  isPrimary: false,
  createdAt: STAMP,
  updatedAt: STAMP,
  ...fields,
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('saveOnboarding', () => {
  it.each([
    ['usd', 'EUR', { defaultUnit: 'usd', denomination: 'sats', preferredCurrency: 'EUR' }],
    ['btc', 'JPY', { defaultUnit: 'btc', denomination: 'btc', preferredCurrency: 'JPY' }],
    ['sats', 'XYZ', { defaultUnit: 'btc', denomination: 'sats', preferredCurrency: 'USD' }],
    ['', undefined, { defaultUnit: 'btc', denomination: 'sats', preferredCurrency: 'USD' }],
  ] as const)('unit %j and currency %j: the settings in one write, with the goal', async (denom, currency, expected) => {
    const s = await store();
    const before = s.provider.settings.get();
    expect([before.defaultUnit, before.denomination, before.preferredCurrency]).toEqual(['btc', 'sats', 'USD']);
    const given = answers({ name: ' Ada ', denom, goal: vacation, ...(currency ? { currency } : {}) });

    expect(saveOnboarding(s.provider, given)).toBeNull();
    expect(s.writes()).toBe(1);
    const stored = s.stored();
    expect(stored.settings).toMatchObject({ displayName: 'Ada', wastefulName: 'Wasteful', onboardingCompleted: true, ...expected });
    expect(stored.settings.onboardingAnswers).toEqual(JSON.parse(JSON.stringify(given)));
    expect(stored.goals).toMatchObject([{ name: 'Lisbon', unit: 'usd', type: 'vacation', target: 5000, monthly: 250, saved: 0, isPrimary: true }]);
  });

  it("replaces the primary goal's fields (keeping what was saved) and leaves the others", async () => {
    const s = await store((doc) => doc.goals.push(goalRecord({ name: 'Car' }), goalRecord({ name: 'Roof', isPrimary: true })));
    expect(saveOnboarding(s.provider, answers({ goal: { ...vacation, type: undefined, monthly: 'n/a' } }))).toBeNull();
    expect(saveOnboarding(s.provider, answers({ goal: { ...vacation, type: undefined, monthly: 'n/a' } }))).toBeNull();
    expect(s.stored().goals).toEqual([
      goalRecord({ name: 'Car' }),
      { ...goalRecord({ name: 'Roof', isPrimary: true }), name: 'Lisbon', unit: 'usd', type: 'custom', target: 5000, monthly: 0, updatedAt: '2026-01-02T00:00:00.000Z' },
    ]);
  });

  it('saving twice makes one goal, with the later answers', async () => {
    const s = await store();
    saveOnboarding(s.provider, answers({ goal: vacation }));
    saveOnboarding(s.provider, answers({ goal: { type: 'btc', unit: 'btc', name: 'One coin', target: 1, monthly: 0.01 } }));
    expect(s.stored().goals).toMatchObject([{ name: 'One coin', unit: 'btc', type: 'btc', target: 1, monthly: 0.01, isPrimary: true }]);
  });

  it.each([
    ['skipped', {}],
    ['without a name', { ...vacation, name: '  ' }],
    ['with a target of 0', { ...vacation, target: 0 }],
    ['with a target still typed as nothing', { ...vacation, target: '' }],
  ])('a goal %s leaves the goals untouched', async (_name, goal) => {
    const primary = goalRecord({ name: 'Roof', isPrimary: true });
    const s = await store((doc) => doc.goals.push(primary));
    expect(saveOnboarding(s.provider, answers({ name: 'Ada', goal }))).toBeNull();
    expect(s.stored().goals).toEqual([primary]);
    expect(s.stored().settings.displayName).toBe('Ada');
  });

  it('a document that cannot be written answers the reason', async () => {
    const s = await store(() => undefined, true);
    expect(saveOnboarding(s.provider, answers({ goal: vacation }))).toBe('quota exceeded');
    // Nothing of it stays in the live document, so no later write can store it.
    expect(s.provider.doc.settings.onboardingCompleted).toBe(false);
    expect(s.provider.doc.goals).toEqual([]);
  });
});

describe('createSetupSaver', () => {
  // A save the test finishes: with null (stored), an error text, or a throw.
  function heldRun() {
    const finishes: ((outcome: () => string | null) => void)[] = [];
    const run = vi.fn(
      () =>
        new Promise<string | null>((resolve, reject) => {
          finishes.push((outcome) => {
            try {
              resolve(outcome());
            } catch (error) {
              reject(error);
            }
          });
        }),
    );
    return { run, finish: (outcome: () => string | null) => finishes.shift()!(outcome) };
  }

  it('runs one save at a time; a save asked for meanwhile gets its outcome; it is not repeated unless forced', async () => {
    const { run, finish } = heldRun();
    const seen: SaveOutcome[] = [];
    const saver = createSetupSaver(run, (outcome) => seen.push(outcome));
    expect(saver.outcome).toBe('idle');
    const first = saver.save();
    const second = saver.save(true);
    expect(saver.outcome).toBe('saving');
    expect(run).toHaveBeenCalledTimes(1);
    finish(() => null);
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(saver.outcome).toBe('saved');

    expect(await saver.save()).toBe(true);
    expect(run).toHaveBeenCalledTimes(1);
    const forced = saver.save(true);
    expect(run).toHaveBeenCalledTimes(2);
    finish(() => null);
    expect(await forced).toBe(true);
    expect(seen).toEqual(['saving', 'saved', 'saving', 'saved']);
  });

  it.each([
    ['an error text', () => 'disk full', '[onboarding] persist failed:', 'disk full'],
    [
      'a throw',
      () => {
        throw new Error('store gone');
      },
      '[onboarding] persist threw:',
      'store gone',
    ],
  ])('a save that ends in %s is logged, reported as failed, and tried again only when forced', async (_name, outcome, prefix, text) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { run, finish } = heldRun();
    const saver = createSetupSaver(run);
    const saving = saver.save();
    finish(outcome);
    expect(await saving).toBe(false);
    expect(saver.outcome).toBe('failed');
    expect(error).toHaveBeenCalledWith(prefix, text);

    expect(await saver.save()).toBe(false);
    expect(run).toHaveBeenCalledTimes(1);
    const again = saver.save(true);
    finish(() => null);
    expect(await again).toBe(true);
    expect(saver.outcome).toBe('saved');
  });

  it('a save that throws at once is caught the same way', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const saver = createSetupSaver(() => {
      throw new Error('no provider');
    });
    expect(await saver.save()).toBe(false);
    expect(error).toHaveBeenCalledWith('[onboarding] persist threw:', 'no provider');
  });
});
