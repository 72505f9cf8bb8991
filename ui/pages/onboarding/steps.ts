// The steps of the first-run flow, in order, with what the top bar offers on each, and the
// timing of the "building" moment.

export type StepKey =
  | 'intro'
  | 'name'
  | 'currency'
  | 'denom'
  | 'goal'
  | 'notifs'
  | 'building'
  | 'wallet'
  | 'accounts'
  | 'reveal'
  | 'done';

export interface StepInfo {
  key: StepKey;
  // Whether the step shows the top bar (Back, progress, Skip).
  topBar: boolean;
  // Whether the step is one of the five progress segments.
  counts: boolean;
  skip: boolean;
  back: boolean;
}

const step = (key: StepKey, topBar: boolean, counts: boolean, skip: boolean, back: boolean): StepInfo => ({
  key,
  topBar,
  counts,
  skip,
  back,
});

export const ONBOARDING_STEPS: readonly StepInfo[] = [
  step('intro', false, false, false, false),
  step('name', true, true, false, true),
  step('currency', true, true, false, true),
  step('denom', true, true, false, true),
  step('goal', true, true, true, true),
  step('notifs', true, true, false, true),
  step('building', false, false, false, false),
  step('wallet', true, false, true, false),
  step('accounts', true, false, true, true),
  step('reveal', true, false, false, true),
  step('done', false, false, false, false),
];

export const LAST_STEP = ONBOARDING_STEPS.length - 1;

export function stepAt(index: number): StepInfo {
  return ONBOARDING_STEPS[Math.max(0, Math.min(LAST_STEP, index))]!;
}

// A step index read back from storage: a whole number within the list, else the start.
export function validStepIndex(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 && value <= LAST_STEP ? value : 0;
}

export const PROGRESS_SEGMENTS = ONBOARDING_STEPS.filter((s) => s.counts).length;

// Which progress segment a step is (0 to 4), or null for a step outside the progress bar.
export function progressSegment(index: number): number | null {
  if (!stepAt(index).counts) return null;
  return ONBOARDING_STEPS.slice(0, index).filter((s) => s.counts).length;
}

export function canGoBack(index: number): boolean {
  return index > 0 && stepAt(index).back;
}

// ---- The building moment: chips light up one after another, then the flow moves on.

export const MAX_CHIPS = 4;

export function chipLightsAt(n: number): number {
  return 520 + 950 * n;
}

export function buildingDuration(chips: number): number {
  return Math.max(3600, 900 + 950 * chips + 1400);
}
