// Achievements: four milestones unlocked from the user's data and remembered in the web view's
// local storage (not in the data document, so backups, restores and erasing leave them alone).
// An achievement whose condition stops holding leaves the list but keeps its first unlock time.

import type { TransactionRow } from '../../spending/txData';

export type AchievementKey = 'first_stack' | 'self_custody' | 'streak_3' | 'whole_coiner';

export interface AchievementDef {
  key: AchievementKey;
  title: string;
  description: string;
  icon: string;
  sort: number;
}

export const ACHIEVEMENTS: readonly AchievementDef[] = [
  { key: 'first_stack', title: 'First stack', description: 'Logged your first Bitcoin', icon: '🌱', sort: 10 },
  { key: 'self_custody', title: 'Self-custody', description: 'Connected a self-custody wallet', icon: '🔑', sort: 20 },
  { key: 'streak_3', title: '3-month streak', description: 'Accumulated 3 months running', icon: '🔥', sort: 30 },
  { key: 'whole_coiner', title: 'Whole-coiner', description: 'Held one whole Bitcoin', icon: '🪙', sort: 40 },
];

export const ACHIEVEMENTS_STORAGE_KEY = 'pellory_achievements';

// As stored: when each achievement was first unlocked, and the ones the user has dismissed.
export interface AchievementRecord {
  unlocked: Record<string, string>;
  seen: string[];
}

export interface AchievementState {
  defs: readonly AchievementDef[];
  // Only the achievements whose condition holds now.
  unlocked: Partial<Record<AchievementKey, { unlocked_at: string }>>;
  count: number;
  // Unlocked and not yet dismissed, in catalogue order.
  newlyUnlocked: AchievementDef[];
}

// Where the record lives; null when there is no storage to be had.
export type AchievementStorage = Pick<Storage, 'getItem' | 'setItem'> | null;

export function defaultAchievementStorage(): AchievementStorage {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// A missing or unreadable record counts as empty.
export function readAchievements(storage: AchievementStorage): AchievementRecord {
  const empty = { unlocked: {}, seen: [] };
  let raw: string | null = null;
  try {
    raw = storage?.getItem(ACHIEVEMENTS_STORAGE_KEY) ?? null;
  } catch {
    return empty;
  }
  if (!raw) return empty;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== 'object' || parsed === null) return empty;
    const { unlocked, seen } = parsed as { unlocked?: unknown; seen?: unknown };
    const times: Record<string, string> = {};
    if (typeof unlocked === 'object' && unlocked !== null && !Array.isArray(unlocked)) {
      for (const [key, value] of Object.entries(unlocked)) if (typeof value === 'string') times[key] = value;
    }
    return { unlocked: times, seen: Array.isArray(seen) ? seen.filter((k): k is string => typeof k === 'string') : [] };
  } catch {
    return empty;
  }
}

function writeAchievements(storage: AchievementStorage, record: AchievementRecord): void {
  try {
    storage?.setItem(ACHIEVEMENTS_STORAGE_KEY, JSON.stringify(record));
  } catch {
    // A full or refused storage: the achievements are worked out again on the next change.
  }
}

export interface AchievementInputs {
  balanceBtc: number;
  walletMode: string | null;
  // The transactions by calendar month ("2026-03"), as the transactions view groups them.
  // `rows` (any order) when the month has them, else `txns`.
  months: readonly { key: string; txns: readonly TransactionRow[]; rows?: readonly TransactionRow[] }[];
}

// Whether a month holds a bitcoin buy (category bitcoin, amount above 0), kept per month's rows.
const buyMonths = new WeakMap<readonly TransactionRow[], boolean>();

function hasBuy(txns: readonly TransactionRow[]): boolean {
  let found = buyMonths.get(txns);
  if (found === undefined) {
    found = txns.some((row) => row.c === 'b' && row.u > 0 && row.iso !== '');
    buyMonths.set(txns, found);
  }
  return found;
}

// Three calendar months in a row, each with a bitcoin buy.
export function hasStreak(months: AchievementInputs['months'], length = 3): boolean {
  const numbers: number[] = [];
  for (const month of months) {
    const match = /^(\d{4})-(\d{2})$/.exec(month.key);
    if (!match || !hasBuy(month.rows ?? month.txns)) continue;
    numbers.push(Number(match[1]) * 12 + Number(match[2]));
  }
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  let run = 0;
  for (let i = 0; i < sorted.length; i++) {
    run = i > 0 && sorted[i]! === sorted[i - 1]! + 1 ? run + 1 : 1;
    if (run >= length) return true;
  }
  return false;
}

export function achievementConditions(input: AchievementInputs): Record<AchievementKey, boolean> {
  const balance = Number.isFinite(input.balanceBtc) ? input.balanceBtc : 0;
  return {
    first_stack: balance > 0,
    self_custody: input.walletMode === 'xpub' || input.walletMode === 'manual',
    streak_3: hasStreak(input.months),
    whole_coiner: balance >= 1,
  };
}

// Works out which achievements hold now, stamps the first unlock of each, and writes the record
// back when something was stamped.
export function evaluateAchievements(input: AchievementInputs, storage: AchievementStorage, now: Date): AchievementState {
  const conditions = achievementConditions(input);
  const record = readAchievements(storage);
  const unlocked: AchievementState['unlocked'] = {};
  let changed = false;
  for (const def of ACHIEVEMENTS) {
    if (!conditions[def.key]) continue;
    if (!Object.hasOwn(record.unlocked, def.key)) {
      record.unlocked[def.key] = now.toISOString();
      changed = true;
    }
    unlocked[def.key] = { unlocked_at: record.unlocked[def.key]! };
  }
  if (changed) writeAchievements(storage, record);
  const seen = new Set(record.seen);
  return {
    defs: ACHIEVEMENTS,
    unlocked,
    count: Object.keys(unlocked).length,
    newlyUnlocked: ACHIEVEMENTS.filter((def) => unlocked[def.key] && !seen.has(def.key)),
  };
}

// The user dismissed the unlocked achievements: every key with a stored time counts as seen.
export function markAchievementsSeen(storage: AchievementStorage): void {
  const record = readAchievements(storage);
  writeAchievements(storage, { ...record, seen: Object.keys(record.unlocked) });
}
