// The wallet dialog (the frame's modal "wallet"): shows the tracked balance, re-syncs a key
// wallet, connects a key after previewing its balance, takes a balance typed by hand, and
// removes the wallet.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { DIALOGS, type DialogProps } from '../context/registries';
import { AmountInput } from '../kit/AmountInput';
import { Modal, ModalHead } from '../kit/Modal';
import { Segmented } from '../kit/Segmented';
import { fmtBtc, fmtFiat, fmtSats } from '../market/format';
import { getBtcPrice } from '../market/prices';
import { failureText, INVALID_AMOUNT, previewXpub, walletDisconnect, walletSync, type WalletSyncRequest } from './flows';
import { btcToSats } from './walletRecord';
import { validateXpub, XPUB_REASON_MESSAGES } from './xpub';
import './walletDialog.css';

// How long "Saved ✓" or "Updated ✓" shows before the dialog closes itself.
export const CLOSE_AFTER_SUCCESS_MS = 1_100;
// How long a scan runs before the dialog offers to give up on it.
export const SLOW_SCAN_MS = 90_000;


export interface DialogTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserTimers: DialogTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

type Screen = 'view' | 'input' | 'preview';
type Kind = 'manual' | 'xpub';
type Status = 'idle' | 'previewing' | 'syncing' | 'done' | 'error';

// The part of the ring a scan fills: quick at first, never quite full.
export function scanFraction(scanned: number): number {
  return Math.min(0.95, 1 - Math.exp(-scanned / 45));
}

// A stored balance as the amount field's text: plain digits, no exponent, no trailing zeros.
function amountText(btc: number): string {
  return btc.toFixed(8).replace(/\.?0+$/, '');
}

const TEXT = {
  viewTitle: { manual: 'Bitcoin balance', xpub: 'Bitcoin wallet' },
  viewSubtitle: {
    manual: 'A balance you entered by hand. Update it anytime, or connect a wallet with an xpub for automatic sync.',
    xpub: 'Read-only via your extended public key. Pellory derives every address and reads your live balance — it can never move funds.',
  },
  cardLabel: { manual: 'MANUAL BALANCE', xpub: 'COLD STORAGE BALANCE' },
  removeLink: { manual: 'Remove balance', xpub: 'Disconnect wallet' },
  removeQuestion: {
    manual: 'Remove this balance? Your tracked Bitcoin amount will be cleared. You can add it back anytime.',
    xpub: 'Disconnect this wallet? Your xpub and tracked balance will be removed. You can reconnect anytime.',
  },
  removeButton: { manual: 'Remove', xpub: 'Disconnect' },
  removing: { manual: 'Removing…', xpub: 'Disconnecting…' },
  inputTitle: { manual: 'Enter your balance', xpub: 'Connect your wallet' },
  manualSubtitle: 'Type the amount of Bitcoin you hold. Pellory tracks it as-is — you update it whenever it changes.',
  replacesKey:
    'Saving a manual balance replaces your synced wallet — the stored xpub is removed and the balance stops updating automatically.',
  keyPlaceholder: 'zpub6rFR7y4Q2A…  paste here',
  whatTitle: "What's an xpub key?",
  whatBody:
    'A public key that lets Pellory see your balance and addresses — never spend. Export it from your hardware wallet (Trezor, Ledger, Sparrow, etc.). Never paste your seed phrase or a private key.',
  reading: 'Reading your wallet',
  liveQuery: 'Live query — this could take a while.',
  slow: 'Taking longer than usual — busy public node or a wallet with lots of history. Keep waiting, or enter your balance by hand.',
  previewTitle: 'Confirm your wallet',
  previewSubtitle: 'We found this balance. Save this wallet to track it? Nothing is stored until you confirm.',
  previewLabel: 'PREVIEW BALANCE · READ-ONLY',
};

export interface WalletDialogProps extends DialogProps {
  // The close after success and the slow-scan warning run on these; the page's own timers
  // unless a caller says otherwise.
  timers?: DialogTimers;
}

export function WalletDialog({ onClose, timers = browserTimers }: WalletDialogProps): JSX.Element {
  const page = usePage();
  const provider = page.provider;
  const wallet = page.snapshot.wallet;
  const exists = wallet.mode !== null;
  const mode: Kind = wallet.mode === 'manual' ? 'manual' : 'xpub';
  const balance = Number.isFinite(wallet.balanceBtc) ? wallet.balanceBtc : 0;
  const price = getBtcPrice();

  // Everything starts afresh on every opening: the frame mounts the dialog anew each time.
  const [screen, setScreen] = useState<Screen>(exists ? 'view' : 'input');
  const [kind, setKind] = useState<Kind>(mode);
  const [keyText, setKeyText] = useState('');
  const [amount, setAmount] = useState('');
  const [preview, setPreview] = useState<{ key: string; btc: number } | null>(null);
  const [status, setStatus] = useState<Status>('idle');
  const [error, setError] = useState<string | null>(null);
  const [scanned, setScanned] = useState(0);
  const [slow, setSlow] = useState(false);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [removing, setRemoving] = useState(false);

  // Each preview belongs to a generation; the outcome of one that is no longer current is
  // ignored (the user moved on, or the dialog closed).
  const generation = useRef(0);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  useEffect(() => {
    if (status !== 'done') return;
    const timer = timers.setTimeout(() => close.current(), CLOSE_AFTER_SUCCESS_MS);
    return () => timers.clearTimeout(timer);
  }, [status]);

  const previewing = status === 'previewing';
  const previewRun = generation.current;
  useEffect(() => {
    if (!previewing) return;
    const timer = timers.setTimeout(() => setSlow(true), SLOW_SCAN_MS);
    return () => timers.clearTimeout(timer);
  }, [previewing, previewRun]);

  const busy = status === 'syncing' || status === 'done';

  // Leaves a running preview behind: whatever it finds is ignored.
  const abandonPreview = () => {
    generation.current++;
    setSlow(false);
    if (status === 'previewing') setStatus('idle');
  };

  const chooseKind = (next: Kind) => {
    if (next === kind) return;
    abandonPreview();
    setKind(next);
    setError(null);
  };

  const goInput = (next: Kind, prefill = '') => {
    setKind(next);
    setAmount(prefill);
    setError(null);
    setStatus('idle');
    setConfirmRemove(false);
    setScreen('input');
  };

  const back = () => {
    abandonPreview();
    setError(null);
    setStatus('idle');
    setScreen('view');
  };

  async function sync(request: WalletSyncRequest) {
    if (busy) return;
    setStatus('syncing');
    setError(null);
    try {
      await walletSync(provider, request);
      // "Saved ✓" once the change is in the store.
      await provider.whenSaved();
      setStatus('done');
    } catch (failure) {
      setError(failureText(failure));
      setStatus('error');
    }
  }

  async function confirmKey() {
    if (previewing || busy) return;
    const check = validateXpub(keyText);
    if (!check.ok) {
      setError(XPUB_REASON_MESSAGES[check.reason]);
      return;
    }
    const run = ++generation.current;
    setError(null);
    setScanned(0);
    setSlow(false);
    setStatus('previewing');
    const current = () => generation.current === run;
    try {
      const found = await previewXpub(provider, check.xpub, undefined, (count) => {
        if (current()) setScanned(count);
      });
      if (!current()) return;
      const btc = typeof found.balance_btc === 'number' && Number.isFinite(found.balance_btc) ? found.balance_btc : 0;
      setPreview({ key: check.xpub, btc });
      setStatus('idle');
      setScreen('preview');
    } catch (failure) {
      if (!current()) return;
      setError(failureText(failure));
      setStatus('idle');
    }
  }

  function saveManual(event?: Event) {
    event?.preventDefault();
    const value = Number(amount);
    if (!Number.isFinite(value) || value <= 0) {
      setError(INVALID_AMOUNT);
      return;
    }
    void sync({ manual_btc: value });
  }

  async function remove() {
    if (removing) return;
    setRemoving(true);
    setError(null);
    try {
      await walletDisconnect(provider);
      close.current();
    } catch (failure) {
      setError(failureText(failure));
      setConfirmRemove(false);
      setRemoving(false);
    }
  }

  const saveLabel = (idle: string) =>
    status === 'syncing' ? 'Saving…' : status === 'done' ? 'Saved ✓' : status === 'error' ? 'Try again' : idle;

  let title: string;
  let subtitle: JSX.Element | string;
  let body: JSX.Element;

  if (screen === 'view') {
    title = TEXT.viewTitle[mode];
    subtitle = TEXT.viewSubtitle[mode];
    body = (
      <>
        <div class="wallet-card">
          <div class="wallet-card-label">{TEXT.cardLabel[mode]}</div>
          <div class="wallet-card-btc">{fmtBtc(balance) + ' BTC'}</div>
          <div class="wallet-card-sub">{'≈ ' + fmtFiat(balance * price) + ' · ' + fmtSats(btcToSats(balance)) + ' sats'}</div>
        </div>
        {error && (
          <div class="notice notice-error" role="alert">
            {error}
          </div>
        )}
        <div class="actions">
          {mode === 'manual' ? (
            <>
              <button type="button" class="btn btn-primary lg block" onClick={() => goInput('manual', balance > 0 ? amountText(balance) : '')}>
                Update amount
              </button>
              <button type="button" class="btn btn-soft lg block" onClick={() => goInput('xpub')}>
                Switch to synced wallet
              </button>
            </>
          ) : (
            <>
              <button
                type="button"
                class={`btn btn-primary lg block${status === 'done' ? ' saved' : ''}`}
                disabled={busy || removing}
                onClick={() => void sync({})}
              >
                {status === 'syncing' ? 'Syncing…' : status === 'done' ? 'Updated ✓' : 'Re-sync balance'}
              </button>
              <button type="button" class="btn btn-soft lg block" disabled={busy || removing} onClick={() => goInput('xpub')}>
                Replace wallet
              </button>
            </>
          )}
        </div>
        {confirmRemove ? (
          <div class="notice-confirm">
            <p class="wallet-remove-question">{TEXT.removeQuestion[mode]}</p>
            <div class="actions-row">
              <button type="button" class="btn btn-danger lg block" disabled={removing} onClick={() => void remove()}>
                {removing ? TEXT.removing[mode] : TEXT.removeButton[mode]}
              </button>
              <button type="button" class="btn btn-soft lg block" disabled={removing} onClick={() => setConfirmRemove(false)}>
                Cancel
              </button>
            </div>
          </div>
        ) : (
          <button type="button" class="btn btn-danger-link" disabled={busy} onClick={() => setConfirmRemove(true)}>
            {TEXT.removeLink[mode]}
          </button>
        )}
      </>
    );
  } else if (screen === 'input') {
    title = TEXT.inputTitle[kind];
    subtitle =
      kind === 'manual' ? (
        TEXT.manualSubtitle
      ) : (
        <>
          {'Paste your extended public key (xpub / ypub / zpub). '}
          <strong>READ-ONLY</strong>
          {' — Pellory tracks your balance without ever touching your keys.'}
        </>
      );
    const value = Number(amount);
    body = (
      <>
        <Segmented<'xpub' | 'manual'>
          label="Balance source"
          value={kind}
          onChange={chooseKind}
          disabled={busy}
          options={[
            { value: 'xpub', label: 'Sync with xpub' },
            { value: 'manual', label: 'Enter manually' },
          ]}
        />
        {kind === 'manual' ? (
          <form class="wallet-form" onSubmit={saveManual}>
            <label class="field-label" for="wallet-amount">
              BITCOIN YOU HOLD
            </label>
            <AmountInput
              id="wallet-amount"
              class="wallet-amount"
              suffix="BTC"
              value={amount}
              disabled={busy}
              onValue={(text) => {
                setAmount(text);
                setError(null);
              }}
            />
            {value > 0 && <div class="field-hint">{'≈ ' + fmtFiat(value * price) + " at today's price"}</div>}
            {exists && mode === 'xpub' && <p class="notice">{TEXT.replacesKey}</p>}
            {error && (
              <div class="field-error" role="alert">
                {error}
              </div>
            )}
            <button
              type="submit"
              class={`btn btn-primary lg block${status === 'done' ? ' saved' : ''}`}
              disabled={busy || !(value > 0)}
            >
              {saveLabel('Save balance')}
            </button>
          </form>
        ) : previewing ? (
          <div class="wallet-scan">
            <ScanRing fraction={scanFraction(scanned)} />
            <div class="wallet-scan-title">{TEXT.reading}</div>
            <div class="wallet-scan-line">{scanned > 0 ? 'Scanned ' + scanned + ' addresses…' : TEXT.liveQuery}</div>
            {slow && (
              <div class="wallet-slow">
                <p>{TEXT.slow}</p>
                <button
                  type="button"
                  class="btn btn-soft lg block"
                  onClick={() => {
                    abandonPreview();
                    setStatus('idle');
                    setError(null);
                    setKind('manual');
                  }}
                >
                  Enter balance manually
                </button>
              </div>
            )}
          </div>
        ) : (
          <>
            <textarea
              class="input wallet-key"
              rows={3}
              spellcheck={false}
              autoComplete="off"
              aria-label="Extended public key"
              placeholder={TEXT.keyPlaceholder}
              value={keyText}
              onInput={(event) => setKeyText(event.currentTarget.value)}
            />
            {error && (
              <div class="field-error" role="alert">
                {error}
              </div>
            )}
            <div class="wallet-info">
              <div class="wallet-info-title">{TEXT.whatTitle}</div>
              <div class="wallet-info-body">{TEXT.whatBody}</div>
            </div>
            <button type="button" class="btn btn-primary lg block" disabled={keyText.trim() === ''} onClick={() => void confirmKey()}>
              Confirm balance
            </button>
          </>
        )}
        {exists && (
          <button type="button" class="btn btn-link" disabled={busy} onClick={back}>
            Back
          </button>
        )}
      </>
    );
  } else {
    const found = preview ?? { key: '', btc: 0 };
    title = TEXT.previewTitle;
    subtitle = TEXT.previewSubtitle;
    body = (
      <>
        <div class="wallet-card">
          <div class="wallet-card-label">{TEXT.previewLabel}</div>
          <div class="wallet-card-btc">{fmtBtc(found.btc) + ' BTC'}</div>
          <div class="wallet-card-sub">{'≈ ' + fmtFiat(found.btc * price)}</div>
        </div>
        {error && (
          <div class="notice notice-error" role="alert">
            {error}
          </div>
        )}
        <div class="actions">
          <button
            type="button"
            class={`btn btn-primary lg block${status === 'done' ? ' saved' : ''}`}
            disabled={busy}
            onClick={() => void sync({ xpub: found.key, balance_btc: found.btc })}
          >
            {saveLabel('Looks right — save wallet')}
          </button>
          <button
            type="button"
            class="btn btn-soft lg block"
            disabled={busy}
            onClick={() => {
              setPreview(null);
              setError(null);
              setStatus('idle');
              setScreen('input');
            }}
          >
            Use a different key
          </button>
        </div>
      </>
    );
  }

  return (
    <Modal onClose={onClose} label={title} width={460} class="wallet-dialog">
      <ModalHead title={title} subtitle={subtitle} onClose={onClose} />
      {body}
    </Modal>
  );
}

export function ScanRing({ fraction }: { fraction: number }): JSX.Element {
  const radius = 34;
  const length = 2 * Math.PI * radius;
  return (
    <svg class="wallet-ring" width="84" height="84" viewBox="0 0 84 84" role="img" aria-label="Scan progress" data-fraction={fraction.toFixed(4)}>
      <circle class="wallet-ring-track" cx="42" cy="42" r={radius} />
      <circle
        class="wallet-ring-fill"
        cx="42"
        cy="42"
        r={radius}
        stroke-dasharray={length.toFixed(2)}
        stroke-dashoffset={(length * (1 - fraction)).toFixed(2)}
        transform="rotate(-90 42 42)"
      />
    </svg>
  );
}

DIALOGS.wallet = WalletDialog;
