// @vitest-environment happy-dom
// The transaction dialogs, mounted through the real frame over a real store provider whose
// document lives in a local-storage stand-in. No price history can be had (every request of
// the pages is answered 503, see test-setup.ts) unless a test installs its own.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { shapes } from '../../e2e/fakes/market-shapes';
import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { memoryStorage } from '../data/testing';
import { createDataCache } from '../data/cache';
import { emptyData, toExport, type Settings, type StoredRecord } from '../data/document';
import { setFetchTransport } from '../data/http';
import type { StoreProvider } from '../data/provider';
import { App } from '../frame/App';
import { typeInto, waitFor } from '../kit/testing';
import { usePage, type PageContext } from '../context/page';
import { SECTION_VIEWS } from '../context/registries';
import { setBtcPrice } from '../market/prices';
import { standIn } from '../market/testing';
import { setActiveCurrency } from '../market/units';
import './AddTransactionDialog';
import { localToday } from './pricing';
import './TransactionDetail';
import type { Transaction } from './transactions';

interface Seed {
  settings?: Partial<Settings>;
  transactions?: Partial<Transaction>[];
  accounts?: StoredRecord[];
}

function record(fields: Partial<Transaction>): Transaction {
  return {
    id: `t-${Math.random().toString(16).slice(2)}`,
    date: '2026-03-05',
    merchant: 'Corner Shop',
    amountUsd: 12.5,
    category: 'necessary',
    icon: 'grocery',
    note: null,
    source: 'manual',
    recurringId: null,
    btcPriceUsd: 50_000,
    createdAt: '2026-03-05T10:00:00.000Z',
    updatedAt: '2026-03-05T10:00:00.000Z',
    ...fields,
  };
}

let root: HTMLElement;
let page: PageContext;
let provider: StoreProvider;

async function mount(seed: Seed = {}) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, { onboardingCompleted: true }, seed.settings);
  doc.transactions.push(...((seed.transactions ?? []).map(record) as unknown as StoredRecord[]));
  doc.accounts.push(...(seed.accounts ?? []));
  window.history.replaceState(null, '', '/goals');
  provider = createLocalStorageProvider({ storage: memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
}

const stored = () => provider.transactions!.list();
const dialog = () => root.querySelector<HTMLElement>('[role="dialog"]');
const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;

function button(label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}
const hasButton = (label: string) => [...root.querySelectorAll('button')].some((b) => b.textContent?.trim() === label);

async function click(target: HTMLElement | string) {
  const element = typeof target === 'string' ? button(target) : target;
  await act(async () => {
    element.click();
  });
}

const type = (selector: string, value: string) => typeInto(root, selector, value);

function localDay(offsetDays: number): string {
  const day = new Date();
  day.setDate(day.getDate() + offsetDays);
  return localToday(day);
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  setBtcPrice({ usd: 64_000 });
  SECTION_VIEWS.goals = () => {
    page = usePage();
    return null;
  };
});

afterEach(() => {
  render(null, root);
  root.remove();
  delete SECTION_VIEWS.goals;
  setActiveCurrency('USD');
  vi.restoreAllMocks();
});

// ---------------------------------------------------------------------------------------------

async function openAdd(seed: Seed = {}) {
  await mount(seed);
  await act(async () => page.openModal('addtxn'));
  expect(dialog()?.getAttribute('aria-label')).toBe('New transaction');
}

const saveButton = () => root.querySelector<HTMLButtonElement>('.save-button')!;

async function pressSave() {
  await click(saveButton());
  await waitFor(() => saveButton()?.textContent !== 'Saving…');
}

describe('new transaction dialog', () => {
  it('opens reset: an expense of the necessary group with the home icon, dated today', async () => {
    await openAdd();
    expect(text('.modal-title')).toBe('New transaction');
    expect(text('.modal-subtitle')).toBe('Log a purchase by hand. Every amount is priced in Bitcoin the moment you save it.');
    expect(text('.segmented-option.current')).toBe('Expense');
    const date = root.querySelector<HTMLInputElement>('#addtxn-date')!;
    expect(date.type).toBe('date');
    expect(date.value).toBe(localToday());
    expect(date.getAttribute('max')).toBe(localToday());
    expect(root.querySelector<HTMLInputElement>('#addtxn-amount')!.placeholder).toBe('0.00');
    expect(root.querySelector<HTMLInputElement>('#addtxn-merchant')!.placeholder).toBe('Who was it to?');
    expect(root.querySelector<HTMLInputElement>('#addtxn-note')!.placeholder).toBe('What was it for?');
    expect([...root.querySelectorAll('.group-button')].map((b) => b.textContent)).toEqual(['Bitcoin', 'Necessary', 'Discretionary', 'Wasteful']);
    expect(text('.group-button.current')).toBe('Necessary');
    expect(text('.icon-picker-label')).toBe('Home');
    expect(text('.icon-picker-hint')).toBe('Auto-picked · tap to change');
    expect(saveButton().textContent).toBe('Save transaction');
    expect(saveButton().classList.contains('dimmed')).toBe(true);

    await type('#addtxn-amount', '64');
    expect(text('.sats-hint')).toBe("≈ 100,000 sats at today's price");
    await type('#addtxn-merchant', 'Shop');
    expect(saveButton().classList.contains('dimmed')).toBe(false);
  });

  it('the income kind asks who paid and offers the six sources in a grid', async () => {
    await openAdd();
    await click('Income');
    expect(root.querySelector('.segmented-option.current.tone-pos')).not.toBeNull();
    expect(text('.modal-subtitle')).toBe('Log money you were paid. Every amount is priced in Bitcoin the moment you save it.');
    expect(text('label[for="addtxn-merchant"]')).toBe('WHO PAID YOU?');
    expect(root.querySelector<HTMLInputElement>('#addtxn-merchant')!.placeholder).toBe('Who paid you?');
    expect([...root.querySelectorAll('.income-grid-item')].map((b) => b.textContent)).toEqual([
      'Salary', 'Freelance', 'Gift', 'Investment', 'Refund', 'Other',
    ]);
    expect(text('.income-grid-item.current')).toBe('Salary');
    expect(root.querySelector('.group-buttons')).toBeNull();

    await type('#addtxn-amount', '1500');
    await type('#addtxn-merchant', '  Acme Corp ');
    await click(root.querySelector<HTMLElement>('.income-grid-item[data-key="freelance"]')!);
    await pressSave();
    expect(stored()).toEqual([
      expect.objectContaining({ merchant: 'Acme Corp', amountUsd: 1500, category: 'income', icon: 'freelance', source: 'manual' }),
    ]);
  });

  it('typing 1.2.3 leaves an amount that counts as 0: no preview, and the save is refused', async () => {
    await openAdd();
    await type('#addtxn-amount', '1.2.3');
    await type('#addtxn-merchant', 'Cafe');
    expect(text('.sats-hint')).toBe('');
    expect(saveButton().classList.contains('dimmed')).toBe(true);
    await click(saveButton());
    expect(saveButton().textContent).toBe('Save transaction');
    expect(stored()).toHaveLength(0);
  });

  it('a blank name is refused with the exact text and an outline; typing clears it', async () => {
    await openAdd();
    await type('#addtxn-amount', '5');
    await type('#addtxn-merchant', '   ');
    await click(saveButton());
    expect(stored()).toHaveLength(0);
    expect(text('.field-error')).toBe('Add who you paid to save this.');
    expect(root.querySelector('#addtxn-merchant')!.classList.contains('invalid')).toBe(true);

    await type('#addtxn-merchant', '   C');
    expect(root.querySelector('.field-error')).toBeNull();
    expect(root.querySelector('#addtxn-merchant')!.classList.contains('invalid')).toBe(false);

    await type('#addtxn-merchant', '');
    await click('Income');
    await click(saveButton());
    expect(text('.field-error')).toBe('Add who paid you to save this.');
    expect(stored()).toHaveLength(0);
  });

  it('stores the trimmed name, a blank description as null, and the amount converted to dollars', async () => {
    await openAdd({ settings: { preferredCurrency: 'EUR' } });
    // No quote yet: the euro is at its fallback rate, 0.87 per dollar.
    expect(text('.fiat-input-symbol')).toBe('€');
    await type('#addtxn-amount', '8.70');
    await type('#addtxn-merchant', '  Bakery  ');
    await type('#addtxn-note', '    ');
    await pressSave();
    const [saved] = stored();
    expect(saved).toMatchObject({ merchant: 'Bakery', note: null, date: localToday(), category: 'necessary', icon: 'home', btcPriceUsd: 64_000 });
    expect(saved!.amountUsd).toBeCloseTo(10, 9);
  });

  it('a purchase dated yesterday, with no price for that day, takes the live price of the moment it is saved', async () => {
    await openAdd();
    const yesterday = localDay(-1);
    await type('#addtxn-date', yesterday);
    await type('#addtxn-amount', '20');
    await type('#addtxn-merchant', 'Diner');
    await type('#addtxn-note', ' Lunch ');
    setBtcPrice({ usd: 91_234 });
    await pressSave();
    expect(stored()).toEqual([expect.objectContaining({ date: yesterday, note: 'Lunch', btcPriceUsd: 91_234 })]);
  });

  it('clearing the date puts today back', async () => {
    await openAdd();
    await type('#addtxn-date', localDay(-3));
    await type('#addtxn-date', '');
    expect(root.querySelector<HTMLInputElement>('#addtxn-date')!.value).toBe(localToday());
  });

  it('a group sets its default icon until an icon is picked by hand', async () => {
    await openAdd();
    await click('Discretionary');
    expect(text('.icon-picker-label')).toBe('Other');
    await click('Wasteful');
    expect(text('.icon-picker-label')).toBe('Coffee');
    await click('Discretionary');
    await type('#addtxn-amount', '3');
    await type('#addtxn-merchant', 'Kiosk');
    await pressSave();
    expect(stored()[0]).toMatchObject({ category: 'discretionary', icon: 'other' });
  });

  it('an icon picked by hand stays when the group changes', async () => {
    await openAdd();
    await click(root.querySelector<HTMLElement>('.icon-picker-button')!);
    const list = [...root.querySelectorAll('.icon-list-item')];
    expect(list).toHaveLength(40);
    expect(list[0]!.textContent).toBe('Auto');
    expect(root.querySelector('.icon-list-item.current')?.getAttribute('data-key')).toBe('home');
    expect(root.querySelector('.icon-list-item.current .icon-check')).not.toBeNull();
    await click(root.querySelector<HTMLElement>('.icon-list-item[data-key="coffee"]')!);
    expect(root.querySelector('.icon-list')).toBeNull();
    expect(text('.icon-picker-label')).toBe('Coffee');
    expect(root.querySelector('.icon-picker-hint')).toBeNull();
    await click('Bitcoin');
    await click('Discretionary');
    expect(text('.icon-picker-label')).toBe('Coffee');
    await type('#addtxn-amount', '4');
    await type('#addtxn-merchant', 'Roastery');
    await pressSave();
    expect(stored()[0]).toMatchObject({ category: 'discretionary', icon: 'coffee' });
  });

  it('shows "Saved ✓", refreshes the rows and closes itself shortly after', async () => {
    await openAdd();
    await type('#addtxn-amount', '9');
    await type('#addtxn-merchant', 'Bookshop');
    await pressSave();
    expect(saveButton().textContent).toBe('Saved ✓');
    expect(saveButton().disabled).toBe(true);
    expect(saveButton().classList.contains('saved')).toBe(true);
    expect(page.txData.all.map((r) => r.m)).toEqual(['Bookshop']);
    expect(dialog()).not.toBeNull();
    await waitFor(() => dialog() === null);
    expect(page.modal).toBeNull();
    expect(stored()).toHaveLength(1);
  });

  it('a failed save shows the fixed message with the error beneath, logs it, and can be tried again', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openAdd({ settings: { txnMode: 'auto' } });
    await type('#addtxn-amount', '9');
    await type('#addtxn-merchant', 'Bookshop');
    await pressSave();
    expect(stored()).toHaveLength(0);
    expect(text('.notice-error > div')).toBe("Couldn't save — check your connection and try again.");
    expect(text('.notice-error code')).toBe('Auto-sync is on — transactions come from your bank.');
    expect(saveButton().textContent).toBe('Try again');
    expect(saveButton().disabled).toBe(false);
    expect(log).toHaveBeenCalledWith('[New transaction] save failed:', 'Auto-sync is on — transactions come from your bank.');

    await act(async () => void provider.settings.patch({ txnMode: 'manual' }));
    await pressSave();
    expect(saveButton().textContent).toBe('Saved ✓');
    expect(root.querySelector('.notice-error')).toBeNull();
    expect(stored()).toHaveLength(1);
  });
});

// ---------------------------------------------------------------------------------------------

const MANUAL = { id: 't-manual', merchant: 'Corner Shop', note: 'Milk and bread', amountUsd: 12.5, btcPriceUsd: 50_000 };
const RECURRING = { id: 't-rec', merchant: 'Gym', source: 'recurring' as const, recurringId: 'r-1', category: 'discretionary', icon: 'fitness' };
const BANK = {
  id: 't-bank',
  merchant: 'Coffee Bar',
  source: 'plaid' as const,
  plaidTransactionId: 'p-1',
  plaidAccountId: 'acc-1',
  at: '2026-03-05T14:07:00.000Z',
  category: 'discretionary',
  icon: 'coffee',
};
const INCOME = { id: 't-pay', merchant: 'Acme Corp', category: 'income', icon: 'salary', amountUsd: 2000, btcPriceUsd: 80_000 };

async function openDetail(id: string, seed: Seed = {}) {
  await mount({
    transactions: [MANUAL, RECURRING, BANK, INCOME, { id: 't-bank-2', source: 'plaid', plaidTransactionId: 'p-2', plaidAccountId: 'acc-9' }],
    accounts: [{ id: 'a-1', name: 'Everyday Checking', plaidAccountId: 'acc-1' }],
    ...seed,
  });
  const row = page.txData.all.find((r) => r.id === id)!;
  await act(async () => page.openTxn(row));
  expect(dialog()).not.toBeNull();
}

const storedRow = (id: string) => stored().find((t) => t.id === id);

describe('transaction detail', () => {
  it('shows the glyph, merchant, long date with the note, the amount and its sats at the stored price', async () => {
    await openDetail('t-manual');
    expect(root.querySelector('.txn-detail-head svg')?.getAttribute('data-glyph')).toBe('grocery');
    expect(text('.txn-detail-merchant')).toBe('Corner Shop');
    expect(text('.txn-detail-date')).toBe('Mar 5, 2026 · Milk and bread');
    expect(text('.txn-detail-fiat')).toBe('−$12.50');
    expect(text('.txn-detail-btc')).toBe('25,000 sats');
    expect(text('.group-button.current')).toBe('Necessary');
    expect(hasButton('Edit')).toBe(true);
    expect(hasButton('Done')).toBe(true);
    expect(hasButton('Delete transaction')).toBe(true);
    expect(root.querySelector('.txn-account')).toBeNull();
    await click('Done');
    expect(dialog()).toBeNull();
  });

  it('an income row reads "+", and its source saves at once when picked', async () => {
    await openDetail('t-pay');
    expect(text('.txn-detail-fiat')).toBe('+$2,000.00');
    expect(root.querySelector('.txn-detail-fiat.pos')).not.toBeNull();
    expect(text('.txn-detail-btc')).toBe('2,500,000 sats');
    expect(root.querySelector('.group-buttons')).toBeNull();
    expect(text('.icon-picker-label')).toBe('Salary');
    await click(root.querySelector<HTMLElement>('.icon-picker-button')!);
    expect(root.querySelectorAll('.income-grid-item')).toHaveLength(6);
    await click(root.querySelector<HTMLElement>('.income-grid-item[data-key="refund"]')!);
    expect(storedRow('t-pay')).toMatchObject({ icon: 'refund', category: 'income' });
    expect(text('.icon-picker-label')).toBe('Refund');
  });

  it('a recurring posting can be deleted but offers no Edit', async () => {
    await openDetail('t-rec');
    expect(hasButton('Delete transaction')).toBe(true);
    expect(hasButton('Edit')).toBe(false);
    expect(text('.txn-synced')).toBeNull();
  });

  it('a bank-synced row offers neither Edit nor delete, names its account, and can be recategorised', async () => {
    await openDetail('t-bank');
    expect(hasButton('Edit')).toBe(false);
    expect(hasButton('Delete transaction')).toBe(false);
    expect(text('.txn-synced')).toBe('Synced from your bank — recategorize anytime.');
    expect(text('.txn-account')).toBe('Everyday Checking');
    const time = new Date('2026-03-05T14:07:00.000Z').toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
    expect(text('.txn-detail-date')).toBe(`Mar 5, 2026 · ${time}`);

    await click('Wasteful');
    expect(storedRow('t-bank')).toMatchObject({ category: 'wasteful', icon: 'coffee' });
    expect(text('.group-button.current')).toBe('Wasteful');
    expect(page.txData.all.find((r) => r.id === 't-bank')!.c).toBe('f');

    await click(root.querySelector<HTMLElement>('.icon-picker-button')!);
    await click(root.querySelector<HTMLElement>('.icon-list-item[data-key="dining"]')!);
    expect(storedRow('t-bank')).toMatchObject({ category: 'wasteful', icon: 'dining' });
    expect(root.querySelector('.txn-detail-head svg')?.getAttribute('data-glyph')).toBe('dining');
  });

  it('a bank row whose account is unknown reads "Connected bank account"', async () => {
    await openDetail('t-bank-2');
    expect(text('.txn-account')).toBe('Connected bank account');
  });

  it('a recategorisation that fails puts the previous group and icon back', async () => {
    await openDetail('t-manual');
    // The record goes away behind the dialog: the save fails with "transaction not found".
    await act(async () => provider.transactions!.remove('t-manual'));
    await click('Bitcoin');
    expect(text('.group-button.current')).toBe('Necessary');
    await click(root.querySelector<HTMLElement>('.icon-picker-button')!);
    await click(root.querySelector<HTMLElement>('.icon-list-item[data-key="bitcoin"]')!);
    expect(text('.icon-picker-label')).toBe('Grocery');
  });

  it('delete asks first; Cancel goes back; Delete removes the row and closes', async () => {
    await openDetail('t-rec');
    await click('Delete transaction');
    expect(text('.txn-confirm-text')).toBe("Delete this transaction? This can't be undone.");
    expect(hasButton('Done')).toBe(false);
    await click('Cancel');
    expect(root.querySelector('.notice-confirm')).toBeNull();
    expect(storedRow('t-rec')).toBeDefined();

    await click('Delete transaction');
    await click('Delete');
    expect(storedRow('t-rec')).toBeUndefined();
    expect(dialog()).toBeNull();
    expect(page.txData.all.some((r) => r.id === 't-rec')).toBe(false);
  });
});

// ---------------------------------------------------------------------------------------------

async function openEdit(id = 't-manual', seed: Seed = {}) {
  await openDetail(id, seed);
  await click('Edit');
  expect(text('.modal-title')).toBe('Edit transaction');
}

const saveChanges = () => button('Save changes');

async function pressSaveChanges() {
  await click(saveChanges());
  await waitFor(() => !hasButton('Saving…'));
}

describe('edit form', () => {
  it('is prefilled, keeps the stored price in its preview, and Cancel goes back to the detail', async () => {
    await openEdit();
    expect(text('.modal-subtitle')).toBe(
      'Change the name, memo or amount. The Bitcoin price stays frozen at the day you spent it.',
    );
    expect(root.querySelector<HTMLInputElement>('#edittxn-amount')!.value).toBe('12.5');
    expect(root.querySelector<HTMLInputElement>('#edittxn-merchant')!.value).toBe('Corner Shop');
    expect(root.querySelector<HTMLInputElement>('#edittxn-note')!.value).toBe('Milk and bread');
    const date = root.querySelector<HTMLInputElement>('#edittxn-date')!;
    expect(date.value).toBe('2026-03-05');
    expect(date.getAttribute('max')).toBe(localToday());
    expect(text('.group-button.current')).toBe('Necessary');
    // 25 dollars at the stored 50,000, not at the live 64,000.
    await type('#edittxn-amount', '25');
    expect(text('.sats-hint')).toBe('≈ 50,000 sats at the saved price');

    await type('#edittxn-date', '');
    expect(date.value).toBe('2026-03-05');

    await click('Cancel');
    expect(text('.txn-detail-merchant')).toBe('Corner Shop');
    expect(storedRow('t-manual')!.amountUsd).toBe(12.5);
  });

  it('Save changes needs a name and an amount above 0', async () => {
    await openEdit();
    await type('#edittxn-merchant', '  ');
    expect(saveChanges().disabled).toBe(true);
    await type('#edittxn-merchant', 'Shop');
    await type('#edittxn-amount', '1.2.3');
    expect(saveChanges().disabled).toBe(true);
    await type('#edittxn-amount', '3');
    expect(saveChanges().disabled).toBe(false);
  });

  it('writes the trimmed name, a blank memo as null, the amount and the group; the price stays', async () => {
    await openEdit();
    await type('#edittxn-merchant', '  Grocer  ');
    await type('#edittxn-note', '   ');
    await type('#edittxn-amount', '30');
    await click('Discretionary');
    await pressSaveChanges();
    expect(storedRow('t-manual')).toMatchObject({
      merchant: 'Grocer',
      note: null,
      amountUsd: 30,
      category: 'discretionary',
      icon: 'grocery',
      date: '2026-03-05',
      btcPriceUsd: 50_000,
    });
    expect(dialog()).toBeNull();
  });

  it('a date moved to today is re-priced at the live price', async () => {
    await openEdit();
    setBtcPrice({ usd: 88_000 });
    await type('#edittxn-date', localToday());
    await pressSaveChanges();
    expect(storedRow('t-manual')).toMatchObject({ date: localToday(), btcPriceUsd: 88_000, amountUsd: 12.5 });
  });

  it('a date moved to a day the history has no price for keeps the stored price', async () => {
    await openEdit();
    setBtcPrice({ usd: 88_000 });
    await type('#edittxn-date', '2026-02-11');
    await pressSaveChanges();
    expect(storedRow('t-manual')).toMatchObject({ date: '2026-02-11', btcPriceUsd: 50_000 });
    expect(dialog()).toBeNull();
  });

  it('an income row asks who paid and has no group buttons', async () => {
    await openDetail('t-pay');
    await click('Edit');
    expect(text('label[for="edittxn-merchant"]')).toBe('WHO PAID YOU?');
    expect(root.querySelector('.group-buttons')).toBeNull();
    await type('#edittxn-amount', '2100');
    await pressSaveChanges();
    expect(storedRow('t-pay')).toMatchObject({ amountUsd: 2100, category: 'income', icon: 'salary' });
  });

  it('a failed save shows the fixed message and keeps the form', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openEdit();
    await act(async () => provider.transactions!.remove('t-manual'));
    await type('#edittxn-merchant', 'Renamed');
    await pressSaveChanges();
    expect(text('.notice-error')).toBe("Couldn't save — check your connection and try again.");
    expect(text('.modal-title')).toBe('Edit transaction');
    expect(root.querySelector<HTMLInputElement>('#edittxn-merchant')!.value).toBe('Renamed');
    expect(saveChanges().disabled).toBe(false);
  });
});

// ---------------------------------------------------------------------------------------------
// Last: once the price history has been fetched it stays in memory for the rest of this file.

describe('with a price history that knows the day', () => {
  it('a new entry and an edit both take that day’s price', async () => {
    const net = standIn();
    const day = localDay(-2);
    net.routes.set('https://api.blockchain.info/charts/market-price', shapes.charts([[Date.parse(`${day}T12:00:00Z`) / 1000, 55_555]]));
    setFetchTransport(net);
    try {
      await openAdd();
      await type('#addtxn-date', day);
      await type('#addtxn-amount', '10');
      await type('#addtxn-merchant', 'Market');
      await pressSave();
      expect(stored()[0]).toMatchObject({ date: day, btcPriceUsd: 55_555 });
      render(null, root);

      await openEdit();
      await type('#edittxn-date', day);
      await pressSaveChanges();
      expect(storedRow('t-manual')).toMatchObject({ date: day, btcPriceUsd: 55_555 });
    } finally {
      setFetchTransport(async () => new Response('{"error":"no network in tests"}', { status: 503 }));
    }
  });
});
