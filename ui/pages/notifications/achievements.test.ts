import { describe, expect, it } from 'vitest';

import { memoryStorage } from '../../data/testing';
import { buildMonths, toRow } from '../../spending/txData';
import {
  ACHIEVEMENTS_STORAGE_KEY,
  evaluateAchievements,
  hasStreak,
  markAchievementsSeen,
  readAchievements,
  type AchievementInputs,
} from './achievements';

const NOW = new Date('2026-03-04T10:00:00.000Z');

let serial = 0;
const txn = (date: string, category: string, amountUsd: number) =>
  toRow({ id: `t${++serial}`, date, category, amountUsd, merchant: 'm', icon: 'other', createdAt: '2026-01-01T00:00:00.000Z' });
const months = (...rows: ReturnType<typeof txn>[]) => buildMonths(rows, NOW);

const inputs = (fields: Partial<AchievementInputs> = {}): AchievementInputs => ({ balanceBtc: 0, walletMode: null, months: [], ...fields });

describe('the three-month streak', () => {
  it.each([
    ['three months running', ['2025-11-03', '2025-12-30', '2026-01-01'], true],
    ['across a gap', ['2025-10-03', '2025-12-30', '2026-01-01'], false],
    ['two buys in one month count once', ['2025-12-01', '2025-12-02', '2026-01-01'], false],
    ['over a year end, in any order', ['2026-01-15', '2025-11-15', '2025-12-15'], true],
  ])('%s', (_, dates, expected) => {
    expect(hasStreak(months(...dates.map((d) => txn(d, 'bitcoin', 50))))).toBe(expected);
  });

  it('only bitcoin buys above zero count', () => {
    expect(hasStreak(months(txn('2025-11-01', 'bitcoin', 50), txn('2025-12-01', 'necessary', 50), txn('2026-01-01', 'bitcoin', 50)))).toBe(false);
    expect(hasStreak(months(txn('2025-11-01', 'bitcoin', 50), txn('2025-12-01', 'bitcoin', 0), txn('2026-01-01', 'bitcoin', 50)))).toBe(false);
  });
});

describe('evaluating achievements', () => {
  it('unlocks from the wallet, remembers the first unlock time, and brings it back after the condition lapses', () => {
    const storage = memoryStorage();
    const first = evaluateAchievements(inputs({ balanceBtc: 0.42, walletMode: 'manual' }), storage, NOW);
    expect(Object.keys(first.unlocked)).toEqual(['first_stack', 'self_custody']);
    expect(first.count).toBe(2);
    expect(first.unlocked.first_stack).toEqual({ unlocked_at: NOW.toISOString() });
    expect(first.newlyUnlocked.map((d) => d.key)).toEqual(['first_stack', 'self_custody']);

    // The wallet is emptied: First stack leaves the list but keeps its time.
    const later = new Date(NOW.getTime() + 86_400_000);
    const emptied = evaluateAchievements(inputs({ balanceBtc: 0, walletMode: 'manual' }), storage, later);
    expect(Object.keys(emptied.unlocked)).toEqual(['self_custody']);
    const refilled = evaluateAchievements(inputs({ balanceBtc: 1, walletMode: 'xpub' }), storage, later);
    expect(refilled.unlocked).toEqual({
      first_stack: { unlocked_at: NOW.toISOString() },
      self_custody: { unlocked_at: NOW.toISOString() },
      whole_coiner: { unlocked_at: later.toISOString() },
    });
  });

  it('dismissing marks every unlocked achievement seen; a later unlock is new again', () => {
    const storage = memoryStorage();
    evaluateAchievements(inputs({ balanceBtc: 0.5 }), storage, NOW);
    markAchievementsSeen(storage);
    expect(evaluateAchievements(inputs({ balanceBtc: 0.5 }), storage, NOW).newlyUnlocked).toEqual([]);
    const streak = months(txn('2025-12-01', 'bitcoin', 9), txn('2026-01-01', 'bitcoin', 9), txn('2026-02-01', 'bitcoin', 9));
    const state = evaluateAchievements(inputs({ balanceBtc: 0.5, months: streak }), storage, NOW);
    expect(state.newlyUnlocked.map((d) => d.title)).toEqual(['3-month streak']);
  });

  it.each([['not JSON {'], ['[1,2]'], ['{"unlocked": 3, "seen": "x"}']])('an unreadable record (%s) counts as empty and is overwritten', (raw) => {
    const storage = memoryStorage({ [ACHIEVEMENTS_STORAGE_KEY]: raw });
    expect(readAchievements(storage)).toEqual({ unlocked: {}, seen: [] });
    evaluateAchievements(inputs({ balanceBtc: 2 }), storage, NOW);
    expect(JSON.parse(storage.getItem(ACHIEVEMENTS_STORAGE_KEY)!)).toEqual({
      unlocked: { first_stack: NOW.toISOString(), whole_coiner: NOW.toISOString() },
      seen: [],
    });
  });

  it('a storage that refuses writes still reports what holds now', () => {
    const state = evaluateAchievements(inputs({ balanceBtc: 2 }), memoryStorage({}, true), NOW);
    expect(state.count).toBe(2);
    expect(evaluateAchievements(inputs({ balanceBtc: 2 }), null, NOW).count).toBe(2);
  });
});
