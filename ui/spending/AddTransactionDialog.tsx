// The new-transaction dialog (the frame's modal "addtxn"): an expense or income typed in the
// active currency, priced in bitcoin the moment it is saved.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { DIALOGS, type DialogProps } from '../context/registries';
import { SaveButton } from '../kit/Button';
import { DateField, Field, SaveError, TextInput } from '../kit/Field';
import { Modal, ModalHead } from '../kit/Modal';
import { SAVED_CLOSE_MS, useSaveFlow } from '../kit/save';
import { Segmented } from '../kit/Segmented';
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

// The amount a fiat field's text stands for: a text that is not a number (such as "1.2.3")
// counts as 0.
export function amountValue(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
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
  const [failedAttempt, setFailedAttempt] = useState(false);
  const save = useSaveFlow(onClose, closeDelayMs, page.provider.whenSaved);

  const income = kind === 'income';
  const value = amountValue(amount);
  const name = merchant.trim();
  const valid = value > 0 && name !== '';
  const busy = save.busy;
  const nameMissing = failedAttempt && name === '';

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
    return save.run(async () => {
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
    }, 'New transaction');
  }

  return (
    <Modal onClose={onClose} label="New transaction" width={460} class="txn-dialog">
      <ModalHead title="New transaction" subtitle={SUBTITLE[kind]} onClose={onClose} />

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

      <Field label="AMOUNT" for="addtxn-amount">
        <FiatInput id="addtxn-amount" value={amount} onValue={setAmount} placeholder="0.00" disabled={busy} />
        <SatsHint amount={value} denomination={page.denom} />
      </Field>

      <Field
        label={income ? 'WHO PAID YOU?' : 'MERCHANT'}
        for="addtxn-merchant"
        error={nameMissing ? (income ? 'Add who paid you to save this.' : 'Add who you paid to save this.') : null}
      >
        <TextInput
          id="addtxn-merchant"
          value={merchant}
          invalid={nameMissing}
          placeholder={income ? 'Who paid you?' : 'Who was it to?'}
          disabled={busy}
          onValue={(text) => {
            setMerchant(text);
            setFailedAttempt(false);
          }}
        />
      </Field>

      <Field label="DESCRIPTION" soft="· optional" for="addtxn-note">
        <TextInput id="addtxn-note" value={note} placeholder="What was it for?" disabled={busy} onValue={setNote} />
      </Field>

      <Field label="DATE" for="addtxn-date">
        <DateField id="addtxn-date" value={date} onValue={setDate} fallback={today} max={today} disabled={busy} />
      </Field>

      {income ? (
        <Field label="SOURCE">
          <IncomeIconGrid value={source} onPick={setSource} disabled={busy} />
        </Field>
      ) : (
        <>
          <Field label="CATEGORY">
            <GroupButtons value={group} onPick={pickGroup} disabled={busy} />
          </Field>
          <Field label="ICON">
            <IconPicker
              kind="spending"
              value={icon}
              onPick={pickIcon}
              disabled={busy}
              hint={iconByHand ? null : 'Auto-picked · tap to change'}
            />
          </Field>
        </>
      )}

      {save.state === 'error' && <SaveError detail={save.error} />}

      <SaveButton state={save.state} label="Save transaction" dimmed={!valid} onClick={submit} />
    </Modal>
  );
}

DIALOGS.addtxn = AddTransactionDialog;
