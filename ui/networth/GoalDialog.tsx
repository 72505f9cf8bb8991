// The goal dialog: a new goal (the frame's modal "addgoal") or an existing one to edit (held by
// the Goals page). A bitcoin goal counts in BTC; a savings goal is typed in the display currency
// and kept in US dollars.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { DIALOGS, type DialogProps } from '../context/registries';
import { SaveButton } from '../kit/Button';
import { Field, SaveError, TextInput } from '../kit/Field';
import { Modal, ModalHead } from '../kit/Modal';
import { Switch } from '../kit/Switch';
import { SAVED_CLOSE_MS, useSaveFlow } from '../kit/save';
import { FiatInput } from '../market/FiatInput';
import { fmtFiat, satsHintText } from '../market/format';
import { getBtcPrice } from '../market/prices';
import { canSubmit, emptyForm, formErrors, formOf, goalOfForm, NOT_AMOUNT, readAmount, TARGET_INVALID, type AmountField, type GoalForm } from './goalForm';
import { createGoal, setPrimaryGoal, updateGoal, type GoalUnit } from './goals';
import type { GoalView } from './goalView';
import './goals.css';

export const GOAL_SAVE_FAILED = "Couldn't save — try again.";
export const NAME_MISSING = 'Name your goal to save it.';

const TYPES: { unit: GoalUnit; title: string; text: string }[] = [
  { unit: 'btc', title: 'Bitcoin goal', text: 'Stack an amount' },
  { unit: 'usd', title: 'Savings goal', text: 'Save for something' },
];

const PLACEHOLDERS: Record<GoalUnit, Record<'name' | 'target' | 'monthly', string>> = {
  btc: { name: 'e.g. Stack 1 BTC', target: '1.0', monthly: '0.01' },
  usd: { name: 'e.g. Japan trip', target: '5,000', monthly: '400' },
};

export interface GoalDialogProps {
  onClose(): void;
  // Run after a successful save, before the dialog closes itself.
  onSaved(): void;
  // The goal being edited; absent when creating.
  goal?: GoalView;
  // When creating: whether this will be the first goal (the primary switch starts on).
  first?: boolean;
  closeDelayMs?: number;
}

// Mounted afresh on every opening, so the form always starts from the goal or empty.
export function GoalDialog({ onClose, onSaved, goal, first = false, closeDelayMs = SAVED_CLOSE_MS }: GoalDialogProps): JSX.Element {
  const page = usePage();
  const [form, setForm] = useState<GoalForm>(() => (goal ? formOf(goal) : emptyForm(first)));
  const [tried, setTried] = useState(false);
  const save = useSaveFlow(onClose, closeDelayMs, page.provider.whenSaved);
  const editing = goal !== undefined;
  const wasPrimary = goal?.is_primary === true;
  const busy = save.busy;

  const set = (fields: Partial<GoalForm>) => {
    setForm((f) => ({ ...f, ...fields }));
    if (save.state === 'error') save.reset();
  };
  const errors = formErrors(form);
  const ready = canSubmit(form);
  const nameMissing = tried && form.name.trim() === '';
  const targetMissing = tried && form.target.trim() === '';

  const submit = () => {
    if (busy) return;
    const fields = goalOfForm(form, goal);
    if (!ready || !fields) {
      setTried(true);
      return;
    }
    return save.run(() => {
      if (goal) {
        const updated = updateGoal(page.provider, goal.id, fields);
        if (updated.error !== null) throw new Error(updated.error);
        if (form.primary && !wasPrimary) {
          const primary = setPrimaryGoal(page.provider, goal.id);
          if (primary.error !== null) throw new Error(primary.error);
        }
      } else {
        const created = createGoal(page.provider, { ...fields, isPrimary: form.primary });
        if (created.error !== null) throw new Error(created.error);
      }
      onSaved();
    }, 'Goal');
  };

  const amountField = (field: AmountField, label: string, soft?: string) => {
    const id = `goal-${field}`;
    const value = readAmount(form[field]) ?? 0;
    const error = field === 'target' && targetMissing ? TARGET_INVALID : errors[field];
    return (
      <Field label={label} soft={soft} for={id} error={error} hint={value > 0 ? approx(form.unit, value, page.denom) : undefined}>
        {form.unit === 'usd' ? (
          <FiatInput
            id={id}
            value={form[field]}
            onValue={(text) => set({ [field]: text })}
            placeholder={field === 'saved' ? '0' : PLACEHOLDERS.usd[field]}
            disabled={busy}
          />
        ) : (
          <label class="fiat-input goal-btc-input">
            <input
              id={id}
              type="text"
              inputMode="decimal"
              autoComplete="off"
              value={form[field]}
              placeholder={field === 'saved' ? '0' : PLACEHOLDERS.btc[field]}
              disabled={busy}
              aria-invalid={Boolean(error) || undefined}
              onInput={(event) => {
                const input = event.currentTarget;
                const kept = input.value.replace(NOT_AMOUNT, '');
                if (kept !== input.value) input.value = kept;
                set({ [field]: kept });
              }}
            />
            <span class="fiat-input-symbol">BTC</span>
          </label>
        )}
      </Field>
    );
  };

  const title = editing ? 'Edit goal' : 'Set a goal';
  return (
    <Modal onClose={onClose} label={title} width={480} class="goal-dialog">
      <ModalHead
        title={title}
        subtitle="Give your money a destination. Pellory shows the pace — and how spending nudges the date."
        onClose={onClose}
      />

      <Field label="GOAL TYPE">
        <div class="goal-types" role="radiogroup" aria-label="Goal type">
          {TYPES.map((type) => (
            <button
              key={type.unit}
              type="button"
              role="radio"
              aria-checked={form.unit === type.unit}
              class={`goal-type${form.unit === type.unit ? ' current' : ''}`}
              data-unit={type.unit}
              disabled={busy}
              onClick={() => set({ unit: type.unit })}
            >
              <span class="goal-type-title">{type.title}</span>
              <span class="goal-type-text">{type.text}</span>
            </button>
          ))}
        </div>
      </Field>

      <Field label="What are you saving for?" for="goal-name" error={nameMissing ? NAME_MISSING : null}>
        <TextInput
          id="goal-name"
          value={form.name}
          invalid={nameMissing}
          placeholder={PLACEHOLDERS[form.unit].name}
          disabled={busy}
          onValue={(name) => set({ name })}
        />
      </Field>
      {amountField('target', 'Target amount')}
      {amountField('monthly', 'Monthly pace', '· optional')}
      {amountField('saved', 'Already saved', '· optional')}

      <div class="goal-primary">
        <div class="goal-primary-text">
          <div class="goal-primary-title" id="goal-primary-label">
            Primary goal
          </div>
          <div class="goal-primary-sub">The one your dashboard tracks.</div>
        </div>
        {/* The goal that is primary stays so: another goal takes the flag from it. */}
        <Switch
          class="goal-switch"
          on={form.primary}
          labelledBy="goal-primary-label"
          disabled={busy || wasPrimary}
          onChange={(on) => set({ primary: on })}
        />
      </div>

      {save.state === 'error' && <SaveError message={save.error || GOAL_SAVE_FAILED} />}

      <SaveButton state={save.state} label={editing ? 'Save changes' : 'Create goal'} dimmed={!ready} onClick={submit} />
    </Modal>
  );
}

// The line under an amount above 0: what a BTC amount is worth, or what a currency amount buys.
function approx(unit: GoalUnit, value: number, denomination: 'sats' | 'btc'): string | null {
  if (unit === 'btc') return `≈ ${fmtFiat(value * getBtcPrice())} at today's price`;
  return satsHintText(value, denomination);
}

// The frame's "addgoal": a new goal, the first one primary from the start.
function AddGoalDialog({ onClose }: DialogProps): JSX.Element {
  const page = usePage();
  return (
    <GoalDialog
      onClose={onClose}
      first={!page.goalsData.hasAny}
      onSaved={() => {
        page.goalsData.refetch();
        page.data.refetch();
      }}
    />
  );
}

DIALOGS.addgoal = AddGoalDialog;
