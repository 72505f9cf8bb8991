import { describe, expect, it } from 'vitest';

import { emptyData } from '../data/document';
import { createStoreProvider, type Backing } from '../data/provider';
import { createGoal, deleteGoal, setPrimaryGoal, updateGoal, type NewGoal } from './goals';

function setup() {
  let saves = 0;
  let failing = false;
  const backing: Backing = {
    load: async () => emptyData(),
    persist: () => {
      if (failing) throw new Error('quota exceeded');
      saves++;
    },
    eraseBacking: async () => undefined,
  };
  let clock = Date.UTC(2026, 2, 4, 10);
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock++) });
  return { provider, goals: provider.goals!, saves: () => saves, failFromNow: () => void (failing = true) };
}

const goal = (name: string, extra: Partial<NewGoal> = {}): NewGoal => ({ name, unit: 'usd', target: 1000, ...extra });
const flags = (list: { name: string; isPrimary: boolean }[]) => list.map((g) => `${g.name}${g.isPrimary ? '*' : ''}`);

describe('the primary goal', () => {
  it('the first goal is primary unless told otherwise; a new primary takes the flag without stamping the others', () => {
    const { goals } = setup();
    const first = goals.create(goal('Trip'));
    expect(first).toMatchObject({ isPrimary: true, type: 'custom', saved: 0, monthly: 0 });
    expect(first.createdAt).toBe(first.updatedAt);
    goals.create(goal('House', { isPrimary: false }));
    goals.create(goal('Car'));
    expect(flags(goals.list())).toEqual(['Trip*', 'House', 'Car']);

    const stampBefore = goals.list()[0]!.updatedAt;
    goals.create(goal('Stack', { unit: 'btc', target: 1, isPrimary: true }));
    expect(flags(goals.list())).toEqual(['Trip', 'House', 'Car', 'Stack*']);
    expect(goals.list()[0]!.updatedAt).toBe(stampBefore);
  });

  it('setPrimary stamps only the goals whose flag changed, and refuses an unknown goal without touching the others', () => {
    const { goals, saves } = setup();
    const a = goals.create(goal('A'));
    const b = goals.create(goal('B'));
    const c = goals.create(goal('C'));
    goals.setPrimary(b.id);
    const [afterA, afterB, afterC] = goals.list();
    expect(flags(goals.list())).toEqual(['A', 'B*', 'C']);
    expect(afterA!.updatedAt > a.createdAt && afterB!.updatedAt > b.createdAt).toBe(true);
    expect(afterC!.updatedAt).toBe(c.createdAt);
    const count = saves();
    goals.setPrimary(b.id);
    expect(saves()).toBe(count);
    expect(() => goals.setPrimary('nope')).toThrow('goal not found');
    expect(flags(goals.list())).toEqual(['A', 'B*', 'C']);
  });

  it('removing the primary of three makes the first remaining one primary; removing the last leaves none', () => {
    const { goals } = setup();
    const a = goals.create(goal('A', { isPrimary: false }));
    goals.create(goal('B', { isPrimary: false }));
    const c = goals.create(goal('C', { isPrimary: true }));
    goals.remove(c.id);
    expect(flags(goals.list())).toEqual(['A*', 'B']);
    goals.remove(a.id);
    expect(flags(goals.list())).toEqual(['B*']);
    goals.remove(goals.list()[0]!.id);
    expect(goals.list()).toEqual([]);
  });
});

describe('what a goal may hold', () => {
  it.each([
    ['a target of 0', { target: 0 }, 'goal target must be a number above 0'],
    ['a negative target', { target: -5 }, 'goal target must be a number above 0'],
    ['a target that is not a number', { target: Number.NaN }, 'goal target must be a number above 0'],
    ['an endless target', { target: Number.POSITIVE_INFINITY }, 'goal target must be a number above 0'],
    ['a target given as text', { target: '100' as unknown as number }, 'goal target must be a number above 0'],
    ['a negative pace', { monthly: -1 }, 'goal amounts must be numbers of 0 or more'],
    ['a saved amount that is not a number', { saved: Number.NaN }, 'goal amounts must be numbers of 0 or more'],
    ['a blank name', { name: '   ' }, 'goal name is empty'],
  ])('refuses %s on create and on update, storing nothing', (_case, fields, error) => {
    const { provider, goals, saves } = setup();
    expect(createGoal(provider, { ...goal('Trip'), ...fields })).toEqual({ error, id: null });
    expect(goals.list()).toEqual([]);
    const { id } = createGoal(provider, goal('Trip'));
    const before = JSON.stringify(goals.list());
    const count = saves();
    expect(updateGoal(provider, id!, fields)).toEqual({ error });
    expect(JSON.stringify(goals.list())).toBe(before);
    expect(saves()).toBe(count);
  });

  it('page-level operations trim the name, report an unknown goal, and never throw', () => {
    const { provider, goals } = setup();
    const { id, error } = createGoal(provider, goal('  Japan trip  ', { saved: 100, monthly: 50 }));
    expect(error).toBeNull();
    expect(goals.list()[0]).toMatchObject({ id, name: 'Japan trip', saved: 100, monthly: 50, unit: 'usd' });
    expect(updateGoal(provider, id!, { name: ' Kyoto ', target: 2500 })).toEqual({ error: null });
    expect(goals.list()[0]).toMatchObject({ name: 'Kyoto', target: 2500, saved: 100 });
    expect(updateGoal(provider, 'nope', { name: 'x' })).toEqual({ error: 'goal not found' });
    expect(setPrimaryGoal(provider, 'nope')).toEqual({ error: 'goal not found' });
    expect(deleteGoal(provider, 'nope')).toEqual({ error: null });
  });

  it('the primary flag cannot be set through an update', () => {
    const { provider, goals } = setup();
    createGoal(provider, goal('A'));
    const { id } = createGoal(provider, goal('B'));
    updateGoal(provider, id!, { isPrimary: true } as never);
    expect(flags(goals.list())).toEqual(['A*', 'B']);
  });

  it('a change whose save fails is taken back whole', () => {
    const { provider, goals, failFromNow } = setup();
    createGoal(provider, goal('A'));
    const { id } = createGoal(provider, goal('B', { isPrimary: false }));
    const before = JSON.stringify(goals.list());
    failFromNow();
    expect(createGoal(provider, goal('C', { isPrimary: true })).error).toBe('quota exceeded');
    expect(setPrimaryGoal(provider, id!).error).toBe('quota exceeded');
    expect(updateGoal(provider, id!, { target: 5 }).error).toBe('quota exceeded');
    expect(deleteGoal(provider, goals.list()[0]!.id).error).toBe('quota exceeded');
    expect(JSON.stringify(goals.list())).toBe(before);
  });
});
