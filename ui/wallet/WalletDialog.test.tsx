// @vitest-environment happy-dom
// The wallet dialog, opened through the real frame over a real store provider whose document
// lives in a local-storage stand-in. Scans are real and the block explorer is a stand-in
// transport; the dialog's own timers (close after success, slow-scan warning) are run by hand.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { memoryStorage } from '../data/testing';
import { createDataCache } from '../data/cache';
import { emptyData, toExport, type StoredRecord, type WalletRecord } from '../data/document';
import { setFetchTransport } from '../data/http';
import type { StoreProvider } from '../data/provider';
import { App } from '../frame/App';
import { typeInto as typeIntoField, waitFor } from '../kit/testing';
import { usePage, type PageContext } from '../context/page';
import { DIALOGS, SECTION_VIEWS } from '../context/registries';
import { setBtcPrice } from '../market/prices';
import { explorerStandIn, type ExplorerStandIn } from './esplora.testing';
import { walletDeriver } from './scan';
import { keepAmount } from '../kit/AmountInput';
import { CLOSE_AFTER_SUCCESS_MS, scanFraction, SLOW_SCAN_MS, WalletDialog, type DialogTimers } from './WalletDialog';

const registered = DIALOGS.wallet;

// The BIP84 test vector's account key.
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const receive = (index: number) => walletDeriver(ZPUB).address('p2wpkh', 0, index);

interface Timer {
  run(): void;
  ms: number;
  live: boolean;
}

function handTimers(): DialogTimers & { list: Timer[] } {
  const list: Timer[] = [];
  return {
    list,
    setTimeout(run, ms) {
      const timer = { run, ms, live: true };
      list.push(timer);
      return timer;
    },
    clearTimeout(handle) {
      (handle as Timer).live = false;
    },
  };
}

let root: HTMLElement;
let page: PageContext;
let provider: StoreProvider;
let net: ExplorerStandIn;
let timers: ReturnType<typeof handTimers>;
let gates: (() => void)[];

// Holds the explorer's answers back until the returned function is called.
function holdAnswers(after = 0): () => void {
  let open: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (open = resolve));
  gates.push(open);
  net.wait = () => (lookups().length > after ? gate : Promise.resolve());
  return open;
}

async function openDialog(wallet: Partial<WalletRecord> = {}, snapshots: StoredRecord[] = []) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.onboardingCompleted = true;
  Object.assign(doc.wallet, wallet);
  doc.snapshots.push(...snapshots);
  window.history.replaceState(null, '', '/goals');
  provider = createLocalStorageProvider({ storage: memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  await act(async () => page.openModal('wallet'));
}

const lookups = () => net.urls.filter((url) => url.includes('/address/'));
const dialog = () => root.querySelector<HTMLElement>('[role="dialog"]');
const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;
const stored = () => provider.wallet!.get();
const snapshots = () => provider.wallet!.listSnapshots();

function button(label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}
const hasButton = (label: string) => [...root.querySelectorAll('button')].some((b) => b.textContent?.trim() === label);

async function click(label: string) {
  const target = button(label);
  await act(async () => {
    target.click();
  });
}

const typeInto = (selector: string, value: string) => typeIntoField(root, selector, value);

// Runs the dialog's pending timers of that length.
async function fire(ms: number) {
  const live = () => timers.list.filter((t) => t.live && t.ms === ms);
  // A timer set in an effect is set once the render that asks for it is done.
  await waitFor(() => live().length > 0);
  const due = live();
  await act(async () => {
    for (const timer of due) {
      timer.live = false;
      timer.run();
    }
  });
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  setBtcPrice({ usd: 64_000 });
  net = explorerStandIn();
  setFetchTransport(net);
  timers = handTimers();
  gates = [];
  DIALOGS.wallet = (props) => <WalletDialog {...props} timers={timers} />;
  SECTION_VIEWS.goals = () => {
    page = usePage();
    return null;
  };
});

afterEach(async () => {
  // No scan is left waiting: the explorer limiter is shared by every test of the file.
  for (const open of gates) open();
  await waitFor(() => net.inFlight === 0);
  render(null, root);
  root.remove();
  DIALOGS.wallet = registered;
  delete SECTION_VIEWS.goals;
  setFetchTransport(async () => new Response('{}', { status: 503 }));
});

describe('the amount field', () => {
  it.each([
    ['1.2.3', '1.23'],
    ['..5', '.5'],
    ['0,5 BTC', '05'],
    ['12', '12'],
  ])('keeps %s as %s', (typed, kept) => {
    expect(keepAmount(typed)).toBe(kept);
  });
});

describe('the scan ring', () => {
  it.each([
    [0, 0],
    [45, 1 - Math.exp(-1)],
    [10_000, 0.95],
  ])('after %s addresses is %s full', (scanned, fraction) => {
    expect(scanFraction(scanned)).toBeCloseTo(fraction, 12);
  });
});

describe('entering a balance by hand', () => {
  it('typed one, point, two, point, three keeps one point, saves, says "Saved ✓" and closes 1,100 ms later', async () => {
    expect(registered).toBe(WalletDialog);
    await openDialog();
    expect(text('.modal-title')).toBe('Connect your wallet');
    await click('Enter manually');
    expect(text('.modal-title')).toBe('Enter your balance');
    expect(text('.modal-subtitle')).toBe('Type the amount of Bitcoin you hold. Pellory tracks it as-is — you update it whenever it changes.');
    expect(text('.field-label')).toBe('BITCOIN YOU HOLD');
    expect(root.querySelector<HTMLInputElement>('#wallet-amount')!.placeholder).toBe('0.00');
    expect(button('Save balance').disabled).toBe(true);
    expect(root.querySelector('.notice')).toBeNull();
    expect(hasButton('Back')).toBe(false);

    const field = () => root.querySelector<HTMLInputElement>('#wallet-amount')!;
    const seen: string[] = [];
    for (const key of ['1', '.', '2', '.', '3']) {
      await typeInto('#wallet-amount', field().value + key);
      seen.push(field().value);
    }
    expect(seen).toEqual(['1', '1.', '1.2', '1.2', '1.23']);
    expect(text('.field-hint')).toBe("≈ $78,720 at today's price");

    await click('Save balance');
    await waitFor(() => hasButton('Saved ✓'));
    expect(button('Saved ✓').disabled).toBe(true);
    expect(stored()).toMatchObject({ mode: 'manual', xpub: null, balanceBtc: 1.23, lastScanAt: null });
    expect(snapshots()).toEqual([expect.objectContaining({ balanceSats: 123_000_000, priceUsd: 64_000 })]);
    expect(dialog()).not.toBeNull();
    await fire(CLOSE_AFTER_SUCCESS_MS);
    expect(dialog()).toBeNull();
    expect(page.modal).toBeNull();
  });

  it('an amount that is no number is refused when submitted; typing clears the message', async () => {
    await openDialog();
    await click('Enter manually');
    await typeInto('#wallet-amount', '.');
    await act(async () => {
      root.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    });
    expect(text('.field-error')).toBe('Enter a valid Bitcoin amount.');
    expect(stored().mode).toBeNull();
    await typeInto('#wallet-amount', '.1');
    expect(root.querySelector('.field-error')).toBeNull();
  });
});

describe('connecting a key', () => {
  it('scans with progress, warns after 90 s, previews, and saves the previewed balance without scanning again', async () => {
    await openDialog();
    expect(text('.modal-subtitle')).toBe(
      'Paste your extended public key (xpub / ypub / zpub). READ-ONLY — Pellory tracks your balance without ever touching your keys.',
    );
    expect(text('.modal-subtitle strong')).toBe('READ-ONLY');
    expect(root.querySelector<HTMLTextAreaElement>('.wallet-key')!.placeholder).toBe('zpub6rFR7y4Q2A…  paste here');
    expect(text('.wallet-info-title')).toBe("What's an xpub key?");
    await typeInto('.wallet-key', '   ');
    expect(button('Confirm balance').disabled).toBe(true);

    net.activity.set(receive(0), { chain: { funded: 25_000_000, txCount: 1 } });
    const open = holdAnswers(40);
    await typeInto('.wallet-key', `  ${ZPUB}\n`);
    await click('Confirm balance');
    expect(text('.wallet-scan-title')).toBe('Reading your wallet');
    await waitFor(() => text('.wallet-scan-line') === 'Scanned 40 addresses…');
    expect(root.querySelector('.wallet-ring')!.getAttribute('data-fraction')).toBe(scanFraction(40).toFixed(4));
    expect(root.querySelector('.wallet-slow')).toBeNull();
    await fire(SLOW_SCAN_MS);
    expect(text('.wallet-slow p')).toBe(
      'Taking longer than usual — busy public node or a wallet with lots of history. Keep waiting, or enter your balance by hand.',
    );
    open();

    await waitFor(() => text('.modal-title') === 'Confirm your wallet');
    expect(text('.modal-subtitle')).toBe('We found this balance. Save this wallet to track it? Nothing is stored until you confirm.');
    expect(text('.wallet-card-label')).toBe('PREVIEW BALANCE · READ-ONLY');
    expect(text('.wallet-card-btc')).toBe('0.2500 BTC');
    expect(text('.wallet-card-sub')).toBe('≈ $16,000');
    expect(stored().mode).toBeNull();

    const scannedBefore = lookups().length;
    await click('Looks right — save wallet');
    await waitFor(() => hasButton('Saved ✓'));
    expect(lookups()).toHaveLength(scannedBefore);
    expect(button('Saved ✓').disabled).toBe(true);
    expect(button('Use a different key').disabled).toBe(true);
    expect(stored()).toMatchObject({ mode: 'xpub', xpub: ZPUB, balanceBtc: 0.25 });
    expect(snapshots()).toEqual([expect.objectContaining({ balanceSats: 25_000_000 })]);
    await fire(CLOSE_AFTER_SUCCESS_MS);
    expect(dialog()).toBeNull();
  });

  it('"Use a different key" discards the preview', async () => {
    await openDialog();
    await typeInto('.wallet-key', ZPUB);
    await click('Confirm balance');
    await waitFor(() => text('.modal-title') === 'Confirm your wallet');
    await click('Use a different key');
    expect(text('.modal-title')).toBe('Connect your wallet');
    expect(root.querySelector('.wallet-key')).not.toBeNull();
    expect(stored().mode).toBeNull();
  });

  it('a key that fails its check shows the reason and sends nothing', async () => {
    await openDialog();
    await typeInto('.wallet-key', 'abandon '.repeat(11) + 'about');
    await click('Confirm balance');
    expect(text('.field-error')).toBe(
      'That looks like a recovery phrase. Never paste seed words. Pellory only needs your extended PUBLIC key (xpub/zpub).',
    );
    await typeInto('.wallet-key', ZPUB.slice(0, -1) + 't');
    await click('Confirm balance');
    expect(text('.field-error')).toBe('This key looks corrupted — double-check that you copied every character.');
    expect(lookups()).toEqual([]);
  });

  it('a failed scan shows the scan’s text unchanged and returns to the key field', async () => {
    await openDialog();
    const bad = receive(3);
    net.answerFor = (_url, address) => (address === bad ? { json: { address } } : undefined);
    await typeInto('.wallet-key', ZPUB);
    await click('Confirm balance');
    await waitFor(() => root.querySelector('.field-error') !== null);
    expect(text('.field-error')).toBe(`esplora answer without chain_stats for ${bad}`);
    expect(root.querySelector<HTMLTextAreaElement>('.wallet-key')!.value).toBe(ZPUB);
    expect(button('Confirm balance').disabled).toBe(false);
  });

  it.each([
    ['finds a balance', () => net.activity.set(receive(0), { chain: { funded: 5_000, txCount: 1 } })],
    ['fails', () => (net.answerFor = () => ({ json: {} }))],
  ])('a preview that %s after the switch to manual entry changes nothing', async (_name, outcome) => {
    await openDialog();
    outcome();
    const open = holdAnswers();
    await typeInto('.wallet-key', ZPUB);
    await click('Confirm balance');
    expect(text('.wallet-scan-line')).toBe('Live query — this could take a while.');
    await fire(SLOW_SCAN_MS);
    await click('Enter balance manually');
    expect(text('.modal-title')).toBe('Enter your balance');
    await typeInto('#wallet-amount', '0.3');

    open();
    await waitFor(() => lookups().length > 0 && net.inFlight === 0);
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(text('.modal-title')).toBe('Enter your balance');
    expect(root.querySelector<HTMLInputElement>('#wallet-amount')!.value).toBe('0.3');
    expect(root.querySelector('.field-error')).toBeNull();
    expect(root.querySelector('.wallet-slow')).toBeNull();
    expect(stored().mode).toBeNull();
  });
});

const KEY_WALLET = { mode: 'xpub', xpub: ZPUB, balanceBtc: 0.5, lastScanAt: '2026-01-02T00:00:00.000Z' };
const MANUAL_WALLET = { mode: 'manual', xpub: null, balanceBtc: 0.5, lastScanAt: null };

describe('a key wallet', () => {
  it('re-syncs: "Syncing…", then "Updated ✓" with the new balance shown, and closes 1,100 ms later', async () => {
    await openDialog(KEY_WALLET);
    net.activity.set(receive(1), { chain: { funded: 75_000_000, txCount: 1 } });
    const open = holdAnswers();
    await click('Re-sync balance');
    expect(button('Syncing…').disabled).toBe(true);
    expect(button('Replace wallet').disabled).toBe(true);
    open();
    await waitFor(() => hasButton('Updated ✓'));
    expect(root.querySelector('.btn-primary.saved')).not.toBeNull();
    expect(text('.wallet-card-btc')).toBe('0.7500 BTC');
    expect(stored()).toMatchObject({ mode: 'xpub', balanceBtc: 0.75 });
    expect(stored().lastScanAt! > KEY_WALLET.lastScanAt).toBe(true);
    expect(snapshots()).toEqual([expect.objectContaining({ balanceSats: 75_000_000, priceUsd: 64_000 })]);
    await fire(CLOSE_AFTER_SUCCESS_MS);
    expect(dialog()).toBeNull();
  });

  it('a failed re-sync shows the error in the warning box and can be tried again', async () => {
    await openDialog(KEY_WALLET);
    net.answerFor = (_url, address) => (address === receive(0) ? { json: {} } : undefined);
    await click('Re-sync balance');
    await waitFor(() => root.querySelector('.notice-error') !== null);
    expect(text('.notice-error')).toBe(`esplora answer without chain_stats for ${receive(0)}`);
    expect(button('Re-sync balance').disabled).toBe(false);
    expect(stored()).toMatchObject(KEY_WALLET);
    expect(snapshots()).toEqual([]);
  });

  it('a manual balance entered over it warns that the key goes', async () => {
    await openDialog(KEY_WALLET);
    await click('Replace wallet');
    expect(text('.modal-title')).toBe('Connect your wallet');
    await click('Enter manually');
    expect(text('.notice')).toBe(
      'Saving a manual balance replaces your synced wallet — the stored xpub is removed and the balance stops updating automatically.',
    );
    await click('Back');
    expect(text('.modal-title')).toBe('Bitcoin wallet');
  });
});

describe('a manual wallet', () => {
  it('"Update amount" starts from the stored balance; "Switch to synced wallet" asks for a key', async () => {
    await openDialog(MANUAL_WALLET);
    await click('Update amount');
    expect(text('.modal-title')).toBe('Enter your balance');
    expect(root.querySelector<HTMLInputElement>('#wallet-amount')!.value).toBe('0.5');
    await click('Back');
    await click('Switch to synced wallet');
    expect(text('.modal-title')).toBe('Connect your wallet');
    expect(root.querySelector('.wallet-key')).not.toBeNull();
  });
});

describe('the view and removal', () => {
  it.each([
    [
      MANUAL_WALLET,
      'Bitcoin balance',
      'A balance you entered by hand. Update it anytime, or connect a wallet with an xpub for automatic sync.',
      'MANUAL BALANCE',
      'Remove balance',
      'Remove this balance? Your tracked Bitcoin amount will be cleared. You can add it back anytime.',
      'Remove',
    ],
    [
      KEY_WALLET,
      'Bitcoin wallet',
      'Read-only via your extended public key. Pellory derives every address and reads your live balance — it can never move funds.',
      'COLD STORAGE BALANCE',
      'Disconnect wallet',
      'Disconnect this wallet? Your xpub and tracked balance will be removed. You can reconnect anytime.',
      'Disconnect',
    ],
  ])('%o reads "%s"; removing it asks first, keeps the snapshots and closes', async (wallet, title, subtitle, label, link, question, confirm) => {
    const kept = [{ id: 's-1', ts: '2026-01-02T00:00:00.000Z', balanceSats: 50_000_000, priceUsd: 60_000 }];
    await openDialog(wallet, kept);
    expect(text('.modal-title')).toBe(title);
    expect(text('.modal-subtitle')).toBe(subtitle);
    expect(text('.wallet-card-label')).toBe(label);
    expect(text('.wallet-card-btc')).toBe('0.5000 BTC');
    expect(text('.wallet-card-sub')).toBe('≈ $32,000 · 50,000,000 sats');

    await click(link);
    expect(text('.wallet-remove-question')).toBe(question);
    await click('Cancel');
    expect(root.querySelector('.wallet-remove-question')).toBeNull();
    await click(link);
    await click(confirm);
    await waitFor(() => dialog() === null);
    expect(stored()).toMatchObject({ mode: null, xpub: null, balanceBtc: 0, lastScanAt: null });
    expect(snapshots()).toEqual(kept);
    expect(page.snapshot.wallet.mode).toBeNull();
  });
});
