// The first run's money steps: the wallet (an extended public key, scanned and confirmed, or a
// balance typed by hand), the other accounts and debts, and the reveal of what was set up.
// Each result is stored as soon as the user confirms it.

import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { Button } from '../../kit/Button';
import { Field, TextInput } from '../../kit/Field';
import { Chips } from '../../kit/Segmented';
import { SATS_PER_BTC } from '../../market/currencies';
import { fmtBtc, fmtFiat, fmtSats } from '../../market/format';
import { fiatToUsd, getActiveSymbol } from '../../market/units';
import { createAccount, deleteAccount, type Account } from '../../networth/accounts';
import { ACCOUNT_TYPES } from '../../networth/netWorth';
import { previewXpub, walletSync } from '../../wallet/flows';
import { scanFraction, ScanRing, SLOW_SCAN_MS } from '../../wallet/WalletDialog';
import { validateXpub } from '../../wallet/xpub';
import { amountOf } from './answers';
import { accountTotals, ADD_FAILED, failureText, KEY_REFUSALS, revealFigures, WALLET_GUIDES } from './money';
import { AmountField, Step, type StepProps } from './Step';

// ---- 8. Wallet

type WalletMode = 'xpub' | 'manual';
type WalletPhase = 'entry' | 'working' | 'confirm' | 'done';

const READ_ONLY = <strong>READ-ONLY</strong>;
const WALLET_TITLE = "Where's your Bitcoin stored?";
const WALLET_SUBTITLE = <>Connect {READ_ONLY} with your extended public key, or enter a balance by hand.</>;
const KEY_PLACEHOLDER = 'zpub6rFR7y4Q2A…  paste here';

const finiteBtc = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// The first run's cards: a tag above what the card holds.
function OnbCard({ tag, class: extra, children }: { tag: string; class: string; children: ComponentChildren }): JSX.Element {
  return (
    <div class={`onb-card ${extra}`}>
      <div class="onb-card-tag">{tag}</div>
      {children}
    </div>
  );
}

// An amount of bitcoin (already formatted) with its value below.
function BalanceCard({ tag, btc, value, class: extra = '' }: { tag: string; btc: string; value: string; class?: string }): JSX.Element {
  return (
    <OnbCard tag={tag} class={`onb-balance ${extra}`.trim()}>
      <div class="onb-card-figure">
        {btc} <span class="onb-card-unit">BTC</span>
      </div>
      <div class="onb-card-sub">{value}</div>
    </OnbCard>
  );
}

export function WalletStep({ answers, update, next, provider, snapshot, price, timers }: StepProps): JSX.Element {
  const stored = snapshot.wallet;
  // Shown again after a wallet was saved in this run: what was saved.
  const saved = answers.walletConnected && stored.mode !== null;
  const [phase, setPhase] = useState<WalletPhase>(saved ? 'done' : 'entry');
  const [mode, setMode] = useState<WalletMode>(saved && stored.mode === 'manual' ? 'manual' : 'xpub');
  const [keyText, setKeyText] = useState('');
  const [amount, setAmount] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [scanned, setScanned] = useState(0);
  const [slow, setSlow] = useState(false);
  const [preview, setPreview] = useState<{ key: string; btc: number } | null>(null);
  const [saving, setSaving] = useState(false);
  const [guideOpen, setGuideOpen] = useState(false);
  const [guide, setGuide] = useState(WALLET_GUIDES[0]!.name);

  // Each scan has a generation: only the current one's progress and outcome count. Leaving the
  // step, cancelling or switching to a typed balance ends the scan and its requests.
  const generation = useRef(0);
  const scan = useRef<AbortController | null>(null);
  const live = useRef(true);
  const stopScan = () => {
    generation.current++;
    scan.current?.abort();
    scan.current = null;
  };
  useEffect(
    () => () => {
      live.current = false;
      stopScan();
    },
    [],
  );

  const scanning = phase === 'working' && mode === 'xpub';
  const scanRun = generation.current;
  useEffect(() => {
    if (!scanning) return;
    const timer = timers.setTimeout(() => setSlow(true), SLOW_SCAN_MS);
    return () => timers.clearTimeout(timer);
  }, [scanning, scanRun]);

  async function connect() {
    const check = validateXpub(keyText);
    if (!check.ok) {
      setError(KEY_REFUSALS[check.reason]);
      return;
    }
    stopScan();
    const run = generation.current;
    const controller = new AbortController();
    scan.current = controller;
    const current = () => generation.current === run;
    setError(null);
    setScanned(0);
    setSlow(false);
    setPhase('working');
    try {
      const found = await previewXpub(provider, check.xpub, controller.signal, (count) => {
        if (current()) setScanned(count);
      });
      if (!current()) return;
      scan.current = null;
      setPreview({ key: check.xpub, btc: finiteBtc(found.balance_btc) });
      setPhase('confirm');
    } catch (failure) {
      if (!current()) return;
      scan.current = null;
      setError(failureText(failure));
      setPhase('entry');
    }
  }

  function switchMode(to: WalletMode) {
    setMode(to);
    setError(null);
  }

  function cancelScan(toManual = false) {
    stopScan();
    setSlow(false);
    setError(null);
    if (toManual) setMode('manual');
    setPhase('entry');
  }

  async function saveKey() {
    if (!preview || saving) return;
    setSaving(true);
    setError(null);
    try {
      const result = await walletSync(provider, { xpub: preview.key, balance_btc: preview.btc });
      if (!live.current) return;
      update({ walletConnected: true, walletBtc: result.balance_btc, walletManual: false });
      next();
    } catch (failure) {
      if (!live.current) return;
      setError(failureText(failure));
      setSaving(false);
    }
  }

  async function saveManual() {
    const value = amountOf(amount);
    if (!(value > 0)) return;
    stopScan();
    setError(null);
    setPhase('working');
    try {
      const result = await walletSync(provider, { manual_btc: value });
      if (!live.current) return;
      update({ walletConnected: true, walletBtc: result.balance_btc, walletManual: true });
      setPhase('done');
    } catch (failure) {
      if (!live.current) return;
      setError(failureText(failure));
      setPhase('entry');
    }
  }

  const errorLine = error && (
    <div class="field-error onb-error" role="alert">
      {error}
    </div>
  );

  if (phase === 'done') {
    const manual = stored.mode !== null ? stored.mode === 'manual' : answers.walletManual;
    const btc = stored.mode !== null ? finiteBtc(stored.balanceBtc) : answers.walletBtc;
    return (
      <Step
        class="onb-wallet"
        title={manual ? 'Balance saved' : 'Found it.'}
        actions={
          <Button variant="primary" size="lg" block class="onb-next" onClick={next}>
            Continue
          </Button>
        }
      >
        <BalanceCard tag={manual ? 'SAVED · MANUAL BALANCE' : 'CONNECTED · READ-ONLY'} btc={fmtBtc(btc)} value={`≈ ${fmtFiat(btc * price)}`} />
        <p class="onb-note">
          {manual ? 'You can update this anytime in the app — or connect a wallet later for automatic sync.' : 'Syncs automatically from now on.'}
        </p>
      </Step>
    );
  }

  if (phase === 'working') {
    if (mode === 'manual') {
      return (
        <Step class="onb-wallet" title="Saving your balance" subtitle="Nothing to scan — this number is yours to update anytime.">
          <div class="onb-scan">
            <div class="onb-scan-line">Saving your Bitcoin balance…</div>
          </div>
        </Step>
      );
    }
    return (
      <Step
        class="onb-wallet"
        title="Reading your wallet"
        subtitle="Live query to public blockchain history. This could take a while — nothing here can move your funds."
        actions={
          <Button variant="soft" size="lg" block class="onb-scan-cancel" onClick={() => cancelScan()}>
            Cancel
          </Button>
        }
      >
        <div class="onb-scan">
          <ScanRing fraction={scanFraction(scanned)} />
          <div class="onb-scan-line">{scanned > 0 ? `Scanned ${scanned} addresses…` : 'Scanning addresses for your balance…'}</div>
          {slow && (
            <div class="onb-slow">
              <p>
                Taking longer than usual — busy public node or a wallet with lots of history. You can keep waiting, or enter your
                balance by hand.
              </p>
              <Button variant="soft" block onClick={() => cancelScan(true)}>
                Enter balance manually
              </Button>
            </div>
          )}
        </div>
      </Step>
    );
  }

  if (phase === 'confirm' && preview) {
    return (
      <Step
        class="onb-wallet"
        title="Found it."
        subtitle="Confirm this is your wallet — nothing is saved until you do."
        actions={
          <div class="actions">
            <Button variant="primary" size="lg" block class="onb-wallet-save" disabled={saving} onClick={() => void saveKey()}>
              {saving ? 'Saving…' : 'Looks Right — Save & Continue'}
            </Button>
            <Button
              variant="soft"
              size="lg"
              block
              disabled={saving}
              onClick={() => {
                setPreview(null);
                setError(null);
                setPhase('entry');
              }}
            >
              Use a different key
            </Button>
          </div>
        }
      >
        <BalanceCard tag="PREVIEW · READ-ONLY" btc={fmtBtc(preview.btc)} value={`≈ ${fmtFiat(preview.btc * price)}`} />
        {errorLine}
      </Step>
    );
  }

  if (mode === 'manual') {
    const value = amountOf(amount);
    return (
      <Step
        class="onb-wallet"
        title={WALLET_TITLE}
        subtitle={WALLET_SUBTITLE}
        actions={
          <Button variant="primary" size="lg" block class="onb-wallet-add" disabled={!(value > 0)} onClick={() => void saveManual()}>
            Add balance
          </Button>
        }
      >
        <Field label="BTC in cold storage" for="onb-wallet-amount" hint={value > 0 ? `≈ ${fmtFiat(value * price)} at today's price` : null}>
          <AmountField
            id="onb-wallet-amount"
            suffix="BTC"
            value={amount}
            onValue={(text) => {
              setAmount(text);
              setError(null);
            }}
          />
        </Field>
        {errorLine}
        <Button variant="link" class="onb-switch-mode" onClick={() => switchMode('xpub')}>
          ← Connect with an xpub instead
        </Button>
      </Step>
    );
  }

  const steps = WALLET_GUIDES.find((g) => g.name === guide)?.steps ?? [];
  return (
    <Step
      class="onb-wallet"
      title={WALLET_TITLE}
      subtitle={WALLET_SUBTITLE}
      actions={
        <Button variant="primary" size="lg" block class="onb-wallet-connect" disabled={keyText.trim() === ''} onClick={() => void connect()}>
          Connect wallet
        </Button>
      }
    >
      <Field label="Extended public key" for="onb-wallet-key">
        <textarea
          id="onb-wallet-key"
          class="input onb-key"
          rows={4}
          placeholder={KEY_PLACEHOLDER}
          autoComplete="off"
          autocapitalize="off"
          autoCorrect="off"
          spellcheck={false}
          value={keyText}
          onInput={(event) => {
            setKeyText(event.currentTarget.value);
            setError(null);
          }}
        />
      </Field>
      {errorLine}
      <Button variant="link" class="onb-switch-mode" onClick={() => switchMode('manual')}>
        Or enter your BTC amount manually →
      </Button>
      <div class="onb-info">
        <div class="onb-info-title">What's an xpub key?</div>
        <p class="onb-info-text">
          Your hardware wallet can generate a {READ_ONLY} key that lets Pellory see your balance and live sync for the best
          accuracy. Nothing can be moved. Pellory will <strong>NEVER</strong> ask for your private keys. Your funds are safe.
        </p>
        <Button variant="link" class="onb-guide-toggle" aria-expanded={guideOpen} onClick={() => setGuideOpen(!guideOpen)}>
          How do I find mine?
        </Button>
        <Chips
          label="Hardware wallet"
          options={WALLET_GUIDES.map((g) => ({ value: g.name, label: g.name }))}
          value={guide}
          onChange={(name) => {
            setGuide(name);
            setGuideOpen(true);
          }}
        />
        {guideOpen && (
          <ol class="onb-guide-steps">
            {steps.map((text) => (
              <li key={text}>{text}</li>
            ))}
          </ol>
        )}
      </div>
    </Step>
  );
}

// ---- 9. Accounts and debts

type AssetType = (typeof ACCOUNT_TYPES)[number];

export function AccountsStep({ answers, next, provider, price }: StepProps): JSX.Element {
  // Read once when the step opens; kept here as the user adds and removes.
  const [accounts, setAccounts] = useState<Account[]>(() => provider.accounts?.list() ?? []);
  const [form, setForm] = useState<{ liability: boolean } | null>(null);
  // The name field takes the focus as the form opens, in the same task that draws it: a focus
  // left to the browser's autofocus (or to a later effect) could land after the user has moved
  // on to the balance, and the rest of what they type would go into the name.
  const formRef = useRef<HTMLFormElement>(null);
  useLayoutEffect(() => {
    if (form) formRef.current?.querySelector<HTMLInputElement>('#onb-account-name')?.focus();
  }, [form]);
  const [name, setName] = useState('');
  const [type, setType] = useState<AssetType>('Cash');
  const [amount, setAmount] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const inBtc = answers.denom === 'btc';
  const satsOf = (usd: number) => (price > 0 ? (usd / price) * SATS_PER_BTC : 0);

  const open = (liability: boolean) => {
    setForm({ liability });
    setName('');
    setType('Cash');
    setAmount('');
    setError(null);
  };

  const add = () => {
    if (!form || adding) return;
    setAdding(true);
    const result = createAccount(provider, {
      name: name.trim(),
      type: form.liability ? 'Other' : type,
      balanceUsd: fiatToUsd(amountOf(amount)),
      isLiability: form.liability,
    });
    setAdding(false);
    const record = result.id === null ? undefined : provider.accounts?.list().find((a) => a.id === result.id);
    if (result.error !== null || !record) {
      setError(ADD_FAILED);
      return;
    }
    setAccounts((list) => [...list, record]);
    setForm(null);
  };

  const remove = (account: Account) => {
    setAccounts((list) => list.filter((a) => a.id !== account.id));
    if (deleteAccount(provider, account.id).error !== null) setAccounts(provider.accounts?.list() ?? []);
  };

  const value = amountOf(amount);
  const usd = fiatToUsd(value);
  const hint = `≈ ${inBtc ? `${fmtBtc(price > 0 ? usd / price : 0)} BTC` : `${fmtSats(satsOf(usd))} sats`} at today's price`;
  const totals = accountTotals(accounts);

  return (
    <Step
      class="onb-accounts"
      title="Add your other accounts."
      subtitle={`Cash, savings, debts — Pellory prices it all in ${answers.denom === 'sats' ? 'sats' : 'Bitcoin'}.`}
      actions={
        <Button variant="primary" size="lg" block class="onb-next" onClick={next}>
          Continue
        </Button>
      }
    >
      <div class="onb-card onb-bank" aria-disabled="true">
        <div class="onb-bank-title">
          Link your bank <span class="tag">COMING SOON</span>
        </div>
        <div class="onb-card-sub">Automatic sync via Plaid — read-only.</div>
      </div>
      {accounts.length > 0 && (
        <div class="onb-card onb-account-list">
          {accounts.map((account) => (
            <div key={account.id} class="onb-account">
              <div class="onb-account-text">
                <div class="onb-account-name">{account.name}</div>
                <div class="onb-account-type">{account.isLiability ? 'Liability' : account.type}</div>
              </div>
              <div class="onb-account-figures">
                <div class={`onb-account-balance${account.isLiability ? ' owed' : ''}`}>
                  {(account.isLiability ? '−' : '') + fmtFiat(account.balanceUsd)}
                </div>
                <div class="onb-account-sats">{`${fmtSats(satsOf(account.balanceUsd))} sats`}</div>
              </div>
              <button type="button" class="modal-close onb-account-remove" aria-label={`Remove ${account.name}`} onClick={() => remove(account)}>
                ×
              </button>
            </div>
          ))}
          <div class="onb-account-net">
            <span>Net Balance</span>
            <span class="onb-account-net-value">{fmtFiat(totals.netUsd)}</span>
          </div>
        </div>
      )}
      {form ? (
        <form
          ref={formRef}
          class="onb-card onb-account-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (name.trim() !== '' && value > 0) add();
          }}
        >
          <Field label={form.liability ? 'What do you owe on?' : 'Account name'} for="onb-account-name">
            <TextInput
              id="onb-account-name"
              placeholder={form.liability ? 'e.g. Visa card' : 'e.g. Ally Savings'}
              value={name}
              onValue={setName}
            />
          </Field>
          {!form.liability && (
            <Field label="TYPE">
              <Chips<AssetType> label="Type" options={ACCOUNT_TYPES.map((t) => ({ value: t, label: t }))} value={type} onChange={setType} />
            </Field>
          )}
          <Field label={form.liability ? 'Amount owed' : 'Balance'} for="onb-account-amount" hint={hint}>
            <AmountField id="onb-account-amount" prefix={getActiveSymbol().trim()} value={amount} onValue={setAmount} />
          </Field>
          {error && (
            <div class="field-error" role="alert">
              {error}
            </div>
          )}
          <div class="actions-row">
            <Button type="submit" variant="primary" class="onb-account-add" disabled={adding || name.trim() === '' || !(value > 0)}>
              {adding ? 'Adding…' : form.liability ? 'Add liability' : 'Add account'}
            </Button>
            <Button variant="soft" onClick={() => setForm(null)}>
              Cancel
            </Button>
          </div>
        </form>
      ) : (
        <div class="actions-row onb-account-buttons">
          <Button class="onb-add-account" onClick={() => open(false)}>
            + Add an account
          </Button>
          <Button class="onb-add-liability" onClick={() => open(true)}>
            + Add a liability
          </Button>
        </div>
      )}
      <p class="onb-note">Saved to your Pellory as you go — everything's ready the moment you land in the app.</p>
    </Step>
  );
}

// ---- 10. Reveal

export function RevealStep({ answers, next, snapshot, price }: StepProps): JSX.Element {
  const wallet = snapshot.wallet;
  const figures = revealFigures({
    walletBtc: wallet.mode !== null ? finiteBtc(wallet.balanceBtc) : 0,
    accounts: snapshot.accounts as unknown as Account[],
    goal: answers.goal,
    priceUsd: price,
    fiatToUsd,
  });
  return (
    <Step
      class="onb-reveal"
      title={
        <>
          Here's how Pellory
          <br />
          sees your world.
        </>
      }
      actions={
        <Button variant="primary" size="lg" block class="onb-next" onClick={next}>
          Continue
        </Button>
      }
    >
      <BalanceCard tag="YOUR STACK" class="onb-reveal-stack" btc={figures.stack.btc} value={figures.stack.value} />
      {figures.netWorth && (
        <OnbCard tag="NET WORTH" class="onb-reveal-net">
          <div class="onb-card-figure">{figures.netWorth.value}</div>
          <div class="onb-card-sub">{figures.netWorth.detail}</div>
        </OnbCard>
      )}
      {figures.goal && (
        <OnbCard tag="YOUR GOAL" class="onb-reveal-goal">
          <div class="onb-card-name">{figures.goal.name}</div>
          <div class="onb-card-sub">{figures.goal.detail}</div>
        </OnbCard>
      )}
      <p class="onb-note">Every figure stays in sats and dollars side by side. From here, your dashboard updates as your stack and spending move.</p>
    </Step>
  );
}
