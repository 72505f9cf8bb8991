// The transaction detail dialog (the frame's transaction overlay): one row, recategorised in
// place, with the delete confirmation and the edit form of hand-entered rows.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { usePage, type PageContext } from '../context/page';
import { OVERLAYS } from '../context/registries';
import { Button } from '../kit/Button';
import { DateField, Field, SaveError, TextInput } from '../kit/Field';
import { TxnGlyph } from '../kit/glyphs';
import { Modal, ModalHead } from '../kit/Modal';
import { errorText } from '../kit/save';
import { fiatFieldValue, FiatInput } from '../market/FiatInput';
import { fmtDenomAt, fmtSignedFiat } from '../market/format';
import { fiatToUsd, unitLabel } from '../market/units';
import { iconColor, type GroupCode, type SpendingGroup } from './categories';
import { GroupButtons } from './CategoryPill';
import { IconPicker } from './IconPicker';
import { amountValue } from './AddTransactionDialog';
import { localToday, priceForDate } from './pricing';
import { deleteTransaction, updateTransaction, type RowChanges } from './transactions';
import type { TransactionRow } from './txData';
import './transactionDialogs.css';

export const SYNCED_NOTE = 'Synced from your bank — recategorize anytime.';
export const BANK_ACCOUNT_FALLBACK = 'Connected bank account';

// "Mar 5, 2025" from the row's day (read at local noon), else its short label.
export function longDate(row: Pick<TransactionRow, 'iso' | 'd'>): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(row.iso);
  if (!match) return row.d;
  const day = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  if (Number.isNaN(day.getTime())) return row.d;
  return day.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

// "9:05 AM": the local time of a bank time stamp, or null when it does not parse.
export function localTime(at: string | null): string | null {
  if (!at) return null;
  const t = Date.parse(at);
  if (Number.isNaN(t)) return null;
  return new Date(t).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
}

export function accountName(page: Pick<PageContext, 'snapshot'>, plaidAccountId: string | null): string {
  const account = plaidAccountId ? page.snapshot.accounts.find((a) => a.plaidAccountId === plaidAccountId) : undefined;
  const name = account?.name;
  return typeof name === 'string' && name.trim() ? name : BANK_ACCOUNT_FALLBACK;
}

export interface TransactionDetailProps {
  txn: TransactionRow;
  onClose(): void;
}

export function TransactionDetail({ txn, onClose }: TransactionDetailProps): JSX.Element {
  const page = usePage();
  // The row as the store has it now (the frame hands over the row as it was when opened).
  const row = page.txData.all.find((r) => r.id === txn.id) ?? txn;
  const [editing, setEditing] = useState(false);

  if (editing) return <EditForm row={row} page={page} onCancel={() => setEditing(false)} onClose={onClose} />;
  return <DetailView row={row} page={page} onEdit={() => setEditing(true)} onClose={onClose} />;
}

interface DetailViewProps {
  row: TransactionRow;
  page: PageContext;
  onEdit(): void;
  onClose(): void;
}

function DetailView({ row, page, onEdit, onClose }: DetailViewProps): JSX.Element {
  // What the user picked, shown at once while it is saved; dropped again when the save fails.
  const [group, setGroup] = useState<GroupCode | null>(null);
  const [icon, setIcon] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const income = row.c === 'i';
  const bank = row.source === 'plaid';
  const shownGroup = group ?? row.c;
  const shownIcon = icon ?? row.i;

  // One save at a time: while one runs, the buttons are disabled and further presses ignored.
  function save(changes: RowChanges, show: () => void, undo: () => void) {
    if (saving) return;
    show();
    setSaving(true);
    const result = updateTransaction(page.provider, row.id, changes);
    if (result.error !== null) undo();
    setSaving(false);
  }

  const pickGroup = (code: SpendingGroup) => {
    if (code === shownGroup) return;
    const previous = group;
    save({ c: code }, () => setGroup(code), () => setGroup(previous));
  };
  const pickIcon = (key: string) => {
    if (key === shownIcon) return;
    const previous = icon;
    save({ i: key }, () => setIcon(key), () => setIcon(previous));
  };

  function remove() {
    if (deleting) return;
    setDeleting(true);
    const result = deleteTransaction(page.provider, row.id);
    if (result.error !== null) {
      setDeleting(false);
      return;
    }
    onClose();
  }

  const time = localTime(row.txnAt);
  const dateLine = [longDate(row), time, row.note || null].filter(Boolean).join(' · ');
  const tone = iconColor(shownIcon);

  return (
    <Modal onClose={onClose} label="Transaction" width={460} class="txn-dialog txn-detail">
      <div class="txn-detail-head">
        <span class="icon-tile icon-tile-large" style={{ color: tone }}>
          <TxnGlyph iconKey={shownIcon} color={tone} size={22} />
        </span>
        <div class="txn-detail-who">
          <div class="txn-detail-merchant">{row.m}</div>
          <div class="txn-detail-date">{dateLine}</div>
        </div>
        <button type="button" class="modal-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>

      <div class="txn-detail-amount">
        <div class={`txn-detail-fiat${income ? ' pos' : ''}`}>
          {fmtSignedFiat(row.u, income)}
        </div>
        <div class="txn-detail-btc">
          {fmtDenomAt(row.u, row.priceUsd, page.denom)} {unitLabel(page.denom)}
        </div>
      </div>

      {income ? (
        <Field label="SOURCE">
          <IconPicker kind="income" value={shownIcon} onPick={pickIcon} disabled={saving || deleting} />
        </Field>
      ) : (
        <>
          <Field label="CATEGORY" hint={saving ? 'Saving…' : null}>
            <GroupButtons value={shownGroup} onPick={pickGroup} disabled={saving || deleting} />
          </Field>
          <Field label="ICON">
            <IconPicker kind="spending" value={shownIcon} onPick={pickIcon} disabled={saving || deleting} />
          </Field>
        </>
      )}

      {bank && (
        <Field label="ACCOUNT">
          <div class="txn-account">{accountName(page, row.plaidAccountId)}</div>
        </Field>
      )}

      {confirming ? (
        <div class="txn-footer notice-confirm">
          <div class="txn-confirm-text">Delete this transaction? This can't be undone.</div>
          <div class="txn-footer-buttons">
            <Button variant="danger" size="sm" disabled={deleting} onClick={remove}>
              {deleting ? 'Deleting…' : 'Delete'}
            </Button>
            <Button size="sm" disabled={deleting} onClick={() => setConfirming(false)}>
              Cancel
            </Button>
          </div>
        </div>
      ) : (
        <div class="txn-footer">
          {bank ? (
            <div class="txn-synced">{SYNCED_NOTE}</div>
          ) : (
            <Button variant="danger-link" disabled={saving} onClick={() => setConfirming(true)}>
              Delete transaction
            </Button>
          )}
          <div class="txn-footer-buttons">
            {row.source === 'manual' && (
              <Button size="sm" disabled={saving} onClick={onEdit}>
                Edit
              </Button>
            )}
            <Button variant="primary" size="sm" onClick={onClose}>
              Done
            </Button>
          </div>
        </div>
      )}
    </Modal>
  );
}

interface EditFormProps {
  row: TransactionRow;
  page: PageContext;
  onCancel(): void;
  onClose(): void;
}

function EditForm({ row, page, onCancel, onClose }: EditFormProps): JSX.Element {
  const [today] = useState(() => localToday());
  const [prefill] = useState(() => fiatFieldValue(row.u));
  const [amount, setAmount] = useState(prefill);
  const [merchant, setMerchant] = useState(row.m);
  const [note, setNote] = useState(row.note ?? '');
  const [date, setDate] = useState(row.iso || today);
  const [group, setGroup] = useState<GroupCode | undefined>(row.c);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  const income = row.c === 'i';
  const value = amountValue(amount);
  const name = merchant.trim();
  const valid = name !== '' && value > 0 && date !== '';

  async function save() {
    if (saving || !valid) return;
    setSaving(true);
    setFailed(false);
    try {
      const changes: RowChanges = {
        m: name,
        note: note.trim() || null,
        // An amount left as it was prefilled keeps its dollars exactly, free of the field's rounding.
        u: amount === prefill ? row.u : fiatToUsd(value),
      };
      if (!income && group && group !== 'i') changes.c = group;
      if (date !== row.iso) {
        changes.iso = date;
        // Today: the live price. Another day: that day's price; with none, the stored one stays.
        const dayPrice = await priceForDate(date);
        if (dayPrice !== null) changes.btcPriceUsd = dayPrice;
      }
      const result = updateTransaction(page.provider, row.id, changes);
      if (result.error !== null) throw new Error(result.error);
      onClose();
    } catch (failure) {
      console.error('[Edit transaction] save failed:', errorText(failure));
      setFailed(true);
      setSaving(false);
    }
  }

  return (
    <Modal onClose={onClose} label="Edit transaction" width={460} class="txn-dialog txn-edit">
      <ModalHead
        title="Edit transaction"
        subtitle="Change the name, memo or amount. The Bitcoin price stays frozen at the day you spent it."
        onClose={onClose}
      />

      <Field label="AMOUNT" for="edittxn-amount">
        <FiatInput id="edittxn-amount" value={amount} onValue={setAmount} placeholder="0.00" disabled={saving} />
        {value > 0 ? (
          <div class="sats-hint">
            ≈ {fmtDenomAt(fiatToUsd(value), row.priceUsd, page.denom)} {unitLabel(page.denom)} at the saved price
          </div>
        ) : (
          <div class="sats-hint sats-hint-empty" aria-hidden="true" />
        )}
      </Field>

      <Field label={income ? 'WHO PAID YOU?' : 'MERCHANT'} for="edittxn-merchant">
        <TextInput
          id="edittxn-merchant"
          value={merchant}
          placeholder={income ? 'Who paid you?' : 'Who was it to?'}
          disabled={saving}
          onValue={setMerchant}
        />
      </Field>

      <Field label="DESCRIPTION" soft="· optional" for="edittxn-note">
        <TextInput id="edittxn-note" value={note} placeholder="What was it for?" disabled={saving} onValue={setNote} />
      </Field>

      <Field label="DATE" for="edittxn-date">
        <DateField id="edittxn-date" value={date} onValue={setDate} fallback={row.iso || today} max={today} disabled={saving} />
      </Field>

      {!income && (
        <Field label="CATEGORY">
          <GroupButtons value={group} onPick={setGroup} disabled={saving} />
        </Field>
      )}

      {failed && <SaveError />}

      <div class="txn-footer">
        <span />
        <div class="txn-footer-buttons">
          <Button size="sm" disabled={saving} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="primary" size="sm" disabled={saving || !valid} onClick={save}>
            {saving ? 'Saving…' : 'Save changes'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

OVERLAYS.transaction = TransactionDetail;
