// @vitest-environment happy-dom
// The first-run flow in the real application root over a real store provider whose document
// lives in a local-storage stand-in that can be made to refuse writes. The unfinished run is kept
// in a storage of its own, the page's timers run on a clock the test moves, scans are real
// against a stand-in explorer, and bitcoin is at $64,000.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../../data/backings';
import { createDataCache } from '../../data/cache';
import { emptyData, toExport, type StoreDocument } from '../../data/document';
import { setFetchTransport } from '../../data/http';
import type { StoreProvider } from '../../data/provider';
import { memoryStorage } from '../../data/testing';
import { App } from '../../frame/App';
import { FIRST_RUN_PAGES } from '../../context/registries';
import { typeInto as typeIntoField, waitFor } from '../../kit/testing';
import { setBtcPrice } from '../../market/prices';
import { setActiveCurrency } from '../../market/units';
import '../../networth/accounts';
import '../../networth/goals';
import { explorerStandIn, type ExplorerStandIn } from '../../wallet/esplora.testing';
import { walletDeriver } from '../../wallet/scan';
import '../../wallet/walletRecord';
import { initialAnswers, RUN_INDEX_KEY, RUN_KEY, RUN_TS_KEY, writeAnswers, writeStepIndex, type OnboardingAnswers } from './answers';
import { OnboardingPage } from './OnboardingPage';
import type { StepTimers } from './Step';

// The BIP84 test vector's account key.
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const NOW = Date.UTC(2026, 0, 10, 12);
const registered = FIRST_RUN_PAGES.onboarding;

// The page's timers on a clock that moves only when the test says.
function clockTimers() {
  interface Timer {
    at: number;
    run(): void;
    live: boolean;
  }
  let now = 0;
  const list: Timer[] = [];
  const timers: StepTimers & { advance(ms: number): Promise<void> } = {
    setTimeout(run, ms) {
      const timer = { at: now + ms, run, live: true };
      list.push(timer);
      return timer;
    },
    clearTimeout(handle) {
      (handle as Timer).live = false;
    },
    // Runs, in order, every timer due within the next `ms`.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = list.filter((t) => t.live && t.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        due.live = false;
        now = due.at;
        await act(async () => due.run());
      }
      now = end;
    },
  };
  return timers;
}

// The document's storage; while `failing`, every write is refused as a full storage refuses it.
function documentStorage(doc: StoreDocument) {
  const inner = memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) });
  const storage = {
    failing: false,
    getItem: (key: string) => inner.getItem(key),
    setItem: (key: string, value: string) => {
      if (storage.failing) throw new Error('quota exceeded');
      inner.setItem(key, value);
    },
    removeItem: (key: string) => inner.removeItem(key),
  };
  return storage;
}

let root: HTMLElement;
let provider: StoreProvider;
let backing: ReturnType<typeof documentStorage>;
let run: Storage;
let timers: ReturnType<typeof clockTimers>;
let alerts: string[];
let net: ExplorerStandIn;
let gates: (() => void)[];

async function mount(index: number, answers: Partial<OnboardingAnswers> = {}, edit: (doc: StoreDocument) => void = () => undefined) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  edit(doc);
  backing = documentStorage(doc);
  run = memoryStorage();
  writeAnswers(run, { ...initialAnswers(), ...answers }, NOW - 60_000);
  writeStepIndex(run, index);
  window.history.replaceState(null, '', '/onboarding');
  provider = createLocalStorageProvider({ storage: backing as unknown as Storage });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  expect(step()).toBe(['intro', 'name', 'currency', 'denom', 'goal', 'notifs', 'building', 'wallet', 'accounts', 'reveal', 'done'][index]);
}

const step = () => root.querySelector('.onboarding')?.getAttribute('data-step') ?? null;
const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;
const all = (selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
const typeInto = (selector: string, value: string) => typeIntoField(root, selector, value);
const runAnswers = () => JSON.parse(run.getItem(RUN_KEY)!) as OnboardingAnswers;
const stored = (): StoreDocument => JSON.parse(backing.getItem(LOCAL_STORAGE_KEY)!).data;
const lookups = () => net.urls.filter((url) => url.includes('/address/'));

function button(label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}

async function click(target: string | Element) {
  const element = typeof target === 'string' ? button(target) : target;
  await act(async () => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
}

// Holds the explorer's address answers back until the returned function is called. (The wait
// is asked for right after the request's address is recorded.)
function holdAnswers(): () => void {
  let open: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (open = resolve));
  gates.push(open);
  net.wait = () => (net.urls.at(-1)!.includes('/address/') ? gate : Promise.resolve());
  return open;
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  setBtcPrice({ usd: 64_000 });
  setActiveCurrency('USD');
  net = explorerStandIn();
  setFetchTransport(net);
  gates = [];
  alerts = [];
  timers = clockTimers();
  FIRST_RUN_PAGES.onboarding = (props) => (
    <OnboardingPage {...props} timers={timers} storage={run} nowMs={() => NOW} alert={(message) => alerts.push(message)} />
  );
});

afterEach(async () => {
  // No scan is left waiting: the explorer limiter is shared by every test of the file.
  for (const open of gates) open();
  await waitFor(() => net.inFlight === 0);
  render(null, root);
  root.remove();
  FIRST_RUN_PAGES.onboarding = registered;
  setFetchTransport(async () => new Response('{}', { status: 503 }));
  vi.restoreAllMocks();
});

describe('the name step', () => {
  it('keeps Continue off for blanks and digits, takes a hyphen and an apostrophe, and moves on with Enter', async () => {
    await mount(1);
    await timers.advance(350);
    expect(document.activeElement?.id).toBe('onb-name');
    expect(button('Continue').disabled).toBe(true);
    for (const [typed, hint, enabled] of [
      ['   ', 'Letters, spaces, hyphens, apostrophes only.', false],
      ['Ada2', 'Letters, spaces, hyphens, apostrophes only.', false],
      [" Mary-Jane O'Neil ", null, true],
    ] as const) {
      await typeInto('#onb-name', typed);
      expect(text('.field-error'), typed).toBe(hint);
      expect(button('Continue').disabled, typed).toBe(!enabled);
    }
    expect(text('.onb-counter')).toBe('18 / 24');
    await act(async () => {
      root.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    });
    expect(step()).toBe('currency');
    expect(runAnswers().name).toBe("Mary-Jane O'Neil");
    expect(run.getItem(RUN_INDEX_KEY)).toBe('2');
  });
});

describe('the memory of the run', () => {
  it('holds the new step by the time it shows, so a window closed at once resumes there', async () => {
    await mount(2, { currency: 'USD' });
    // Outside `act`, which would run every pending effect before the test looks.
    button('Continue').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    for (let turn = 0; turn < 50 && step() !== 'denom'; turn++) await new Promise((resolve) => setTimeout(resolve, 0));
    expect(step()).toBe('denom');
    expect(run.getItem(RUN_INDEX_KEY)).toBe('3');
  });
});

describe('the goal step', () => {
  it('choosing the chosen goal again clears it; "Set this goal" needs a target above 0', async () => {
    await mount(4);
    expect(button('Set this goal').disabled).toBe(true);
    await click(root.querySelector('.onb-goal-vacation')!);
    expect(root.querySelector<HTMLInputElement>('#onb-goal-name')!.value).toBe('Vacation');
    expect(root.querySelector<HTMLInputElement>('#onb-goal-target')!.placeholder).toBe('5000');
    expect(button('Set this goal').disabled).toBe(true);
    await typeInto('#onb-goal-target', '0');
    expect(button('Set this goal').disabled).toBe(true);
    await typeInto('#onb-goal-target', '5,000');
    expect(root.querySelector<HTMLInputElement>('#onb-goal-target')!.value).toBe('5000');
    expect(text('.onb-goal-form .field-hint')).toBe("≈ 0.0781 BTC at today's price");
    expect(button('Set this goal').disabled).toBe(false);

    await click(root.querySelector('.onb-goal-vacation')!);
    expect(root.querySelector('.onb-goal-form')).toBeNull();
    expect(button('Set this goal').disabled).toBe(true);
    expect(runAnswers().goal).toEqual({});

    await click(root.querySelector('.onb-goal-btc')!);
    expect(text('.onb-goal-form .field-label')).toBe('Goal name');
    expect(all('.onb-goal-form .field-label')[1]).toBe('Target (BTC)');
    await typeInto('#onb-goal-target', '0.5');
    expect(text('.onb-goal-form .field-hint')).toBe("≈ $32,000 at today's price");
    await click('Set this goal');
    expect(step()).toBe('notifs');
    expect(runAnswers().goal).toEqual({ type: 'btc', unit: 'btc', name: 'Bitcoin target', target: '0.5', monthly: '' });
  });

  it('Skip after filling a goal in drops it: no goal is stored', async () => {
    await mount(4);
    await click(root.querySelector('.onb-goal-home')!);
    await typeInto('#onb-goal-target', '60000');
    await click(root.querySelector('.onb-skip')!);
    expect(step()).toBe('notifs');
    expect(runAnswers().goal).toEqual({});
    await click('Continue');
    expect(step()).toBe('building');
    await waitFor(() => stored().settings.onboardingCompleted === true);
    expect(stored().goals).toEqual([]);
  });
});

describe('the building moment', () => {
  const vacation = { type: 'vacation', unit: 'usd', name: 'Vacation', target: '5000', monthly: '' } as const;
  it.each([
    ['no chips', 3600, {}, []],
    ['a unit chip and a goal chip', 4200, { denom: 'sats', goal: vacation }, ['Sats-first', 'Vacation goal']],
  ] as const)('with %s moves on after %i ms, lighting the chips; the setup is stored as it starts', async (_name, ms, answers, chips) => {
    await mount(6, { name: 'Ada', ...answers });
    expect(text('.onb-title')).toBe("Building Ada's Pellory");
    expect(all('.onb-chip')).toEqual(chips);
    await waitFor(() => stored().settings.onboardingCompleted === true);
    expect(stored().settings.displayName).toBe('Ada');
    expect(stored().goals).toHaveLength(chips.length === 2 ? 1 : 0);

    await timers.advance(520);
    expect(all('.onb-chip.lit')).toEqual(chips.slice(0, 1));
    await timers.advance(950);
    expect(all('.onb-chip.lit')).toEqual(chips);
    await timers.advance(ms - 1470 - 1);
    expect(step()).toBe('building');
    await timers.advance(1);
    expect(step()).toBe('wallet');
  });
});

describe('the wallet step', () => {
  it('refuses a key that is not an extended public key with its own text, and asks nothing of the explorer', async () => {
    await mount(7);
    await typeInto('#onb-wallet-key', ' \n ');
    expect(button('Connect wallet').disabled).toBe(true);
    for (const [typed, refusal] of [
      [
        'abandon '.repeat(11) + 'about',
        'That looks like a recovery phrase. Never paste your seed words. Pellory only needs your extended PUBLIC key (xpub/zpub).',
      ],
      [
        '5HueCGU8rMjxEXxiPuD5BDku4MkFqeZyd4dZ1jvhTVqvbTLvyTJ',
        "That looks like a private key. Pellory is read-only — never paste private keys. Use your wallet's exported xpub/zpub.",
      ],
      [`t${ZPUB.slice(1)}`, "Doesn't look like an extended public key. It should start with xpub, ypub, or zpub."],
      [ZPUB.slice(0, 90), 'That key looks too short or too long — try copying it again.'],
      [`${ZPUB.slice(0, -1)}t`, 'This key looks corrupted — double-check that you copied every character.'],
    ] as const) {
      await typeInto('#onb-wallet-key', typed);
      expect(root.querySelector('.onb-error')).toBeNull();
      await click('Connect wallet');
      expect(text('.onb-error'), typed).toBe(refusal);
      expect(text('.onb-title')).toBe("Where's your Bitcoin stored?");
    }
    expect(lookups()).toEqual([]);
  });

  it.each([
    [
      '"Enter balance manually" after the slow note',
      async () => {
        await timers.advance(90_000 - 1);
        expect(root.querySelector('.onb-slow')).toBeNull();
        await timers.advance(1);
        expect(text('.onb-slow p')).toBe(
          'Taking longer than usual — busy public node or a wallet with lots of history. You can keep waiting, or enter your balance by hand.',
        );
        await click('Enter balance manually');
      },
    ],
    ['Cancel', () => click('Cancel')],
  ])('a scan left by %s ends without a word and does not touch the balance typed by hand', async (_name, leave) => {
    await mount(7);
    net.activity.set(walletDeriver(ZPUB).address('p2wpkh', 0, 0), { chain: { funded: 25_000_000, txCount: 1 } });
    holdAnswers();
    await typeInto('#onb-wallet-key', ZPUB);
    await click('Connect wallet');
    expect(text('.onb-title')).toBe('Reading your wallet');
    await waitFor(() => net.inFlight > 0);
    await leave();

    // The scan's requests are cancelled and its end is ignored: no message, nothing stored.
    await waitFor(() => net.inFlight === 0);
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(net.aborted).toBeGreaterThan(0);
    expect(text('.onb-title')).toBe("Where's your Bitcoin stored?");
    expect(root.querySelector('.onb-error')).toBeNull();
    expect(stored().wallet).toMatchObject({ mode: null });

    if (!root.querySelector('#onb-wallet-amount')) await click('Or enter your BTC amount manually →');
    await typeInto('#onb-wallet-amount', '0.3');
    await click('Add balance');
    await waitFor(() => text('.onb-title') === 'Balance saved');
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(text('.onb-card-tag')).toBe('SAVED · MANUAL BALANCE');
    expect(text('.onb-card-figure')).toBe('0.3000 BTC');
    expect(root.querySelector('.onb-error')).toBeNull();
    expect(stored().wallet).toMatchObject({ mode: 'manual', xpub: null, balanceBtc: 0.3 });
    expect(runAnswers()).toMatchObject({ walletConnected: true, walletBtc: 0.3, walletManual: true });
  });

  it('a save that fails keeps the preview with the message; trying again saves the previewed balance', async () => {
    await mount(7);
    net.activity.set(walletDeriver(ZPUB).address('p2wpkh', 0, 1), { chain: { funded: 25_000_000, txCount: 1 } });
    await typeInto('#onb-wallet-key', ZPUB);
    await click('Connect wallet');
    await waitFor(() => text('.onb-title') === 'Found it.');
    expect(text('.onb-balance')).toBe('PREVIEW · READ-ONLY0.2500 BTC≈ $16,000');
    const scanned = lookups().length;

    backing.failing = true;
    await click('Looks Right — Save & Continue');
    await waitFor(() => root.querySelector('.onb-error') !== null);
    expect(text('.onb-error')).toBe('quota exceeded');
    expect(step()).toBe('wallet');
    expect(text('.onb-title')).toBe('Found it.');
    expect(button('Looks Right — Save & Continue').disabled).toBe(false);
    expect(stored().wallet).toMatchObject({ mode: null });
    expect(runAnswers().walletConnected).toBe(false);

    backing.failing = false;
    await click('Looks Right — Save & Continue');
    await waitFor(() => step() === 'accounts');
    expect(lookups()).toHaveLength(scanned);
    expect(stored().wallet).toMatchObject({ mode: 'xpub', xpub: ZPUB, balanceBtc: 0.25 });
    expect(runAnswers()).toMatchObject({ walletConnected: true, walletBtc: 0.25, walletManual: false });
  });
});

describe('the accounts step', () => {
  it('an account that cannot be stored keeps the form with the message; "×" removes one at once', async () => {
    await mount(8, {}, (doc) =>
      doc.accounts.push({ id: 'a-1', name: 'Visa card', type: 'Other', balanceUsd: 1200, isLiability: true, sortOrder: 0 }),
    );
    expect(all('.onb-account-balance')).toEqual(['−$1,200']);
    expect(text('.onb-account-net-value')).toBe('-$1,200');

    backing.failing = true;
    await click('+ Add an account');
    await typeInto('#onb-account-name', 'Ally Savings');
    await typeInto('#onb-account-amount', '5000');
    await click('Add account');
    expect(text('.onb-account-form [role="alert"]')).toBe("Couldn't add — check your connection and try again.");
    expect(root.querySelector<HTMLInputElement>('#onb-account-name')!.value).toBe('Ally Savings');
    expect(all('.onb-account-name')).toEqual(['Visa card']);

    backing.failing = false;
    await click(root.querySelector('[aria-label="Remove Visa card"]')!);
    expect(root.querySelector('.onb-account')).toBeNull();
    expect(stored().accounts).toEqual([]);
  });
});

describe('entering the app', () => {
  it('a final save that fails shows the alert and stays; the next press enters and forgets the run', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await mount(10, { name: 'Ada', currency: 'USD', denom: 'btc' });
    expect(text('.onb-title')).toBe("You're in, Ada.");

    backing.failing = true;
    await click('Enter Pellory →');
    await waitFor(() => alerts.length > 0);
    expect(alerts).toEqual(["We couldn't save your setup. Check your connection and try again."]);
    expect(error).toHaveBeenCalledWith('[onboarding] persist failed:', 'quota exceeded');
    expect(step()).toBe('done');
    expect(button('Enter Pellory →').disabled).toBe(false);
    expect(window.location.pathname).toBe('/onboarding');
    expect([RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY].map((key) => run.getItem(key) !== null)).toEqual([true, true, true]);
    expect(stored().settings.onboardingCompleted).toBe(false);

    backing.failing = false;
    await click('Enter Pellory →');
    await waitFor(() => window.location.pathname === '/overview');
    expect(alerts).toHaveLength(1);
    expect([RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY].map((key) => run.getItem(key))).toEqual([null, null, null]);
    expect(stored().settings).toMatchObject({ onboardingCompleted: true, displayName: 'Ada', defaultUnit: 'btc', denomination: 'btc' });
    expect(root.querySelector('.onboarding')).toBeNull();
  });
});
