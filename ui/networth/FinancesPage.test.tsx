// @vitest-environment happy-dom
// The Finances page and its net-worth export in the real frame over a local-storage store. The
// price comes from a stand-in market answering $80,000 (EUR at 0.9 to the dollar).
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider } from '../data/backings';
import { storageHolding } from '../data/testing';
import { createDataCache } from '../data/cache';
import { emptyData, type StoredRecord, type WalletRecord } from '../data/document';
import { App } from '../frame/App';
import { recordDownloads } from '../kit/testing';
import { DIALOGS } from '../context/registries';
import { useQuotedPrice } from '../market/testing';
import type { Account } from './accounts';
import './FinancesPage';
import '../spending/ExportDialog';

interface Fixture {
  accounts?: StoredRecord[];
  wallet?: Partial<WalletRecord>;
  currency?: string;
  // Every save fails, as a full local storage does.
  failWrites?: boolean;
}

function storageOf({ accounts = [], wallet = {}, currency = 'USD', failWrites = false }: Fixture): Storage {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.onboardingCompleted = true;
  doc.settings.preferredCurrency = currency;
  doc.accounts = accounts;
  Object.assign(doc.wallet, wallet);
  return storageHolding(doc, failWrites);
}

let order = 0;
const account = (id: string, name: string, type: string, balanceUsd: number, extra: Partial<Account> = {}): StoredRecord => ({
  id,
  name,
  type,
  balanceUsd,
  isLiability: false,
  sortOrder: order++,
  createdAt: '2026-01-02T00:00:00.000Z',
  updatedAt: '2026-01-02T00:00:00.000Z',
  ...extra,
});

let root: HTMLElement;
let stored: () => Account[];

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 5));
  });
}

async function mount(fixture: Fixture = {}) {
  window.history.replaceState(null, '', '/finances');
  const provider = createLocalStorageProvider({ storage: storageOf(fixture) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} now={() => new Date(2026, 2, 4, 12)} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  await settle();
  stored = () => provider.accounts!.list();
}

const $ = <T extends Element = HTMLElement>(selector: string, within: ParentNode = document) => within.querySelector<T>(selector);
const $$ = <T extends Element = HTMLElement>(selector: string, within: ParentNode = document) => [...within.querySelectorAll<T>(selector)];
const text = (selector: string, within: ParentNode = document) => $(selector, within)?.textContent ?? null;
const button = (label: string, within: ParentNode = document) =>
  $$<HTMLButtonElement>('button', within).find((b) => b.textContent === label) ?? null;
const choice = (name: string) => $$('.nw-choice').find((c) => text('.nw-choice-name', c) === name) ?? null;
const dialog = () => $<HTMLElement>('[role="dialog"]');
const fire = (element: Element | null, event: Event) =>
  act(async () => {
    element!.dispatchEvent(event);
  });
const click = (element: Element | null) => fire(element, new MouseEvent('click', { bubbles: true }));
const type = async (input: HTMLInputElement | null, value: string) => {
  input!.value = value;
  await fire(input, new Event('input', { bubbles: true }));
};
const key = (element: Element | null, name: string) => fire(element, new KeyboardEvent('keydown', { key: name, bubbles: true }));
const blur = (element: Element | null) => fire(element, new FocusEvent('blur'));

// Each workbook row as its cells read.
const table = () =>
  $$('.nw-table tbody tr').map((tr) =>
    $$('td', tr).map((td) => {
      const field = $<HTMLInputElement | HTMLSelectElement>('input, select', td);
      return field ? field.value : (td.textContent ?? '');
    }),
  );
const rowOf = (name: string) =>
  $$('.nw-table tbody tr').find((tr) => $<HTMLInputElement>('.nw-name-input', tr)?.value === name || text('.nw-name-text', tr) === name)!;

useQuotedPrice(80_000);

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  DIALOGS.wallet = () => <div class="probe-wallet" />;
  DIALOGS.plaid = () => <div class="probe-plaid" />;
});

afterEach(() => {
  delete DIALOGS.wallet;
  delete DIALOGS.plaid;
  render(null, root);
  root.remove();
});

const FOOT_TAIL = ' Everything else is yours to edit — Pellory keeps the BTC and sats columns in sync automatically.';

describe('the Finances page', () => {
  it('with nothing yet shows the empty state; adding an asset through the chooser and form replaces it with the table', async () => {
    await mount();
    expect(text('.header-title')).toBe('Finances');
    expect(text('.nw-empty h2')).toBe('Build your net-worth workbook');
    expect(text('.nw-empty p')).toBe(
      'Connect a Bitcoin wallet — or enter your balance by hand — then add your cash, savings, and other assets, each one priced in sats automatically.',
    );
    expect($('.nw-table')).toBeNull();
    expect(button('Sync')).toBeNull();

    await click(button('Add an account'));
    expect(text('.modal-title')).toBe('Add accounts');
    expect(text('.modal-subtitle')).toBe('Link a bank for automatic sync, or add anything you track by hand.');
    expect($<HTMLInputElement>('input[type=search]')!.placeholder).toBe('Search institutions — coming soon');
    expect($$('.nw-choice').map((c) => [text('.nw-choice-name', c), text('.nw-choice-sub', c)])).toEqual([
      ['Link an institution SOON', 'Automatic sync via Plaid'],
      ['Add something else', 'Cash, property, or other'],
    ]);

    await click(choice('Add something else'));
    expect(text('.modal-title')).toBe('Add something else');
    expect(text('.modal-subtitle')).toBe('Track it by hand — Pellory prices it in sats automatically.');
    expect($$('.field-label').map((l) => l.textContent)).toEqual(['NAME', 'TYPE', 'BALANCE']);
    expect($<HTMLInputElement>('#nw-add-name')!.placeholder).toBe('e.g. Ally Savings');
    expect($$('.chip').map((c) => [c.textContent, c.getAttribute('aria-checked')])).toEqual([
      ['Cash', 'true'], ['Savings', 'false'], ['Investments', 'false'], ['Retirement', 'false'], ['Property', 'false'], ['Other', 'false'],
    ]);
    expect(text('.sats-hint', dialog()!)).toBe("≈ 0 sats at today's price");
    const submit = button('Add account')!;
    expect(submit.disabled).toBe(true);

    await type($('#nw-add-name'), '  Ally Savings ');
    expect(submit.disabled).toBe(true);
    await type($('#nw-add-amount'), '1,600');
    expect($<HTMLInputElement>('#nw-add-amount')!.value).toBe('1600');
    expect(text('.sats-hint', dialog()!)).toBe("≈ 2,000,000 sats at today's price");
    await click(button('Savings'));
    await click(submit);

    expect(dialog()).toBeNull();
    expect($('.nw-empty')).toBeNull();
    expect(stored().map((a) => [a.name, a.type, a.balanceUsd, a.isLiability])).toEqual([['Ally Savings', 'Savings', 1600, false]]);
    expect(table()).toEqual([['Ally Savings', 'Savings', '$1,600', '0.0200', '2,000,000', '100%', '×']]);
    expect(text('.nw-foot')).toBe(`Your Bitcoin row is read-only and synced from your wallet.${FOOT_TAIL}`);
  });

  it('"Link an institution" leaves for the bank-link dialog; Back returns from the form to the chooser', async () => {
    await mount({ accounts: [account('a', 'Cash', 'Cash', 100)] });
    await click(button('+Add account or asset'));
    await click(choice('Add something else'));
    await click(button('Back'));
    expect(text('.modal-title')).toBe('Add accounts');
    await click(choice('Link an institution SOON'));
    expect($('.nw-dialog')).toBeNull();
    expect($('.probe-plaid')).not.toBeNull();
  });

  it('adds a liability straight from its form, in the display currency, shown owed in red figures', async () => {
    await mount({ accounts: [account('a', 'Checking', 'Cash', 4_000)], currency: 'EUR' });
    await click(button('+Add liability'));
    expect(text('.modal-title')).toBe('Add liability');
    expect(text('.modal-subtitle')).toBe('Track what you owe — Pellory prices it in sats too.');
    expect($$('.field-label').map((l) => l.textContent)).toEqual(['NAME', 'AMOUNT OWED']);
    expect($<HTMLInputElement>('#nw-add-name')!.placeholder).toBe('e.g. Visa card');
    expect(button('Back')).toBeNull();
    await type($('#nw-add-name'), 'Visa card');
    await type($('#nw-add-amount'), '900');
    await click(button('Add liability'));

    expect(stored().map((a) => [a.name, a.type, a.balanceUsd, a.isLiability])).toEqual([
      ['Checking', 'Cash', 4_000, false],
      ['Visa card', 'Other', 1_000, true],
    ]);
    expect(table()).toEqual([
      ['Checking', 'Cash', '€3,600', '0.0500', '5,000,000', '100%', '×'],
      ['Visa card', 'Liability', '€900', '−0.0125', '−1,250,000', '€900', '×'],
    ]);
    expect(text('.nw-net')).toBe('€2,700');

    // Cancel closes; the next opening starts from an empty form.
    await click(button('+Add liability'));
    await type($('#nw-add-name'), 'Loan');
    await click(button('Cancel'));
    expect(dialog()).toBeNull();
    await click(button('+Add liability'));
    expect($<HTMLInputElement>('#nw-add-name')!.value).toBe('');
  });

  it('edits in place: a cleared name becomes "Untitled", the type saves at once, the balance takes a grouped amount, Escape and non-numbers change nothing', async () => {
    await mount({ accounts: [account('a', 'Savings', 'Savings', 1_000), account('b', 'Card', 'Other', 200, { isLiability: true })] });
    const name = $<HTMLInputElement>('.nw-name-input', rowOf('Savings'))!;
    await type(name, '');
    expect(table()[0]![0]).toBe('');
    expect(stored()[0]!.name).toBe('Savings');
    await blur(name);
    expect(stored()[0]!.name).toBe('Untitled');
    expect(table()[0]![0]).toBe('Untitled');

    const select = $<HTMLSelectElement>('.nw-type-select', rowOf('Untitled'))!;
    select.value = 'Investments';
    await fire(select, new Event('change', { bubbles: true }));
    expect(stored()[0]!.type).toBe('Investments');
    expect($('.nw-type-select', rowOf('Card'))).toBeNull();

    const balance = () => $<HTMLButtonElement>('.nw-balance-button', rowOf('Untitled'))!;
    const field = () => $<HTMLInputElement>('.nw-balance-field input', rowOf('Untitled'))!;
    expect(balance().title).toBe('Click to edit');
    await click(balance());
    expect(field().value).toBe('1000');
    expect(text('.nw-symbol', rowOf('Untitled'))).toBe('$');
    await type(field(), '12,500');
    expect(field().value).toBe('12500');
    await key(field(), 'Enter');
    expect(stored()[0]!.balanceUsd).toBe(12_500);
    expect(balance().textContent).toBe('$12,500');

    await click(balance());
    await type(field(), '99');
    await key(field(), 'Escape');
    expect(balance().textContent).toBe('$12,500');

    await click(balance());
    await type(field(), '1.2.3');
    await blur(field());
    expect(stored()[0]!.balanceUsd).toBe(12_500);
    expect(balance().textContent).toBe('$12,500');
  });

  it('a balance clicked and left untouched, by leaving or by Enter, saves nothing; a typed one is converted once', async () => {
    await mount({ accounts: [account('a', 'Savings', 'Savings', 1_234.56)], currency: 'EUR' });
    const before = JSON.stringify(stored());
    const balance = () => $<HTMLButtonElement>('.nw-balance-button')!;
    const field = () => $<HTMLInputElement>('.nw-balance-field input')!;
    await click(balance());
    expect(field().value).toBe(String(Math.round(1_234.56 * 0.9)));
    await blur(field());
    await click(balance());
    await key(field(), 'Enter');
    expect(JSON.stringify(stored())).toBe(before);

    await click(balance());
    await type(field(), '900');
    await key(field(), 'Enter');
    expect(stored()[0]!.balanceUsd).toBeCloseTo(1_000, 9);
  });

  it('when saving fails the add form says so and stays open, and edits and deletes fall back to what is stored', async () => {
    await mount({ accounts: [account('a', 'Cash', 'Cash', 100)], failWrites: true });
    await click(button('+Add liability'));
    await type($('#nw-add-name'), 'Visa');
    await type($('#nw-add-amount'), '50');
    await click(button('Add liability'));
    expect(text('.notice-error')).toBe("Couldn't add — check your connection and try again.");
    expect(text('.modal-title')).toBe('Add liability');
    expect(stored().map((a) => a.name)).toEqual(['Cash']);
    await click(button('Cancel'));

    await click($('.nw-balance-button'));
    await type($('.nw-balance-field input'), '700');
    await key($('.nw-balance-field input'), 'Enter');
    expect(stored()[0]!.balanceUsd).toBe(100);
    expect(text('.nw-balance-button')).toBe('$100');

    await click($('.nw-remove'));
    await click(button('Delete'));
    expect(table().map((r) => r[0])).toEqual(['Cash']);
  });

  it('rows from a bank are plain text with no delete button', async () => {
    await mount({ accounts: [account('a', 'Checking', 'depository', 3_000, { plaidAccountId: 'p1' })] });
    const row = rowOf('Checking');
    expect(text('.nw-sub', row)).toBe('Synced from your bank');
    expect($$('input, select, .nw-balance-button, .nw-remove', row)).toEqual([]);
    expect(table()).toEqual([['CheckingSynced from your bank', 'depository', '$3,000', '0.0375', '3,750,000', '100%', '']]);
  });

  it('deletes a row only after confirmation', async () => {
    await mount({ accounts: [account('a', 'Cash', 'Cash', 100), account('b', '', 'Other', 50, { isLiability: true })] });
    await click($('.nw-remove', rowOf('Cash')));
    expect(dialog()!.getAttribute('aria-label')).toBe('Delete account?');
    expect(text('.modal-subtitle')).toBe("Remove Cash from your net worth workbook. This can't be undone.");
    expect(text('.modal-subtitle b')).toBe('Cash');
    await click(button('Cancel'));
    expect(stored()).toHaveLength(2);

    await click($('.nw-remove', $$('.nw-table tbody tr')[1]!));
    expect(text('.modal-title')).toBe('Delete liability?');
    expect(text('.modal-subtitle')).toBe("Remove this row from your net worth workbook. This can't be undone.");
    await click(button('Delete'));
    expect(dialog()).toBeNull();
    expect(stored().map((a) => a.name)).toEqual(['Cash']);
    expect(table().map((r) => r[0])).toEqual(['Cash']);
  });

  it('a wallet and no accounts: only the Bitcoin row, at 100%, opening the wallet dialog', async () => {
    await mount({ wallet: { mode: 'xpub', xpub: 'xpub-test', balanceBtc: 0.5 } });
    expect($('.nw-empty')).toBeNull();
    expect(table()).toEqual([['BitcoinSynced live from wallet', 'Bitcoin', '$40,000', '0.5000', '50,000,000', '100%', '']]);
    expect($('.nw-bitcoin-row')!.title).toBe('Manage wallet — sync or replace');
    expect([text('.nw-net'), text('.nw-net-btc'), text('.nw-net-sats')]).toEqual(['$40,000', '0.5000 BTC', '50,000,000']);
    expect($$('.nw-legend li').map((li) => li.textContent)).toEqual(['Bitcoin']);
    expect($('.probe-wallet')).toBeNull();
    await click($('.nw-bitcoin-row'));
    expect($('.probe-wallet')).not.toBeNull();
  });

  it('a manual balance says so; liabilities above assets give a negative net worth and a full liabilities bar', async () => {
    await mount({
      wallet: { mode: 'manual', balanceBtc: 0.25 },
      accounts: [account('a', 'Home', 'Property', 10_000), account('b', 'Mortgage', 'Other', 60_000, { isLiability: true }), account('c', 'Brokerage', 'investment', 10_000)],
    });
    const btcRow = $('.nw-bitcoin-row')!;
    expect([btcRow.title, text('.nw-sub', btcRow)]).toEqual(['Manual balance — click to update', 'Manual balance — click to update']);
    expect(text('.nw-foot')).toBe(
      `Your Bitcoin row is the balance you entered — click it to update, or connect a wallet for automatic sync.${FOOT_TAIL}`,
    );
    expect(table().map((r) => [r[0], r[5]])).toEqual([
      ['BitcoinManual balance — click to update', '50%'],
      ['Home', '25%'],
      ['Brokerage', '25%'],
      ['Mortgage', '$60,000'],
    ]);
    expect(text('.nw-net')).toBe('-$20,000');
    expect($$('.nw-assets .nw-seg').map((s) => [s.dataset.type, s.style.width])).toEqual([
      ['Bitcoin', '50%'],
      ['Property', '25%'],
    ]);
    expect($$('.nw-legend li').map((li) => li.textContent)).toEqual(['Bitcoin', 'Property']);
    expect([text('.nw-assets .nw-sheet-fiat'), text('.nw-assets .nw-sheet-btc')]).toEqual(['$40,000', '0.500 BTC']);
    expect([text('.nw-liabilities .nw-sheet-fiat'), text('.nw-liabilities .nw-sheet-btc')]).toEqual(['−$60,000', '−0.750 BTC']);
    expect($('.nw-fill')!.style.width).toBe('100%');
  });
});

describe('the net-worth export', () => {
  // What the dialog handed to the web view: the link's file name and the file's content.
  const recorder = recordDownloads();
  const downloads = recorder.downloads;

  beforeEach(() => {
    recorder.start();
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    recorder.stop();
  });

  const csvOption = () => $<HTMLButtonElement>('.export-option')!;

  it('with no wallet balance and no account there is nothing to export', async () => {
    await mount({ wallet: { mode: 'manual', balanceBtc: 0 } });
    await click(button('Export'));
    expect(text('.modal-title')).toBe('Export your net worth');
    expect(text('.modal-subtitle')).toMatch(/ Nothing to export yet — add some data first\.$/);
    expect(csvOption().disabled).toBe(true);
  });

  it('CSV downloads the wallet, the accounts in sort order and the total at the live price', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-04T23:30:00Z'), toFake: ['Date'] });
    await mount({
      wallet: { mode: 'xpub', xpub: 'xpub-test', balanceBtc: 0.25 },
      accounts: [account('a', 'Visa', 'Other', 50_000, { isLiability: true }), account('b', 'Ally, "High" Yield', 'Savings', 2_000)],
    });
    await click(button('Export'));
    expect(text('.modal-subtitle')).toBe(
      'Take it anywhere. Every row exports with its USD, BTC, and sats columns — the same numbers you see here.',
    );
    expect(text('.export-option-desc')).toBe('pellory_networth_2026-03-04.csv');
    await click(csvOption());
    expect(downloads.map((d) => d.name)).toEqual(['pellory_networth_2026-03-04.csv']);
    expect(await downloads[0]!.blob).toBe(
      'Account,Type,Kind,Balance USD,BTC,Sats\r\n' +
        'Bitcoin wallet,Bitcoin,Asset,20000.00,0.25000000,25000000\r\n' +
        'Visa,Other,Liability,50000.00,0.62500000,62500000\r\n' +
        '"Ally, ""High"" Yield",Savings,Asset,2000.00,0.02500000,2500000\r\n' +
        'Net worth (total),,,-28000.00,-0.35000000,-35000000',
    );
  });
});
