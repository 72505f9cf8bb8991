// The new-transaction dialog (the frame's modal "addtxn"): an expense or income typed in the
// active currency, priced in bitcoin the moment it is saved.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { usePage } from '../frame/context';
import { DIALOGS, type DialogProps } from '../frame/dialogs';
import { Modal } from '../frame/Modal';
import { FiatInput } from '../market/FiatInput';
import { SatsHint } from '../market/SatsHint';
import { quotedBtcPrice } from '../market/prices';
import { fiatToUsd } from '../market/units';
import { GROUPS, type SpendingGroup } from './categories';
import { GroupButtons } from './CategoryPill';
import { IconPicker, IncomeIconGrid } from './IconPicker';
import { localToday, priceForDate } from './pricing';
import { addTransaction } from './transactions';
import './transactionDialogs.css';

export type SaveState = 'idle' | 'saving' | 'saved' | 'error';

// How long "Saved ✓" shows before the dialog closes itself.
export const SAVED_CLOSE_MS = 900;

export const SAVE_FAILED = "Couldn't save — check your connection and try again.";

// The amount a fiat field's text stands for: a text that is not a number (such as "1.2.3")
// counts as 0.
export function amountValue(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface DateFieldProps {
  value: string;
  onValue(iso: string): void;
  // What an emptied field goes back to.
  fallback: string;
  max: string;
  disabled?: boolean;
  id?: string;
}

// A native date picker whose latest selectable day is `max`; clearing it puts `fallback` back.
export function DateField({ value, onValue, fallback, max, disabled, id }: DateFieldProps): JSX.Element {
  const onInput = (event: JSX.TargetedEvent<HTMLInputElement, Event>) => {
    const input = event.currentTarget;
    if (!input.value) {
      input.value = fallback;
      onValue(fallback);
    } else {
      onValue(input.value);
    }
  };
  return (
    <input
      id={id}
      class="txn-input txn-date"
      type="date"
      value={value}
      max={max}
      required
      disabled={disabled}
      onInput={onInput}
      onChange={onInput}
    />
  );
}

export function SaveError({ detail }: { detail?: string | null }): JSX.Element {
  return (
    <div class="txn-save-error" role="alert">
      <div>{SAVE_FAILED}</div>
      {detail && <code class="txn-save-error-detail">{detail}</code>}
    </div>
  );
}

type Kind = 'expense' | 'income';

const SUBTITLE: Record<Kind, string> = {
  expense: 'Log a purchase by hand. Every amount is priced in Bitcoin the moment you save it.',
  income: 'Log money you were paid. Every amount is priced in Bitcoin the moment you save it.',
};

export interface AddTransactionDialogProps extends DialogProps {
  // How long "Saved ✓" shows before closing; SAVED_CLOSE_MS unless a caller says otherwise.
  closeDelayMs?: number;
}

export function AddTransactionDialog({ onClose, closeDelayMs = SAVED_CLOSE_MS }: AddTransactionDialogProps): JSX.Element {
  const page = usePage();
  // The form starts afresh on every opening: the frame mounts the dialog anew each time.
  const [today] = useState(() => localToday());
  const [kind, setKind] = useState<Kind>('expense');
  const [amount, setAmount] = useState('');
  const [merchant, setMerchant] = useState('');
  const [note, setNote] = useState('');
  const [date, setDate] = useState(today);
  const [group, setGroup] = useState<SpendingGroup>('n');
  const [icon, setIcon] = useState('home');
  const [source, setSource] = useState('salary');
  const [iconByHand, setIconByHand] = useState(false);
  const [state, setState] = useState<SaveState>('idle');
  const [error, setError] = useState<string | null>(null);
  const [failedAttempt, setFailedAttempt] = useState(false);

  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (state !== 'saved') return;
    const timer = setTimeout(() => close.current(), closeDelayMs);
    return () => clearTimeout(timer);
  }, [state, closeDelayMs]);

  const income = kind === 'income';
  const value = amountValue(amount);
  const name = merchant.trim();
  const valid = value > 0 && name !== '';
  const busy = state === 'saving' || state === 'saved';
  const nameMissing = failedAttempt && name === '';

  const pickGroup = (code: SpendingGroup) => {
    setGroup(code);
    if (!iconByHand) setIcon(GROUPS[code].defaultIcon);
  };
  const pickIcon = (key: string) => {
    setIcon(key);
    setIconByHand(true);
  };

  async function save() {
    if (busy) return;
    if (!valid) {
      setFailedAttempt(true);
      return;
    }
    setState('saving');
    setError(null);
    try {
      // Today: the live price. Another day: that day's price, or the live one when none is known.
      // Before the first quote there is no price to store.
      const dayPrice = await priceForDate(date);
      const result = addTransaction(page.provider, {
        date,
        merchant: name,
        amountUsd: fiatToUsd(value),
        group: income ? 'i' : group,
        icon: income ? source : icon,
        note: note.trim() || null,
        btcPriceUsd: dayPrice ?? quotedBtcPrice(),
      });
      if (result.error !== null) throw new Error(result.error);
      setState('saved');
    } catch (failure) {
      console.error('[New transaction] save failed:', errorText(failure));
      setError(errorText(failure));
      setState('error');
    }
  }

  const buttonText = state === 'saving' ? 'Saving…' : state === 'saved' ? 'Saved ✓' : state === 'error' ? 'Try again' : 'Save transaction';

  return (
    <Modal onClose={onClose} label="New transaction" width={460} class="txn-dialog">
      <div class="txn-dialog-head">
        <h2 class="txn-dialog-title">New transaction</h2>
        <button type="button" class="txn-dialog-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      <p class="txn-dialog-subtitle">{SUBTITLE[kind]}</p>

      <div class="kind-switch" role="radiogroup" aria-label="Kind">
        {(['expense', 'income'] as const).map((k) => (
          <button
            type="button"
            key={k}
            class={`kind-button${kind === k ? ' current' : ''}${k === 'income' ? ' kind-income' : ''}`}
            role="radio"
            aria-checked={kind === k}
            disabled={busy}
            onClick={() => setKind(k)}
          >
            {k === 'expense' ? 'Expense' : 'Income'}
          </button>
        ))}
      </div>

      <div class="txn-field">
        <label class="txn-label" for="addtxn-amount">
          AMOUNT
        </label>
        <FiatInput id="addtxn-amount" value={amount} onValue={setAmount} placeholder="0.00" disabled={busy} />
        <SatsHint amount={value} denomination={page.denom} />
      </div>

      <div class="txn-field">
        <label class="txn-label" for="addtxn-merchant">
          {income ? 'WHO PAID YOU?' : 'MERCHANT'}
        </label>
        <input
          id="addtxn-merchant"
          class={`txn-input${nameMissing ? ' invalid' : ''}`}
          type="text"
          autoComplete="off"
          value={merchant}
          placeholder={income ? 'Who paid you?' : 'Who was it to?'}
          aria-invalid={nameMissing}
          disabled={busy}
          onInput={(event) => {
            setMerchant(event.currentTarget.value);
            setFailedAttempt(false);
          }}
        />
        {nameMissing && (
          <div class="txn-field-error">{income ? 'Add who paid you to save this.' : 'Add who you paid to save this.'}</div>
        )}
      </div>

      <div class="txn-field">
        <label class="txn-label" for="addtxn-note">
          DESCRIPTION <span class="txn-label-soft">· optional</span>
        </label>
        <input
          id="addtxn-note"
          class="txn-input"
          type="text"
          autoComplete="off"
          value={note}
          placeholder="What was it for?"
          disabled={busy}
          onInput={(event) => setNote(event.currentTarget.value)}
        />
      </div>

      <div class="txn-field">
        <label class="txn-label" for="addtxn-date">
          DATE
        </label>
        <DateField id="addtxn-date" value={date} onValue={setDate} fallback={today} max={today} disabled={busy} />
      </div>

      {income ? (
        <div class="txn-field">
          <div class="txn-label">SOURCE</div>
          <IncomeIconGrid value={source} onPick={setSource} disabled={busy} />
        </div>
      ) : (
        <>
          <div class="txn-field">
            <div class="txn-label">CATEGORY</div>
            <GroupButtons value={group} onPick={pickGroup} disabled={busy} />
          </div>
          <div class="txn-field">
            <div class="txn-label">ICON</div>
            <IconPicker
              kind="spending"
              value={icon}
              onPick={pickIcon}
              disabled={busy}
              hint={iconByHand ? null : 'Auto-picked · tap to change'}
            />
          </div>
        </>
      )}

      {state === 'error' && <SaveError detail={error} />}

      <button
        type="button"
        class={`txn-primary${valid ? '' : ' dimmed'}${state === 'saved' ? ' saved' : ''}`}
        disabled={busy}
        onClick={save}
      >
        {buttonText}
      </button>
    </Modal>
  );
}

DIALOGS.addtxn = AddTransactionDialog;
