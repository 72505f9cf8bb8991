// The recurring-charge editor (the frame's recurring overlay): a new charge, or one to edit,
// pause, resume or delete.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { OVERLAYS } from '../context/registries';
import { Button, SaveButton } from '../kit/Button';
import { DateField, Field, SaveError, TextInput } from '../kit/Field';
import { Modal, ModalHead } from '../kit/Modal';
import { useSaveFlow } from '../kit/save';
import { Chips, Segmented } from '../kit/Segmented';
import { FiatInput } from '../market/FiatInput';
import { SatsHint } from '../market/SatsHint';
import { fiatToUsd, usdToFiat } from '../market/units';
import { amountValue } from './AddTransactionDialog';
import { CADENCES, cadenceLabel, dueDatesSince, todayIso, type Cadence } from './cadence';
import { GROUPS, groupWord, type SpendingGroup } from './categories';
import { GroupButtons } from './CategoryPill';
import { IconPicker, IncomeIconGrid } from './IconPicker';
import {
  addRecurringCharge,
  deleteRecurringCharge,
  setRecurringPaused,
  updateRecurringCharge,
  type RecurringFields,
  type RecurringRow,
} from './recurring';
import './transactionDialogs.css';

// How long "Saved ✓" shows before the editor closes itself.
export const EDITOR_CLOSE_MS = 700;

type Kind = 'expense' | 'income';

export interface RecurringEditorProps {
  // The charge to edit, or null for a new one.
  charge: RecurringRow | null;
  onClose(): void;
  // Told at once when a save succeeded (the editor closes itself a moment later).
  onSaved(): void;
  closeDelayMs?: number;
}

// "Logs 6 charges now", or null when the first charge is not yet due.
export function logsNowLine(cadence: string, anchorDate: string, today: string): string | null {
  const count = dueDatesSince({ cadence, anchorDate }, { fromIso: anchorDate, today }).length;
  return count > 0 ? `Logs ${count} charge${count === 1 ? '' : 's'} now` : null;
}

function amountText(usd: number): string {
  const fiat = usdToFiat(usd);
  return Number.isFinite(fiat) ? String(fiat) : '';
}

export function RecurringEditor({ charge, onClose, onSaved, closeDelayMs = EDITOR_CLOSE_MS }: RecurringEditorProps): JSX.Element {
  const page = usePage();
  const [today] = useState(() => todayIso());
  const income = charge?.c === 'i';
  const [kind, setKind] = useState<Kind>(income ? 'income' : 'expense');
  const [prefill] = useState(() => (charge ? amountText(charge.amountUsd) : ''));
  const [amount, setAmount] = useState(prefill);
  const [merchant, setMerchant] = useState(charge?.merchant ?? '');
  const [note, setNote] = useState(charge?.note ?? '');
  const [cadence, setCadence] = useState<Cadence>(() =>
    CADENCES.some((c) => c.key === charge?.cadence) ? (charge!.cadence as Cadence) : 'monthly',
  );
  const [anchor, setAnchor] = useState(charge?.anchorDate || today);
  const [group, setGroup] = useState<SpendingGroup>(charge && charge.c && charge.c !== 'i' ? charge.c : 'n');
  const [icon, setIcon] = useState(charge && !income ? charge.icon || 'home' : 'home');
  const [source, setSource] = useState(charge && income ? charge.icon || 'salary' : 'salary');
  const [iconByHand, setIconByHand] = useState(charge !== null);
  const [failedAttempt, setFailedAttempt] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [working, setWorking] = useState<'pause' | 'delete' | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const save = useSaveFlow(onClose, closeDelayMs, page.provider.whenSaved);

  const isIncome = kind === 'income';
  const value = amountValue(amount);
  const name = merchant.trim();
  const valid = value > 0 && name !== '';
  const busy = save.busy || working !== null;
  const nameMissing = failedAttempt && name === '';
  const paused = charge?.pausedAt != null;
  const logsNow = logsNowLine(cadence, anchor, today);

  const pickGroup = (code: SpendingGroup) => {
    setGroup(code);
    if (!iconByHand) setIcon(GROUPS[code].defaultIcon);
  };
  const pickIcon = (key: string) => {
    setIcon(key);
    setIconByHand(true);
  };

  function submit() {
    if (busy) return;
    if (!valid) {
      setFailedAttempt(true);
      return;
    }
    setActionError(null);
    return save.run(() => {
      const fields: RecurringFields = {
        merchant: name,
        // An amount left as it was loaded keeps its dollars exactly.
        amountUsd: charge && amount === prefill ? charge.amountUsd : fiatToUsd(value),
        category: isIncome ? 'income' : groupWord(group),
        icon: isIncome ? source : icon,
        note: note.trim() || null,
        cadence,
        anchorDate: anchor,
      };
      const result = charge ? updateRecurringCharge(page.provider, charge.id, fields) : addRecurringCharge(page.provider, fields);
      if (result.error !== null) throw new Error(result.error);
      onSaved();
    }, 'recurring');
  }

  function togglePause() {
    if (!charge || busy) return;
    setWorking('pause');
    setActionError(null);
    const result = setRecurringPaused(page.provider, charge.id, !paused);
    setWorking(null);
    if (result.error !== null) setActionError(result.error);
    else onClose();
  }

  function remove() {
    if (!charge || busy) return;
    setWorking('delete');
    setActionError(null);
    const result = deleteRecurringCharge(page.provider, charge.id);
    setWorking(null);
    if (result.error !== null) setActionError(result.error);
    else onClose();
  }

  const title = charge ? 'Edit recurring' : 'New recurring charge';
  const failure = save.state === 'error' ? save.error : actionError;
  return (
    <Modal onClose={onClose} label={title} width={460} class="recurring-editor">
      <ModalHead
        title={title}
        subtitle={
          charge
            ? 'Changes apply to charges from here on — anything already logged stays as it is.'
            : 'Set it once. Pellory logs it every time it comes due and prices it in Bitcoin on the day.'
        }
        onClose={onClose}
      />

      <Segmented<Kind>
        label="Kind"
        value={kind}
        onChange={setKind}
        disabled={busy}
        options={[
          { value: 'expense', label: 'Expense' },
          { value: 'income', label: 'Income', tone: 'pos' },
        ]}
      />

      <Field label="AMOUNT" for="recurring-amount">
        <FiatInput id="recurring-amount" value={amount} onValue={setAmount} placeholder="0.00" disabled={busy} />
        <SatsHint amount={value} denomination={page.denom} />
      </Field>

      <Field
        label={isIncome ? 'WHO PAYS YOU?' : 'MERCHANT'}
        for="recurring-merchant"
        error={nameMissing ? 'Give it a name to save it.' : null}
      >
        <TextInput
          id="recurring-merchant"
          value={merchant}
          invalid={nameMissing}
          placeholder={isIncome ? 'Who pays you?' : 'Netflix, rent, the gym…'}
          disabled={busy}
          onValue={(text) => {
            setMerchant(text);
            setFailedAttempt(false);
          }}
        />
      </Field>

      <Field label="DESCRIPTION" soft="· optional" for="recurring-note">
        <TextInput id="recurring-note" value={note} placeholder="What is it for?" disabled={busy} onValue={setNote} />
      </Field>

      <Field label="HOW OFTEN">
        <Chips<Cadence>
          label="How often"
          value={cadence}
          onChange={setCadence}
          disabled={busy}
          options={CADENCES.map((c) => ({ value: c.key, label: c.label }))}
        />
      </Field>

      <Field label="FIRST CHARGE" for="recurring-anchor">
        <div class="recurring-schedule">
          <span class="recurring-cadence">{cadenceLabel(cadence, anchor)}</span>
          {logsNow && <span class="recurring-logs-now">{logsNow}</span>}
        </div>
        <DateField id="recurring-anchor" value={anchor} onValue={setAnchor} fallback={today} disabled={busy} />
      </Field>

      {isIncome ? (
        <Field label="SOURCE">
          <IncomeIconGrid value={source} onPick={setSource} disabled={busy} />
        </Field>
      ) : (
        <>
          <Field label="CATEGORY">
            <GroupButtons value={group} onPick={pickGroup} disabled={busy} wastefulName={page.snapshot.settings.wastefulName || 'Wasteful'} />
          </Field>
          <Field label="ICON">
            <IconPicker kind="spending" value={icon} onPick={pickIcon} disabled={busy} hint={iconByHand ? null : 'Auto-picked · tap to change'} />
          </Field>
        </>
      )}

      {failure !== null && <SaveError detail={failure} />}

      <SaveButton state={save.state} label={charge ? 'Save changes' : 'Add recurring charge'} dimmed={!valid} onClick={submit} />

      {charge && !confirmDelete && (
        <div class="recurring-manage">
          <Button block disabled={busy} onClick={togglePause}>
            {paused ? 'Resume this charge' : 'Pause this charge'}
          </Button>
          <p class="field-hint">
            {paused
              ? 'Resuming picks up at the next date — the skipped ones stay skipped.'
              : 'Pausing stops it posting. Nothing already logged is touched.'}
          </p>
          <Button variant="danger-link" disabled={busy} onClick={() => setConfirmDelete(true)}>
            Delete this recurring charge
          </Button>
        </div>
      )}
      {charge && confirmDelete && (
        <div class="notice-confirm">
          <div class="txn-confirm-text">{`Stop ${charge.merchant} for good? Transactions it already logged stay in your history.`}</div>
          <div class="actions-row">
            <Button disabled={busy} onClick={() => setConfirmDelete(false)}>
              Keep it
            </Button>
            <Button variant="danger" disabled={busy} onClick={remove}>
              {working === 'delete' ? 'Deleting…' : 'Delete'}
            </Button>
          </div>
        </div>
      )}
    </Modal>
  );
}

OVERLAYS.recurring = RecurringEditor;
