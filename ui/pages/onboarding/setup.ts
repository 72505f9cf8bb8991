// Storing what the first-run flow found out: the settings (name, unit, currency, the answers
// themselves, and that the flow has been done) and the first goal, which takes the place of the
// primary goal's fields so that saving twice never makes a second goal.

import type { Settings } from '../../data/document';
import { errorText } from '../../data/host';
import type { StoreProvider } from '../../data/provider';
import { isCurrencyCode } from '../../market/currencies';
import type { Goal, GoalType } from '../../networth/goals';
import type { StoredAnswers } from './answers';

const finite = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value)) ? Number(value) : null;

// Writes the setup as one change (one save): the settings, then the goal when it has a name and
// a target above 0. Null when it was stored, else the error's text (and nothing is changed).
export function saveOnboarding(provider: StoreProvider, answers: StoredAnswers): string | null {
  try {
    provider.batch(() => {
      const fields: Partial<Settings> = {
        displayName: (answers.name ?? '').trim(),
        wastefulName: 'Wasteful',
        onboardingCompleted: true,
        onboardingAnswers: JSON.parse(JSON.stringify(answers)) as Record<string, unknown>,
      };
      if (answers.denom) {
        fields.defaultUnit = answers.denom === 'usd' ? 'usd' : 'btc';
        fields.denomination = answers.denom === 'btc' ? 'btc' : 'sats';
      }
      if (isCurrencyCode(answers.currency)) fields.preferredCurrency = answers.currency;
      provider.settings.patch(fields);

      const goal = answers.goal;
      const name = (goal.name ?? '').trim();
      const target = finite(goal.target);
      if (name === '' || target === null || target <= 0) return;
      const goals = provider.goals;
      if (!goals) throw new Error('goals are not available');
      const record = {
        name,
        unit: goal.unit === 'btc' ? ('btc' as const) : ('usd' as const),
        type: (goal.type ?? 'custom') as GoalType,
        target,
        monthly: finite(goal.monthly) ?? 0,
      };
      const primary = goals.list().find((g: Goal) => g.isPrimary === true);
      if (primary) goals.update(primary.id, record);
      else goals.create({ ...record, isPrimary: true });
    });
    return null;
  } catch (error) {
    return errorText(error);
  }
}

export type SaveOutcome = 'idle' | 'saving' | 'saved' | 'failed';

export interface SetupSaver {
  readonly outcome: SaveOutcome;
  // Saves unless a save already ran in this run (`force`: saves again whatever happened
  // before). A save asked for while one runs gets that save's outcome. True when stored.
  save(force?: boolean): Promise<boolean>;
}

// One save at a time, its outcome remembered. A failure is logged, never thrown.
export function createSetupSaver(run: () => string | null | Promise<string | null>, onOutcome?: (outcome: SaveOutcome) => void): SetupSaver {
  let outcome: SaveOutcome = 'idle';
  let running: Promise<boolean> | null = null;
  const set = (next: SaveOutcome) => {
    outcome = next;
    onOutcome?.(next);
  };
  return {
    get outcome() {
      return outcome;
    },
    save(force = false) {
      if (running) return running;
      if (!force && (outcome === 'saved' || outcome === 'failed')) return Promise.resolve(outcome === 'saved');
      set('saving');
      running = (async () => {
        try {
          const error = await run();
          if (error !== null) {
            console.error('[onboarding] persist failed:', error);
            set('failed');
            return false;
          }
          set('saved');
          return true;
        } catch (error) {
          console.error('[onboarding] persist threw:', errorText(error));
          set('failed');
          return false;
        } finally {
          running = null;
        }
      })();
      return running;
    },
  };
}
