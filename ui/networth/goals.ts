// The goals collection: what the user saves towards. The record, its store operations (with the
// one-primary rule), and the page-level operations that never throw.

import type { StoreDocument } from '../data/document';
import { errorText } from '../data/host';
import { uuidv7 } from '../data/ids';
import { registerCollection, type ProviderCore, type StoreProvider } from '../data/provider';
import type { Result } from '../data/result';

// "btc": amounts in BTC; "usd": amounts in US dollars.
export type GoalUnit = 'btc' | 'usd';

// The kind chosen in the first-run flow; goals made in the goal dialog are "custom". It changes
// no figure.
export type GoalType = 'btc' | 'vacation' | 'home' | 'fi' | 'custom';

export interface Goal {
  id: string;
  name: string;
  unit: GoalUnit;
  type: string;
  // In the goal's unit: the target above 0, the amount saved and the monthly pace 0 or more.
  target: number;
  saved: number;
  monthly: number;
  // True for at most one goal.
  isPrimary: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface NewGoal {
  name: string;
  unit: GoalUnit;
  type?: string;
  target: number;
  saved?: number;
  monthly?: number;
  // Left out: the goal is primary when it is the first one.
  isPrimary?: boolean;
}

// The primary flag changes only through setPrimary, so that one goal at most carries it.
export type GoalPatch = Partial<Pick<Goal, 'name' | 'unit' | 'type' | 'target' | 'saved' | 'monthly'>>;

export interface GoalOps {
  list(): Goal[];
  create(fields: NewGoal): Goal;
  update(id: string, patch: GoalPatch): Goal;
  setPrimary(id: string): void;
  remove(id: string): void;
}

declare module '../data/provider' {
  interface CollectionOps {
    goals: GoalOps;
  }
}

export const GOAL_NOT_FOUND = 'goal not found';

function records(doc: StoreDocument): Goal[] {
  return doc.goals as unknown as Goal[];
}

// What a stored goal must hold, whoever makes or changes it: the dialog, the first-run flow, a
// caller passing numbers it never checked. Throws the reason; nothing is stored then.
function check(goal: Pick<Goal, 'name' | 'unit' | 'target' | 'saved' | 'monthly'>): void {
  if (typeof goal.name !== 'string' || goal.name.trim() === '') throw new Error('goal name is empty');
  if (goal.unit !== 'btc' && goal.unit !== 'usd') throw new Error('goal unit must be "btc" or "usd"');
  if (typeof goal.target !== 'number' || !Number.isFinite(goal.target) || goal.target <= 0) {
    throw new Error('goal target must be a number above 0');
  }
  for (const amount of [goal.saved, goal.monthly]) {
    if (typeof amount !== 'number' || !Number.isFinite(amount) || amount < 0) {
      throw new Error('goal amounts must be numbers of 0 or more');
    }
  }
}

// A change whose save fails (a full local storage) is taken back, so that a failed operation
// leaves the document as it was.
function commitOrUndo(core: ProviderCore, undo: () => void): void {
  try {
    core.commit();
  } catch (error) {
    undo();
    throw error;
  }
}

// Copies of the records, to put them back as they were.
// Changes replace records rather than change them in place, so putting the list back undoes
// them, and an unchanged record stays the same object for whoever kept it.
function remember(list: Goal[]): () => void {
  const before = list.slice();
  return () => void list.splice(0, list.length, ...before);
}

export function goalOps(core: ProviderCore): GoalOps {
  const stamp = () => core.now().toISOString();
  const all = () => records(core.doc);

  return {
    list: () => [...all()],

    create(fields) {
      const list = all();
      const at = stamp();
      const isPrimary = fields.isPrimary ?? list.length === 0;
      const record: Goal = {
        id: uuidv7(core.now().getTime()),
        name: fields.name,
        unit: fields.unit,
        type: fields.type ?? 'custom',
        target: fields.target,
        saved: fields.saved ?? 0,
        monthly: fields.monthly ?? 0,
        isPrimary,
        createdAt: at,
        updatedAt: at,
      };
      check(record);
      const undo = remember(list);
      // The others lose the flag without being stamped: nothing of theirs was edited.
      if (isPrimary) {
        for (let i = 0; i < list.length; i++) if (list[i]!.isPrimary) list[i] = { ...list[i]!, isPrimary: false };
      }
      list.push(record);
      commitOrUndo(core, undo);
      return record;
    },

    update(id, patch) {
      const list = all();
      const index = list.findIndex((g) => g.id === id);
      const record = list[index];
      if (!record) throw new Error(GOAL_NOT_FOUND);
      const fields: GoalPatch = {};
      for (const key of ['name', 'unit', 'type', 'target', 'saved', 'monthly'] as const) {
        if (patch[key] !== undefined) (fields as Record<string, unknown>)[key] = patch[key];
      }
      check({ ...record, ...fields });
      const undo = remember(list);
      const updated: Goal = { ...record, ...fields, updatedAt: stamp() };
      list[index] = updated;
      commitOrUndo(core, undo);
      return updated;
    },

    setPrimary(id) {
      const list = all();
      if (!list.some((g) => g.id === id)) throw new Error(GOAL_NOT_FOUND);
      const undo = remember(list);
      const at = stamp();
      let changed = false;
      list.forEach((goal, i) => {
        const primary = goal.id === id;
        if (goal.isPrimary === primary) return;
        list[i] = { ...goal, isPrimary: primary, updatedAt: at };
        changed = true;
      });
      if (changed) commitOrUndo(core, undo);
    },

    remove(id) {
      const list = all();
      const index = list.findIndex((g) => g.id === id);
      if (index < 0) return;
      const undo = remember(list);
      list.splice(index, 1);
      const first = list[0];
      if (first && !list.some((g) => g.isPrimary === true)) list[0] = { ...first, isPrimary: true, updatedAt: stamp() };
      commitOrUndo(core, undo);
    },
  };
}

registerCollection('goals', goalOps);

// ---- Page-level operations: they never throw; `error` is null or the failure's text.

export type { Result } from '../data/result';

function ops(provider: StoreProvider): GoalOps {
  if (!provider.goals) throw new Error('goals are not available');
  return provider.goals;
}

export function createGoal(provider: StoreProvider, fields: NewGoal): Result & { id: string | null } {
  try {
    const record = ops(provider).create({ ...fields, name: fields.name.trim() });
    return { error: null, id: record.id };
  } catch (error) {
    return { error: errorText(error), id: null };
  }
}

export function updateGoal(provider: StoreProvider, id: string, patch: GoalPatch): Result {
  try {
    ops(provider).update(id, patch.name === undefined ? patch : { ...patch, name: patch.name.trim() });
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function setPrimaryGoal(provider: StoreProvider, id: string): Result {
  try {
    ops(provider).setPrimary(id);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function deleteGoal(provider: StoreProvider, id: string): Result {
  try {
    ops(provider).remove(id);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}
