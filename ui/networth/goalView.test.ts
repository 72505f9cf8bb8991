import { afterEach, describe, expect, it } from 'vitest';

import type { StoredRecord } from '../data/document';
import { FALLBACK_FX } from '../market/currencies';
import { setActiveCurrency } from '../market/units';
import {
  buildGoalsData,
  delayDays,
  goalProgress,
  monthlyLabel,
  monthlyPaceUsd,
  paceLabel,
  savedLine,
  targetLine,
  toGoalView,
} from './goalView';
import { amountText, canSubmit, emptyForm, formErrors, formOf, goalOfForm, readAmount, type GoalForm } from './goalForm';

const P = 100_000;
// Until the first quote, the euro stands at its fallback rate.
const EUR = FALLBACK_FX.EUR;
const record = (fields: StoredRecord): StoredRecord => ({ id: 'g', name: 'Goal', type: 'custom', isPrimary: false, updatedAt: 't', ...fields });

afterEach(() => setActiveCurrency('USD'));

describe('goal views', () => {
  it('fills both unit families at the price; a usd goal reads 0 BTC without a price', () => {
    const btc = toGoalView(record({ unit: 'btc', target: 1, saved: 0.25, monthly: 0.01 }), P);
    expect(btc).toMatchObject({ kind: 'btc', targetBtc: 1, savedBtc: 0.25, targetUsd: 100_000, savedUsd: 25_000, monthlyUsd: 1000 });
    const usd = toGoalView(record({ unit: 'usd', target: 5000, saved: 1000, monthly: 500 }), P);
    expect(usd).toMatchObject({ kind: 'fiat', targetUsd: 5000, targetBtc: 0.05, savedBtc: 0.01, monthlyBtc: 0.005 });
    expect(toGoalView(record({ unit: 'usd', target: 5000 }), 0)).toMatchObject({ targetBtc: 0, savedBtc: 0, saved: 0, monthly: 0 });
  });

  it('the primary is the flagged goal, else the first, else none', () => {
    const a = record({ id: 'a', unit: 'usd', target: 1 });
    const b = record({ id: 'b', unit: 'usd', target: 1, isPrimary: true });
    expect(buildGoalsData([a, b], P).primary?.id).toBe('b');
    expect(buildGoalsData([a, { ...b, isPrimary: false }], P).primary?.id).toBe('a');
    expect(buildGoalsData([], P)).toMatchObject({ primary: null, hasAny: false });
  });

  it('a view is rebuilt when its record, the price, or its primary flag alone changes', () => {
    const a = record({ id: 'a', unit: 'btc', target: 1, isPrimary: true });
    const first = buildGoalsData([a], P).goals[0]!;
    expect(buildGoalsData([a], P).goals[0]).toBe(first);
    expect(buildGoalsData([a], 2 * P).goals[0]!.targetUsd).toBe(200_000);
    a.isPrimary = false;
    expect(buildGoalsData([a], 2 * P).goals[0]!.is_primary).toBe(false);
  });
});

describe('progress and pace', () => {
  const view = (fields: StoredRecord) => toGoalView(record(fields), P);

  it.each([
    ['saved 150 of 100', { unit: 'usd', target: 100, saved: 150 }, 150, 100, 'Set a monthly pace'],
    ['1 BTC, 0.25 saved, 0.01 a month', { unit: 'btc', target: 1, saved: 0.25, monthly: 0.01 }, 25, 25, '6.3 years away'],
    ['a fiat goal months away', { unit: 'usd', target: 5000, saved: 2000, monthly: 400 }, 40, 40, '7.5 months away'],
    ['no pace', { unit: 'usd', target: 5000, saved: 2000, monthly: 0 }, 40, 40, 'Set a monthly pace'],
    ['a stored target of 0', { unit: 'usd', target: 0, saved: 10, monthly: 5 }, 0, 0, 'Set a monthly pace'],
    ['a stored target that is not a number', { unit: 'btc', target: 'lots', saved: 1, monthly: 1 }, 0, 0, 'Set a monthly pace'],
    ['a negative saved amount from an old file', { unit: 'usd', target: 100, saved: -50 }, -50, 0, 'Set a monthly pace'],
  ])('%s', (_case, fields, percent, bar, pace) => {
    const progress = goalProgress(view(fields));
    expect([progress.percent, progress.bar, progress.paceLabel]).toEqual([percent, bar, pace]);
    for (const n of [progress.fraction, progress.percent, progress.bar]) expect(Number.isFinite(n)).toBe(true);
  });

  it('the pace label turns to years at exactly 18 months', () => {
    expect(paceLabel(17.94)).toBe('17.9 months away');
    expect(paceLabel(18)).toBe('1.5 years away');
    expect([paceLabel(0), paceLabel(-3), paceLabel(Number.POSITIVE_INFINITY), paceLabel(null)]).toEqual(Array(4).fill('Set a monthly pace'));
  });

  it('the delay is the wasteful spending over a day of the pace, 0 without a pace', () => {
    expect(delayDays(300, 900)).toBe(10);
    expect(delayDays(300, 0)).toBe(0);
    expect(delayDays(0, 900)).toBe(0);
    const btcGoal = view({ unit: 'btc', target: 1, monthly: 0.01 });
    expect(monthlyPaceUsd(btcGoal, P)).toBe(1000);
    expect(delayDays(100, monthlyPaceUsd(btcGoal, P))).toBe(3);
  });
});

describe('card texts', () => {
  it('fiat and bitcoin goals, in the display currency', () => {
    const fiat = toGoalView(record({ unit: 'usd', target: 5000, saved: 1200, monthly: 400 }), P);
    expect([targetLine(fiat, P), savedLine(fiat), monthlyLabel(fiat)]).toEqual(['$5,000 · 0.0500 BTC', ['$1,200', 'of $5,000'], '$400/mo']);
    const btc = toGoalView(record({ unit: 'btc', target: 1, saved: 0.25, monthly: 0.0000001 }), P);
    expect([targetLine(btc, P), savedLine(btc), monthlyLabel(btc)]).toEqual([
      '1 BTC · $100,000',
      ['0.2500 BTC', 'of 1 BTC'],
      '0.0000001 BTC/mo',
    ]);
  });
});

describe('the goal form', () => {
  const form = (fields: Partial<GoalForm>): GoalForm => ({ ...emptyForm(false), name: 'Trip', ...fields });

  it('reads amounts: empty is 0, anything but a plain decimal is not a number', () => {
    expect([readAmount(''), readAmount('12.5'), readAmount('.5'), readAmount('3.')]).toEqual([0, 12.5, 0.5, 3]);
    expect([readAmount('1.2.3'), readAmount('.'), readAmount('1e5'), readAmount('9'.repeat(400))]).toEqual([null, null, null, null]);
  });

  it('refuses a target of 0 or one that is not a number with a clear message, and pace or saved that is not a number', () => {
    expect(formErrors(form({ target: '' }))).toEqual({});
    expect(canSubmit(form({ target: '' }))).toBe(false);
    for (const target of ['0', '0.00', '.', '1.2.3']) {
      expect(formErrors(form({ target }))).toEqual({ target: 'The target must be a number above 0.' });
      expect(canSubmit(form({ target }))).toBe(false);
      expect(goalOfForm(form({ target }))).toBeNull();
    }
    expect(formErrors(form({ target: '10', monthly: '1..', saved: '2.2.' }))).toEqual({
      monthly: 'The monthly pace must be a number.',
      saved: 'The amount already saved must be a number.',
    });
    expect(canSubmit(form({ target: '10', name: '  ' }))).toBe(false);
    expect(canSubmit(form({ target: '10' }))).toBe(true);
  });

  it('converts typed currency amounts to dollars once; BTC amounts stay as typed', () => {
    setActiveCurrency('EUR');
    const eur = goalOfForm(form({ target: '900', monthly: '90', saved: '' }))!;
    expect(eur.target).toBeCloseTo(900 / EUR, 9);
    expect(eur).toMatchObject({ saved: 0, unit: 'usd', name: 'Trip' });
    expect(goalOfForm(form({ unit: 'btc', target: '0.5', monthly: '0.01' }))).toMatchObject({ target: 0.5, monthly: 0.01, saved: 0 });
  });

  it('editing: prefill in the display currency rounded to cents; unchanged amounts keep their stored dollars exactly', () => {
    setActiveCurrency('EUR');
    const stored = toGoalView(record({ unit: 'usd', target: 1234.567, saved: 10.01, monthly: 99.999 }), P);
    const prefilled = formOf(stored);
    expect(prefilled).toMatchObject({ target: String(Math.round(1234.567 * EUR * 100) / 100), unit: 'usd' });
    expect(goalOfForm(prefilled, stored)).toMatchObject({ target: 1234.567, saved: 10.01, monthly: 99.999 });
    const changed = goalOfForm({ ...prefilled, target: '2000' }, stored)!;
    expect(changed.target).toBeCloseTo(2000 / EUR, 9);
    expect(changed.saved).toBe(10.01);
    // A switched unit takes the typed numbers as they stand, unconverted.
    expect(goalOfForm({ ...prefilled, unit: 'btc' }, stored)!.target).toBe(Number(prefilled.target));
    const btc = toGoalView(record({ unit: 'btc', target: 0.00000001, saved: 0 }), P);
    expect(amountText(btc.target, 'btc')).toBe('0.00000001');
    expect(amountText(undefined, 'usd')).toBe('');
  });
});
