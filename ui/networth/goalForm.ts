// The goal dialog's form as plain data: the fields as typed, what they are prefilled with, what
// is wrong with them, and the goal they stand for. Amounts of a "usd" goal are typed in the
// display currency and held in US dollars; amounts of a "btc" goal are BTC as typed.

import { fiatToUsd, usdToFiat } from '../market/units';
import type { GoalPatch, GoalUnit } from './goals';
import type { GoalView } from './goalView';

export interface GoalForm {
  name: string;
  unit: GoalUnit;
  target: string;
  monthly: string;
  saved: string;
  primary: boolean;
}

export type AmountField = 'target' | 'monthly' | 'saved';

export const TARGET_INVALID = 'The target must be a number above 0.';
export const AMOUNT_INVALID: Record<Exclude<AmountField, 'target'>, string> = {
  monthly: 'The monthly pace must be a number.',
  saved: 'The amount already saved must be a number.',
};

// Typing keeps digits and points only.
export const NOT_AMOUNT = /[^0-9.]/g;

// The amount a field holds: 0 when empty, null when it is not a number.
export function readAmount(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  if (!/^(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

// A stored amount as its field shows it: a US-dollar amount in the display currency rounded to
// cents, a BTC amount as stored; nothing for a missing one.
export function amountText(value: number | null | undefined, unit: GoalUnit): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  if (unit === 'btc') return decimalText(value);
  return decimalText(Math.round(usdToFiat(value) * 100) / 100);
}

function decimalText(value: number): string {
  const text = String(value);
  if (!text.includes('e')) return text;
  return value.toFixed(20).replace(/\.?0+$/, '');
}

export function emptyForm(first: boolean): GoalForm {
  return { name: '', unit: 'usd', target: '', monthly: '', saved: '', primary: first };
}

export function formOf(goal: GoalView): GoalForm {
  return {
    name: goal.name,
    unit: goal.unit,
    target: amountText(goal.target, goal.unit),
    monthly: amountText(goal.monthly, goal.unit),
    saved: amountText(goal.saved, goal.unit),
    primary: goal.is_primary,
  };
}

export type FormErrors = Partial<Record<AmountField, string>>;

// What is wrong with the amounts. The target is judged once something has been typed in it (an
// empty target only keeps the button disabled).
export function formErrors(form: GoalForm): FormErrors {
  const errors: FormErrors = {};
  if (form.target.trim() !== '') {
    const target = readAmount(form.target);
    if (target === null || !(target > 0)) errors.target = TARGET_INVALID;
  }
  for (const field of ['monthly', 'saved'] as const) {
    if (readAmount(form[field]) === null) errors[field] = AMOUNT_INVALID[field];
  }
  return errors;
}

export function canSubmit(form: GoalForm): boolean {
  const target = readAmount(form.target);
  return form.name.trim() !== '' && target !== null && target > 0 && Object.keys(formErrors(form)).length === 0;
}

// The goal the form stands for, in the goal's own unit (US dollars for a "usd" goal), or null
// while the form cannot be submitted. When editing, an amount left as it was prefilled keeps the
// stored value exactly, so opening and saving a goal never moves it by the rounding of the
// display currency.
export function goalOfForm(form: GoalForm, editing?: GoalView): (Required<Pick<GoalPatch, 'name' | 'unit' | 'target' | 'saved' | 'monthly'>>) | null {
  if (!canSubmit(form)) return null;
  const prefilled = editing && editing.unit === form.unit ? formOf(editing) : null;
  const value = (field: AmountField): number => {
    if (prefilled && form[field] === prefilled[field]) return editing![field];
    const typed = readAmount(form[field]) ?? 0;
    return form.unit === 'usd' ? fiatToUsd(typed) : typed;
  };
  return { name: form.name.trim(), unit: form.unit, target: value('target'), saved: value('saved'), monthly: value('monthly') };
}
