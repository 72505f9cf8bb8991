// The answers of the first-run flow: their shape and first values, the rules of the name, goal
// and amount fields, the unfinished run kept in local storage for 48 hours, and the form in
// which the answers are stored in the settings (amounts converted to US dollars or BTC).

import { keepAmount } from '../../kit/AmountInput';
import { isCurrencyCode } from '../../market/currencies';
import type { GoalType, GoalUnit } from '../../networth/goals';

export type DenomAnswer = 'usd' | 'btc' | 'sats' | '';

export interface GoalAnswer {
  type?: GoalType;
  unit?: GoalUnit;
  name?: string;
  // As typed: in the display currency, or in BTC for a bitcoin goal's target.
  target?: string;
  monthly?: string;
}

export interface NotifWishes {
  weekly: boolean;
  wasteful: boolean;
  milestone: boolean;
  balance: boolean;
  // As typed, in the display currency.
  wastefulThreshold: string;
}

export interface OnboardingAnswers {
  name: string;
  currency: string;
  denom: DenomAnswer;
  goal: GoalAnswer;
  notifs: NotifWishes;
  walletConnected: boolean;
  walletBtc: number;
  walletManual: boolean;
}

export function initialAnswers(): OnboardingAnswers {
  return {
    name: '',
    currency: '',
    denom: '',
    goal: {},
    notifs: { weekly: true, wasteful: true, milestone: true, balance: true, wastefulThreshold: '100' },
    walletConnected: false,
    walletBtc: 0,
    walletManual: false,
  };
}

// ---- Name

export const NAME_MAX_LENGTH = 24;
export const NAME_HINT = 'Letters, spaces, hyphens, apostrophes only.';

const NAME_SHAPE = /^[A-Za-z][A-Za-z'\-\s]*$/;

// The trimmed text starts with a letter and holds only letters, apostrophes, hyphens and blanks.
export function isValidName(text: string): boolean {
  return NAME_SHAPE.test(text.trim());
}

// The hint under the field: shown once something is typed that is not a valid name (blanks
// only included).
export function nameHint(text: string): string | null {
  return text !== '' && !isValidName(text) ? NAME_HINT : null;
}

// ---- Currency: the wasteful alert's default limit, 100 US dollars in the chosen currency.

export function defaultWastefulThreshold(amountIn100Usd: number): string {
  const step = amountIn100Usd >= 1000 ? 500 : amountIn100Usd >= 100 ? 50 : 1;
  return String(Math.round(amountIn100Usd / step) * step);
}

// ---- Amount fields

export { keepAmount };

// The number an amount text stands for; 0 when it is not a number.
export function amountOf(text: string | undefined): number {
  const value = Number((text ?? '').trim());
  return text !== undefined && text.trim() !== '' && Number.isFinite(value) ? value : 0;
}

// ---- Goal

export interface GoalChoice {
  type: GoalType;
  title: string;
  subtitle: string;
  unit: GoalUnit;
  name: string;
  placeholder: string;
}

export const GOAL_CHOICES: readonly GoalChoice[] = [
  { type: 'btc', title: 'Stack a Bitcoin target', subtitle: 'Reach a specific BTC amount', unit: 'btc', name: 'Bitcoin target', placeholder: '0.50' },
  { type: 'vacation', title: 'Vacation or travel', subtitle: 'Save for a trip that matters', unit: 'usd', name: 'Vacation', placeholder: '5000' },
  { type: 'home', title: 'Home down payment', subtitle: 'Working toward owning property', unit: 'usd', name: 'Home down payment', placeholder: '60000' },
  { type: 'fi', title: 'Financial independence', subtitle: 'The long game — time and money freedom', unit: 'usd', name: 'Financial independence', placeholder: '750000' },
  { type: 'custom', title: 'Something else', subtitle: "I'll define my own goal", unit: 'usd', name: 'My goal', placeholder: '1000' },
];

// Choosing a kind starts it afresh with its default name; choosing the chosen one again clears it.
export function chooseGoal(current: GoalAnswer, type: GoalType): GoalAnswer {
  if (current.type === type) return {};
  const choice = GOAL_CHOICES.find((c) => c.type === type)!;
  return { type, unit: choice.unit, name: choice.name, target: '', monthly: '' };
}

// A goal worth saving: a name and a target above 0.
export function goalIsSet(goal: GoalAnswer): boolean {
  return (goal.name ?? '').trim() !== '' && amountOf(goal.target) > 0;
}

// ---- The unfinished run in local storage

export const RUN_KEY = 'pellory.web.onboarding.v3';
export const RUN_TS_KEY = `${RUN_KEY}.ts`;
export const RUN_INDEX_KEY = `${RUN_KEY}.idx`;
export const RUN_MAX_AGE_MS = 172_800_000;

export type RunStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// The web view's local storage, or null where there is none (or it refuses access).
export function runStorage(): RunStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// Stored answers over the first values, each field only when it has the right kind.
function readAnswers(text: string | null): OnboardingAnswers {
  const answers = initialAnswers();
  let stored: unknown;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  if (!isObject(stored)) return answers;
  if (typeof stored.name === 'string') answers.name = stored.name;
  if (typeof stored.currency === 'string') answers.currency = stored.currency;
  if (stored.denom === 'usd' || stored.denom === 'btc' || stored.denom === 'sats') answers.denom = stored.denom;
  if (isObject(stored.goal) && GOAL_CHOICES.some((c) => c.type === (stored.goal as GoalAnswer).type)) {
    const goal = stored.goal;
    answers.goal = {
      type: goal.type as GoalType,
      unit: goal.unit === 'btc' ? 'btc' : 'usd',
      name: typeof goal.name === 'string' ? goal.name : '',
      target: typeof goal.target === 'string' ? keepAmount(goal.target) : '',
      monthly: typeof goal.monthly === 'string' ? keepAmount(goal.monthly) : '',
    };
  }
  if (isObject(stored.notifs)) {
    for (const key of ['weekly', 'wasteful', 'milestone', 'balance'] as const) {
      if (typeof stored.notifs[key] === 'boolean') answers.notifs[key] = stored.notifs[key];
    }
    if (typeof stored.notifs.wastefulThreshold === 'string') answers.notifs.wastefulThreshold = keepAmount(stored.notifs.wastefulThreshold);
  }
  if (typeof stored.walletConnected === 'boolean') answers.walletConnected = stored.walletConnected;
  if (typeof stored.walletBtc === 'number' && Number.isFinite(stored.walletBtc)) answers.walletBtc = stored.walletBtc;
  if (typeof stored.walletManual === 'boolean') answers.walletManual = stored.walletManual;
  return answers;
}

export interface SavedRun {
  answers: OnboardingAnswers;
  // The step to start at: the saved one, or 0.
  index: number;
}

// The run kept from an earlier start, unless its answers were last written more than 48 hours
// ago (then all of it is forgotten). Nothing stored: the first values at step 0.
export function loadRun(storage: RunStorage | null, nowMs: number, validIndex: (value: unknown) => number): SavedRun {
  if (!storage) return { answers: initialAnswers(), index: 0 };
  try {
    const ts = storage.getItem(RUN_TS_KEY);
    // A time that cannot be read counts as too old.
    if (ts !== null && !(nowMs - Number(ts) <= RUN_MAX_AGE_MS)) clearRun(storage);
    const index = storage.getItem(RUN_INDEX_KEY);
    return { answers: readAnswers(storage.getItem(RUN_KEY)), index: validIndex(index === null ? null : Number(index)) };
  } catch {
    return { answers: initialAnswers(), index: 0 };
  }
}

// A storage that refuses a write (full, or switched off) costs only the resume.
function tryStore(work: () => void): void {
  try {
    work();
  } catch (error) {
    console.error('[onboarding] could not remember the run:', error instanceof Error ? error.message : String(error));
  }
}

export function writeAnswers(storage: RunStorage | null, answers: OnboardingAnswers, nowMs: number): void {
  if (!storage) return;
  tryStore(() => {
    storage.setItem(RUN_KEY, JSON.stringify(answers));
    storage.setItem(RUN_TS_KEY, String(nowMs));
  });
}

export function writeStepIndex(storage: RunStorage | null, index: number): void {
  if (!storage) return;
  tryStore(() => storage.setItem(RUN_INDEX_KEY, String(index)));
}

export function clearRun(storage: RunStorage | null): void {
  if (!storage) return;
  tryStore(() => {
    for (const key of [RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY]) storage.removeItem(key);
  });
}

// An erase begins everything again: an unfinished first run (its name, currency, goal, wallet)
// goes with the data, or the next first run would resume with what was erased.
export function forgetUnfinishedRun(): void {
  clearRun(runStorage());
}

// ---- The answers as they are stored

export interface StoredGoal {
  type?: GoalType;
  unit?: GoalUnit;
  name?: string;
  // Numbers once the goal has a target: US dollars for a currency goal, BTC for a bitcoin
  // goal. A goal without a target keeps its texts.
  target?: number | string;
  monthly?: number | string;
}

export interface StoredAnswers extends Omit<OnboardingAnswers, 'currency' | 'goal' | 'notifs'> {
  // Left out unless it is one of the supported currencies.
  currency?: string;
  goal: StoredGoal;
  notifs: Omit<NotifWishes, 'wastefulThreshold'> & { wastefulThreshold: number };
}

export interface Rates {
  // An amount in the display currency, in US dollars.
  fiatToUsd(amount: number): number;
  // The live price of one bitcoin in US dollars.
  btcPriceUsd: number;
}

// The answers converted for storing: the display-currency amounts in US dollars, a bitcoin
// goal's monthly amount in BTC at today's price.
export function storedAnswers(answers: OnboardingAnswers, rates: Rates): StoredAnswers {
  const { currency, goal, notifs, ...rest } = answers;
  const stored: StoredAnswers = {
    ...rest,
    name: answers.name.trim(),
    goal: { ...goal },
    notifs: { ...notifs, wastefulThreshold: rates.fiatToUsd(amountOf(notifs.wastefulThreshold)) },
  };
  if (isCurrencyCode(currency)) stored.currency = currency;
  const target = amountOf(goal.target);
  if (target > 0) {
    const monthly = amountOf(goal.monthly);
    if (goal.unit === 'btc') {
      stored.goal.target = target;
      stored.goal.monthly = rates.btcPriceUsd > 0 ? rates.fiatToUsd(monthly) / rates.btcPriceUsd : 0;
    } else {
      stored.goal.target = rates.fiatToUsd(target);
      stored.goal.monthly = rates.fiatToUsd(monthly);
    }
  }
  return stored;
}
