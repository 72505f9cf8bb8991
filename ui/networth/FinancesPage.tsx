// The Finances page: net worth as a workbook. One live Bitcoin row fed by the wallet, one row per
// account (edited in place unless it comes from a bank), each priced in BTC and sats at the
// live price; above it the totals, the allocation of the assets and what is owed.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { SECTION_VIEWS } from '../context/registries';
import { Field, TextInput } from '../kit/Field';
import { Modal, ModalHead } from '../kit/Modal';
import { Chips } from '../kit/Segmented';
import { FiatInput } from '../market/FiatInput';
import { fmtBtc, fmtFiat, fmtSats } from '../market/format';
import { useLivePrice } from '../market/hooks';
import { SatsHint } from '../market/SatsHint';
import { fiatToUsd, getActiveSymbol, usdToFiat } from '../market/units';
import { createAccount, deleteAccount, updateAccount, type AccountPatch } from './accounts';
import {
  ACCOUNT_TYPES,
  BITCOIN_TYPE,
  computeNetWorth,
  rowFigures,
  summaryBtc,
  walletBtc,
  workbookOrder,
  type AccountView,
  type NetWorth,
} from './netWorth';
import { useAccounts } from './useAccounts';
import './finances.css';

export const ADD_FAILED = "Couldn't add — check your connection and try again.";
const MINUS = '\u2212';

const FOOT_MANUAL = 'Your Bitcoin row is the balance you entered — click it to update, or connect a wallet for automatic sync.';
const FOOT_SYNCED = 'Your Bitcoin row is read-only and synced from your wallet.';
const FOOT_REST = ' Everything else is yours to edit — Pellory keeps the BTC and sats columns in sync automatically.';

// What the page follows in the cache: a change to any of these replaces its own copy.
function identity(accounts: readonly AccountView[]): string {
  return JSON.stringify(accounts.map((a) => [a.id, a.name, a.type, a.balanceUsd, a.isLiability]));
}

// Typing in an amount keeps digits and points only, so "12,500" stays 12500.
const NOT_AMOUNT = /[^0-9.]/g;

// The number a typed amount stands for, or null when it is not one.
export function typedAmount(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

type AddKind = 'asset' | 'liability';

export function FinancesPage(): JSX.Element {
  const page = usePage();
  const price = useLivePrice().usd;
  const cached = useAccounts();

  // The page's own copy, so that edits show before their save completes.
  const [rows, setRows] = useState<AccountView[]>(cached.accounts);
  const cachedKey = identity(cached.accounts);
  const firstKey = useRef(cachedKey);
  useEffect(() => {
    if (firstKey.current === cachedKey) return;
    firstKey.current = cachedKey;
    setRows(cached.accounts);
  }, [cachedKey]);
  const reread = () => {
    cached.refetch();
    setRows(cached.accounts);
  };

  const [adding, setAdding] = useState<AddKind | null>(null);
  const [removing, setRemoving] = useState<AccountView | null>(null);

  const wallet = page.snapshot.wallet;
  const hasWallet = wallet.mode !== null;
  const manualWallet = wallet.mode === 'manual';
  const net = computeNetWorth(rows, walletBtc(wallet), price);
  const empty = !hasWallet && rows.length === 0 && !cached.loading;

  const save = (id: string, patch: AccountPatch) => {
    setRows((list) => list.map((row) => (row.id === id ? { ...row, ...patch } : row)));
    const result = updateAccount(page.provider, id, patch);
    if (result.error !== null) reread();
    else cached.refetch();
  };

  const remove = (row: AccountView) => {
    setRemoving(null);
    setRows((list) => list.filter((r) => r.id !== row.id));
    if (deleteAccount(page.provider, row.id).error !== null) reread();
  };

  return (
    <div class="finances-page">
      <div class="nw-tools">
        {page.snapshot.settings.txnMode === 'auto' && (
          <button type="button" class="btn btn-secondary pill" onClick={() => page.openModal('plaid')}>
            Sync
          </button>
        )}
        <button type="button" class="btn btn-secondary pill" onClick={() => page.openModal('export-networth')}>
          Export
        </button>
      </div>

      <Summary net={net} />

      {empty ? (
        <div class="nw-empty">
          <h2>Build your net-worth workbook</h2>
          <p>
            Connect a Bitcoin wallet — or enter your balance by hand — then add your cash, savings, and other assets, each one
            priced in sats automatically.
          </p>
          <div class="nw-empty-actions">
            <button type="button" class="btn btn-primary pill" onClick={() => page.openModal('wallet')}>
              Connect wallet
            </button>
            <button type="button" class="btn btn-secondary pill" onClick={() => setAdding('asset')}>
              Add an account
            </button>
          </div>
        </div>
      ) : (
        <>
          <div class="card nw-table-card">
            <table class="nw-table">
              <thead>
                <tr>
                  <th>Account</th>
                  <th>Type</th>
                  <th>Balance</th>
                  <th class="nw-num">In BTC</th>
                  <th class="nw-num">In sats</th>
                  <th class="nw-num">% of net worth</th>
                  <th class="nw-action">
                    <span class="sr-only">Actions</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {hasWallet && <BitcoinRow net={net} manual={manualWallet} onOpen={() => page.openModal('wallet')} />}
                {workbookOrder(rows).map((row) =>
                  row.plaidAccountId !== null ? (
                    <BankRow key={row.id} row={row} net={net} />
                  ) : (
                    <ManualRow
                      key={row.id}
                      row={row}
                      net={net}
                      stored={cached.accounts.find((a) => a.id === row.id)}
                      onName={(name) => setRows((list) => list.map((r) => (r.id === row.id ? { ...r, name } : r)))}
                      onSave={(patch) => save(row.id, patch)}
                      onRemove={() => setRemoving(row)}
                    />
                  ),
                )}
              </tbody>
            </table>
          </div>
          <div class="nw-add">
            <button type="button" class="nw-add-button" onClick={() => setAdding('asset')}>
              <span class="nw-plus" aria-hidden="true">
                +
              </span>
              Add account or asset
            </button>
            <button type="button" class="nw-add-button" onClick={() => setAdding('liability')}>
              <span class="nw-plus" aria-hidden="true">
                +
              </span>
              Add liability
            </button>
          </div>
          <p class="nw-foot">{(manualWallet ? FOOT_MANUAL : FOOT_SYNCED) + FOOT_REST}</p>
        </>
      )}

      {adding && (
        <AddAccountModal
          kind={adding}
          onClose={() => setAdding(null)}
          onAdded={() => {
            cached.refetch();
            setAdding(null);
          }}
          onLinkBank={() => {
            setAdding(null);
            page.openModal('plaid');
          }}
        />
      )}
      {removing && <ConfirmDelete row={removing} onDelete={() => remove(removing)} onCancel={() => setRemoving(null)} />}
    </div>
  );
}

// ---- Summary

function Summary({ net }: { net: NetWorth }) {
  const owed = net.liabilitiesUsd > 0 ? MINUS : '';
  return (
    <div class="card nw-summary">
      <div class="nw-figures">
        <div class="nw-figure">
          <div class="nw-label">Net worth</div>
          <div class="nw-value nw-net">{fmtFiat(net.netWorthUsd)}</div>
        </div>
        <div class="nw-figure">
          <div class="nw-label">In Bitcoin</div>
          <div class="nw-value nw-net-btc">
            {fmtBtc(net.netWorthBtc)} <span class="nw-unit">BTC</span>
          </div>
        </div>
        <div class="nw-figure">
          <div class="nw-label">In sats</div>
          <div class="nw-value nw-net-sats">{fmtSats(net.netWorthSats)}</div>
        </div>
      </div>

      <div class="nw-sheet">
        <div class="nw-sheet-row nw-assets">
          <span class="nw-sheet-label">Assets</span>
          <div class="nw-bar" aria-hidden="true">
            {net.allocation.map((seg) => (
              <span key={seg.type} class="nw-seg" data-type={seg.type} style={{ width: `${seg.share}%`, background: seg.color }} />
            ))}
          </div>
          <span class="nw-sheet-fiat">{fmtFiat(net.totalAssetsUsd)}</span>
          <span class="nw-sheet-btc">{summaryBtc(net.totalAssetsUsd, net.price)}</span>
        </div>
        <div class="nw-sheet-row nw-liabilities">
          <span class="nw-sheet-label">Liabilities</span>
          <div class="nw-bar" aria-hidden="true">
            <div class="nw-fill" style={{ width: `${net.liabilitiesFill}%` }}>
              {net.liabilitySegments.map((seg) => (
                <span key={seg.id} class="nw-seg" style={{ width: `${seg.share}%`, background: seg.color }} />
              ))}
            </div>
          </div>
          <span class="nw-sheet-fiat">{owed + fmtFiat(net.liabilitiesUsd)}</span>
          <span class="nw-sheet-btc">{owed + summaryBtc(net.liabilitiesUsd, net.price)}</span>
        </div>
      </div>

      {net.allocation.length > 0 && (
        <ul class="nw-legend">
          {net.allocation.map((seg) => (
            <li key={seg.type}>
              <span class="nw-dot" style={{ background: seg.color }} aria-hidden="true" />
              {seg.type}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// ---- Rows

function Figures({ usd, liability, net }: { usd: number; liability: boolean; net: NetWorth }) {
  const f = rowFigures(usd, liability, net.price, net.totalAssetsUsd);
  return (
    <>
      <td class="nw-num nw-in-btc">{f.btc}</td>
      <td class="nw-num nw-in-sats">{f.sats}</td>
      <td class="nw-num nw-share">{liability ? fmtFiat(usd) : f.share}</td>
    </>
  );
}

function BitcoinRow({ net, manual, onOpen }: { net: NetWorth; manual: boolean; onOpen(): void }) {
  const hint = manual ? 'Manual balance — click to update' : 'Manage wallet — sync or replace';
  return (
    <tr
      class="nw-row nw-bitcoin-row nw-live"
      title={hint}
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          onOpen();
        }
      }}
    >
      <td>
        <div class="nw-name-cell">
          <span class="nw-pulse nw-pulse-btc" aria-hidden="true" />
          <div>
            <div class="nw-name-text">Bitcoin</div>
            <div class="nw-sub">{manual ? 'Manual balance — click to update' : 'Synced live from wallet'}</div>
          </div>
        </div>
      </td>
      <td class="nw-type">{BITCOIN_TYPE}</td>
      <td class="nw-balance">{fmtFiat(net.bitcoinUsd)}</td>
      <Figures usd={net.bitcoinUsd} liability={false} net={net} />
      <td class="nw-action" />
    </tr>
  );
}

function BankRow({ row, net }: { row: AccountView; net: NetWorth }) {
  return (
    <tr class={`nw-row nw-bank-row nw-live${row.isLiability ? ' nw-owed' : ''}`}>
      <td>
        <div class="nw-name-cell">
          <span class="nw-pulse" aria-hidden="true" />
          <div>
            <div class="nw-name-text">{row.name}</div>
            <div class="nw-sub">Synced from your bank</div>
          </div>
        </div>
      </td>
      <td class="nw-type">{row.isLiability ? 'Liability' : row.type}</td>
      <td class="nw-balance">{fmtFiat(row.balanceUsd)}</td>
      <Figures usd={row.balanceUsd} liability={row.isLiability} net={net} />
      <td class="nw-action" />
    </tr>
  );
}

interface ManualRowProps {
  row: AccountView;
  net: NetWorth;
  // The row as the cache has it, to tell whether leaving the name field changed anything.
  stored: AccountView | undefined;
  onName(name: string): void;
  onSave(patch: AccountPatch): void;
  onRemove(): void;
}

function ManualRow({ row, net, stored, onName, onSave, onRemove }: ManualRowProps) {
  const types: readonly string[] = ACCOUNT_TYPES.includes(row.type as never) ? ACCOUNT_TYPES : [row.type, ...ACCOUNT_TYPES];
  const leaveName = (text: string) => {
    const name = text.trim() || 'Untitled';
    onName(name);
    if (name !== stored?.name) onSave({ name });
  };
  return (
    <tr class={`nw-row nw-manual-row${row.isLiability ? ' nw-owed' : ''}`}>
      <td>
        <input
          class="nw-name-input"
          type="text"
          value={row.name}
          aria-label="Name"
          onInput={(event) => onName(event.currentTarget.value)}
          onBlur={(event) => leaveName(event.currentTarget.value)}
        />
      </td>
      <td class="nw-type">
        {row.isLiability ? (
          'Liability'
        ) : (
          <select class="nw-type-select" aria-label="Type" value={row.type} onChange={(event) => onSave({ type: event.currentTarget.value })}>
            {types.map((type) => (
              <option key={type} value={type}>
                {type}
              </option>
            ))}
          </select>
        )}
      </td>
      <td class="nw-balance">
        <BalanceCell usd={row.balanceUsd} onSave={(balanceUsd) => onSave({ balanceUsd })} />
      </td>
      <Figures usd={row.balanceUsd} liability={row.isLiability} net={net} />
      <td class="nw-action">
        <button type="button" class="nw-remove" title="Remove row" aria-label="Remove row" onClick={onRemove}>
          ×
        </button>
      </td>
    </tr>
  );
}

// A balance shown as a button; clicked, a field in the display currency. Enter or leaving the
// field saves what was typed when it is a number; Escape leaves the balance as it was. A field
// left untouched saves nothing: its text is the balance rounded to a whole unit, and saving it
// would drop the cents (and, in another currency, move the dollar amount on every click).
function BalanceCell({ usd, onSave }: { usd: number; onSave(usd: number): void }) {
  const [text, setText] = useState<string | null>(null);
  // Cleared by whatever ends the edit first, so that the blur following Enter or Escape
  // commits nothing a second time.
  const open = useRef(false);
  const typed = useRef(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (text === null || !input.current) return;
    input.current.focus();
    input.current.select();
  }, [text === null]);

  const start = () => {
    open.current = true;
    typed.current = false;
    setText(String(Math.round(usdToFiat(usd))));
  };
  const end = (commit: boolean) => {
    if (!open.current) return;
    open.current = false;
    const amount = commit && typed.current && text !== null ? typedAmount(text) : null;
    setText(null);
    if (amount !== null) onSave(fiatToUsd(amount));
  };

  if (text === null) {
    return (
      <button type="button" class="nw-balance-button" title="Click to edit" onClick={start}>
        {fmtFiat(usd)}
      </button>
    );
  }
  return (
    <label class="nw-balance-field">
      <span class="nw-symbol">{getActiveSymbol().trim()}</span>
      <input
        ref={input}
        type="text"
        inputMode="decimal"
        aria-label="Balance"
        value={text}
        onInput={(event) => {
          const field = event.currentTarget;
          const kept = field.value.replace(NOT_AMOUNT, '');
          if (kept !== field.value) field.value = kept;
          typed.current = true;
          setText(kept);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter') end(true);
          else if (event.key === 'Escape') end(false);
        }}
        onBlur={() => end(true)}
      />
    </label>
  );
}

// ---- Deleting

function ConfirmDelete({ row, onDelete, onCancel }: { row: AccountView; onDelete(): void; onCancel(): void }) {
  const title = `Delete ${row.isLiability ? 'liability' : 'account'}?`;
  return (
    <Modal onClose={onCancel} label={title} width={400} class="nw-dialog nw-confirm">
      <ModalHead
        title={title}
        subtitle={<>Remove {row.name ? <b>{row.name}</b> : 'this row'} from your net worth workbook. This can't be undone.</>}
      />
      <div class="actions-row">
        <button type="button" class="btn btn-danger" onClick={onDelete}>
          Delete
        </button>
        <button type="button" class="btn btn-secondary pill" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}

// ---- Adding

interface AddAccountModalProps {
  kind: AddKind;
  onClose(): void;
  onAdded(): void;
  onLinkBank(): void;
}

// Mounted afresh on every opening, so the form always starts empty.
function AddAccountModal({ kind, onClose, onAdded, onLinkBank }: AddAccountModalProps) {
  const page = usePage();
  const liability = kind === 'liability';
  const [view, setView] = useState<'chooser' | 'form'>(liability ? 'form' : 'chooser');
  const [name, setName] = useState('');
  const [type, setType] = useState<string>('Cash');
  const [amount, setAmount] = useState('');
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  const value = typedAmount(amount) ?? 0;
  const ready = name.trim() !== '' && value > 0 && !saving;

  const submit = (event: Event) => {
    event.preventDefault();
    if (!ready) return;
    setSaving(true);
    setFailed(false);
    const result = createAccount(page.provider, {
      name: name.trim(),
      type: liability ? 'Other' : type,
      balanceUsd: fiatToUsd(value),
      isLiability: liability,
    });
    setSaving(false);
    if (result.error !== null || result.id === null) setFailed(true);
    else onAdded();
  };

  if (view === 'chooser') {
    return (
      <Modal onClose={onClose} label="Add accounts" width={460} class="nw-dialog">
        <ModalHead title="Add accounts" subtitle="Link a bank for automatic sync, or add anything you track by hand." onClose={onClose} />
        <input class="input" type="search" disabled placeholder="Search institutions — coming soon" aria-label="Search institutions" />
        <div class="nw-choices">
          <button type="button" class="nw-choice" onClick={onLinkBank}>
            <span class="nw-choice-text">
              <span class="nw-choice-name">
                Link an institution <span class="tag">SOON</span>
              </span>
              <span class="nw-choice-sub">Automatic sync via Plaid</span>
            </span>
          </button>
          <button type="button" class="nw-choice" onClick={() => setView('form')}>
            <span class="nw-choice-text">
              <span class="nw-choice-name">Add something else</span>
              <span class="nw-choice-sub">Cash, property, or other</span>
            </span>
          </button>
        </div>
      </Modal>
    );
  }

  const title = liability ? 'Add liability' : 'Add something else';
  return (
    <Modal onClose={onClose} label={title} width={460} class="nw-dialog">
      <form class="nw-form" onSubmit={submit}>
        <ModalHead
          title={title}
          subtitle={liability ? 'Track what you owe — Pellory prices it in sats too.' : 'Track it by hand — Pellory prices it in sats automatically.'}
          onClose={onClose}
        />
        <Field label="NAME" for="nw-add-name">
          <TextInput id="nw-add-name" value={name} placeholder={liability ? 'e.g. Visa card' : 'e.g. Ally Savings'} onValue={setName} />
        </Field>
        {!liability && (
          <Field label="TYPE">
            <Chips label="Type" value={type} onChange={setType} options={ACCOUNT_TYPES.map((t) => ({ value: t, label: t }))} />
          </Field>
        )}
        <Field label={liability ? 'AMOUNT OWED' : 'BALANCE'} for="nw-add-amount">
          <FiatInput id="nw-add-amount" value={amount} onValue={setAmount} placeholder="0.00" />
          <SatsHint amount={value} denomination={page.denom} always />
        </Field>
        {failed && (
          <div class="notice notice-error" role="alert">
            {ADD_FAILED}
          </div>
        )}
        <div class="actions-row">
          <button type="submit" class="btn btn-primary pill" disabled={!ready}>
            {saving ? 'Adding…' : liability ? 'Add liability' : 'Add account'}
          </button>
          {liability ? (
            <button type="button" class="btn btn-secondary pill" onClick={onClose}>
              Cancel
            </button>
          ) : (
            <button type="button" class="btn btn-secondary pill" onClick={() => setView('chooser')}>
              Back
            </button>
          )}
        </div>
      </form>
    </Modal>
  );
}

SECTION_VIEWS.finances = FinancesPage;
