// The first run's answers without the screens: the name rule, the wasteful alert's default
// limit, the unfinished run kept in local storage, and the stored form. (The amount fields' rule
// is the kit's, tested with the wallet dialog.)
import { afterEach, describe, expect, it, vi } from 'vitest';

import { memoryStorage } from '../../data/testing';
import {
  clearRun,
  defaultWastefulThreshold,
  initialAnswers,
  isValidName,
  loadRun,
  NAME_HINT,
  nameHint,
  RUN_INDEX_KEY,
  RUN_KEY,
  RUN_TS_KEY,
  storedAnswers,
  writeAnswers,
  writeStepIndex,
  type OnboardingAnswers,
  type RunStorage,
} from './answers';
import { validStepIndex } from './steps';

const HOUR = 3_600_000;
const NOW = Date.UTC(2026, 0, 10, 12);

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the name', () => {
  it.each([
    ['', false, null],
    ['   ', false, NAME_HINT],
    ['Ada2', false, NAME_HINT],
    ["'Ada", false, NAME_HINT],
    ['Ada!', false, NAME_HINT],
    ["Mary-Jane O'Neil", true, null],
    ['  Ada  ', true, null],
  ])('%j is valid: %s, hint: %s', (text, valid, hint) => {
    expect(isValidName(text)).toBe(valid);
    expect(nameHint(text)).toBe(hint);
  });
});

describe("the wasteful alert's default limit (100 US dollars in the chosen currency)", () => {
  it.each([
    [92.3, '92'],
    [99.4, '99'],
    [99.6, '100'],
    [100, '100'],
    [124, '100'],
    [125, '150'],
    [999, '1000'],
    [1000, '1000'],
    [1249, '1000'],
    [1250, '1500'],
    [15_600, '15500'],
  ])('%s becomes "%s"', (amount, threshold) => {
    expect(defaultWastefulThreshold(amount)).toBe(threshold);
  });
});

describe('the unfinished run', () => {
  const ada: OnboardingAnswers = { ...initialAnswers(), name: 'Ada', currency: 'EUR', denom: 'sats' };
  const saved = (ageMs: number, index: number) => {
    const storage = memoryStorage();
    writeAnswers(storage, ada, NOW - ageMs);
    writeStepIndex(storage, index);
    return storage;
  };
  const keys = (storage: RunStorage) => [RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY].map((key) => storage.getItem(key));

  it('resumes at its step with its answers within 48 hours', () => {
    const storage = saved(47 * HOUR, 2);
    expect(loadRun(storage, NOW, validStepIndex)).toEqual({ answers: ada, index: 2 });
    expect(keys(storage)).toEqual([JSON.stringify(ada), String(NOW - 47 * HOUR), '2']);
  });

  it('is forgotten whole after 49 hours: first values, step 0, the three keys removed', () => {
    const storage = saved(49 * HOUR, 2);
    expect(loadRun(storage, NOW, validStepIndex)).toEqual({ answers: initialAnswers(), index: 0 });
    expect(keys(storage)).toEqual([null, null, null]);
    // So is a run whose time cannot be read.
    const unreadable = saved(0, 2);
    unreadable.setItem(RUN_TS_KEY, 'yesterday');
    expect(loadRun(unreadable, NOW, validStepIndex)).toEqual({ answers: initialAnswers(), index: 0 });
  });

  it('takes from junk only what has the right kind, and starts at step 0 for a step that is no step', () => {
    const junk = {
      name: 5,
      currency: 'EUR',
      denom: 'yen',
      goal: { type: 'yacht', target: '9' },
      notifs: { weekly: 'no', milestone: false, wastefulThreshold: '1,5x0' },
      walletConnected: 'yes',
      walletBtc: 'lots',
      walletManual: true,
    };
    const expected = { ...initialAnswers(), currency: 'EUR', walletManual: true };
    expected.notifs = { ...expected.notifs, milestone: false, wastefulThreshold: '150' };
    for (const index of ['abc', '-2', '2.5', '11', '']) {
      const storage = memoryStorage({ [RUN_KEY]: JSON.stringify(junk), [RUN_TS_KEY]: String(NOW), [RUN_INDEX_KEY]: index });
      expect(loadRun(storage, NOW, validStepIndex), index).toEqual({ answers: expected, index: 0 });
    }
    for (const text of ['{not json', '[1,2]', 'null', '"Ada"']) {
      const storage = memoryStorage({ [RUN_KEY]: text, [RUN_INDEX_KEY]: '3' });
      expect(loadRun(storage, NOW, validStepIndex), text).toEqual({ answers: initialAnswers(), index: 3 });
    }
    // A stored goal of a known kind comes back with its amounts cleaned.
    const goal = { type: 'vacation', unit: 'usd', name: 'Lisbon', target: '5,000', monthly: 12 };
    const storage = memoryStorage({ [RUN_KEY]: JSON.stringify({ goal }) });
    expect(loadRun(storage, NOW, validStepIndex).answers.goal).toEqual({ type: 'vacation', unit: 'usd', name: 'Lisbon', target: '5000', monthly: '' });
  });

  it('a storage that refuses access costs only the resume', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const refusing: RunStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota exceeded');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    expect(loadRun(refusing, NOW, validStepIndex)).toEqual({ answers: initialAnswers(), index: 0 });
    expect(loadRun(null, NOW, validStepIndex)).toEqual({ answers: initialAnswers(), index: 0 });
    writeAnswers(refusing, ada, NOW);
    writeStepIndex(refusing, 3);
    clearRun(refusing);
    expect(error).toHaveBeenCalledWith('[onboarding] could not remember the run:', 'quota exceeded');
  });
});

describe('the answers as stored', () => {
  // Euros at 0.92 to the dollar, bitcoin at 50,000 dollars.
  const rates = { fiatToUsd: (amount: number) => amount / 0.92, btcPriceUsd: 50_000 };
  const answers = (change: Partial<OnboardingAnswers>): OnboardingAnswers => ({
    ...initialAnswers(),
    name: '  Ada ',
    currency: 'EUR',
    ...change,
  });

  it('a currency goal of 5000 euros is stored in US dollars, as is the alert limit', () => {
    const stored = storedAnswers(
      answers({
        goal: { type: 'vacation', unit: 'usd', name: 'Lisbon', target: '5000', monthly: '230' },
        notifs: { ...initialAnswers().notifs, weekly: false, wastefulThreshold: '92' },
      }),
      rates,
    );
    expect(stored).toMatchObject({ name: 'Ada', currency: 'EUR', goal: { type: 'vacation', unit: 'usd', name: 'Lisbon' } });
    expect(stored.goal.target).toBeCloseTo(5000 / 0.92, 9);
    expect(stored.goal.monthly).toBeCloseTo(250, 9);
    expect(stored.notifs).toEqual({ weekly: false, wasteful: true, milestone: true, balance: true, wastefulThreshold: expect.closeTo(100, 9) });
  });

  it("a bitcoin goal keeps its target in BTC and has its monthly amount in BTC at today's price", () => {
    const stored = storedAnswers(answers({ goal: { type: 'btc', unit: 'btc', name: 'One coin', target: '0.5', monthly: '460' } }), rates);
    expect(stored.goal.target).toBe(0.5);
    // 460 euros = 500 dollars = 0.01 BTC.
    expect(stored.goal.monthly).toBeCloseTo(0.01, 12);
    expect(storedAnswers(answers({ goal: { type: 'btc', unit: 'btc', name: 'One coin', target: '1', monthly: '' } }), rates).goal.monthly).toBe(0);
  });

  it('a goal without a target keeps its texts', () => {
    const goal = { type: 'home' as const, unit: 'usd' as const, name: 'Home down payment', target: '', monthly: '300' };
    expect(storedAnswers(answers({ goal }), rates).goal).toEqual(goal);
  });

  it.each(['', 'XYZ', 'eur'])('the currency %j is left out', (currency) => {
    expect(storedAnswers(answers({ currency }), rates)).not.toHaveProperty('currency');
  });
});
