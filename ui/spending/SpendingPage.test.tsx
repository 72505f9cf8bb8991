// @vitest-environment happy-dom
// The spending page through the real frame over a real store provider (a local-storage
// stand-in holds the document).
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData, toExport, type Settings, type StoredRecord } from '../data/document';
import type { StoreProvider } from '../data/provider';
import { memoryStorage } from '../data/testing';
import { App } from '../frame/App';
import { typeInto, waitFor } from '../kit/testing';
import { setBtcPrice } from '../market/prices';
import { todayIso } from './cadence';
import './recurring';
import './SpendingPage';
import './StatementNotice';
import './transactions';
import './TransactionDetail';

let root: HTMLElement;
let provider: StoreProvider;
let saves = 0;

let n = 0;
function txn(date: string, merchant: string, amountUsd: number, category: string, extra: Record<string, unknown> = {}): StoredRecord {
  n++;
  return {
    id: `t-${String(n).padStart(5, '0')}`,
    date,
    merchant,
    amountUsd,
    category,
    icon: category === 'income' ? 'salary' : 'grocery',
    note: null,
    source: 'manual',
    recurringId: null,
    btcPriceUsd: 50_000,
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    ...extra,
  };
}

async function mount(transactions: StoredRecord[], settings: Partial<Settings> = {}) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, { onboardingCompleted: true, defaultUnit: 'usd' }, settings);
  doc.transactions.push(...transactions);
  window.history.replaceState(null, '', '/spending');
  const storage = memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) });
  const setItem = storage.setItem.bind(storage);
  storage.setItem = (key, value) => {
    saves++;
    setItem(key, value);
  };
  provider = createLocalStorageProvider({ storage });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
}

const $ = (selector: string) => root.querySelector<HTMLElement>(selector);
const text = (selector: string) => $(selector)?.textContent ?? null;
const texts = (selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
function button(label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label || b.getAttribute('aria-label') === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}
async function click(target: string | HTMLElement) {
  const element = typeof target === 'string' ? button(target) : target;
  await act(async () => element.click());
}
// Lets the store's debounced save happen.
const settle = () => act(() => new Promise((r) => setTimeout(r, 350)));

const today = todayIso();
const month = today.slice(0, 7);

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  setBtcPrice({ usd: 100_000 });
  saves = 0;
});

afterEach(() => {
  render(null, root);
  root.remove();
});

describe('the spending page', () => {
  it('shows the month in fiat and sats, filters by search and by segment, and opens a row', async () => {
    await mount([
      txn(`${month}-01`, 'Whole Foods', 80, 'necessary'),
      txn(`${month}-01`, 'Blue Bottle', 5.5, 'wasteful', { icon: 'coffee', note: 'oat latte' }),
      txn(`${month}-01`, 'River', 100, 'bitcoin', { icon: 'bitcoin', btcPriceUsd: 100_000 }),
      txn(`${month}-01`, 'Payroll', 3000, 'income'),
      txn('2020-01-05', 'Old', 999, 'necessary'),
    ]);
    expect(texts('.summary-primary')).toEqual(['$185.50', '+$3,000.00', '$100', '4']);
    // 85.50 dollars at 50,000 and the buy of 100 at 100,000: 271,000 sats.
    expect(texts('.summary-secondary')).toEqual(['≈ 271,000 sats', '≈ +6,000,000 sats', '≈ 100,000 sats', 'in progress']);
    expect(texts('.spending-merchant')).toEqual(['Whole Foods', 'Blue Bottle', 'River', 'Payroll']);
    expect(texts('.spending-amount')).toEqual(['−$80.00', '−$5.50', '−$100.00', '+$3,000.00']);

    await typeInto(root, 'input[aria-label="Search transactions"]', 'LATTE');
    expect(texts('.spending-merchant')).toEqual(['Blue Bottle']);
    await click('Clear search');
    expect(texts('.spending-merchant')).toHaveLength(4);

    expect(texts('.breakdown-label')).toEqual(['Bitcoin', 'Necessary', 'Wasteful']);
    // The ring's segments as text: each one's share of the $185.50.
    expect($('.ring svg')?.getAttribute('aria-label')).toBe('Spending breakdown: Bitcoin 54%, Necessary 43%, Wasteful 3%');
    await click(root.querySelectorAll<HTMLElement>('.breakdown-row')[2]!);
    expect(texts('.spending-merchant')).toEqual(['Blue Bottle']);
    expect(text('.filter-count')).toBe('1 transaction');
    await click('Clear filter');
    expect(texts('.spending-merchant')).toHaveLength(4);

    await click($('.spending-row')!);
    expect($('[role="dialog"]')?.getAttribute('aria-label')).toBe('Transaction');
  });

  it('pages a long period 100 rows at a time', async () => {
    await mount(Array.from({ length: 250 }, (_, i) => txn(`${month}-01`, `Shop ${i}`, 1, 'necessary')));
    // Nothing has a size here, so every row is near the window and drawn, 30 at a time.
    await waitFor(() => root.querySelectorAll('.spending-row').length === 100);
    await click('Show more · 150 left');
    await click('Show more · 50 left');
    await waitFor(() => root.querySelectorAll('.spending-row').length === 250);
    expect([...root.querySelectorAll('button')].some((b) => b.textContent?.startsWith('Show more'))).toBe(false);
  });

  it('draws the rows up to a window below the window, and more as the list scrolls towards them', async () => {
    // Where the end of the drawn rows is, from the top of the window (768 px high here).
    let endTop = 5000;
    let checks = 0;
    const real = HTMLElement.prototype.getBoundingClientRect;
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (!this.matches('.spending-rest')) return real.call(this);
      checks++;
      return { x: 0, y: endTop, top: endTop, bottom: endTop, left: 0, right: 0, width: 0, height: 0, toJSON: () => ({}) };
    });
    try {
      await mount(Array.from({ length: 150 }, (_, i) => txn(`${month}-01`, `Shop ${i}`, 1, 'necessary')));
      await waitFor(() => checks >= 1);
      expect(root.querySelectorAll('.spending-row')).toHaveLength(30);
      // The other 70 rows of the first hundred stand as a space of their height.
      expect(($('.spending-rest td') as HTMLElement).style.height).toBe(`${70 * 53}px`);
      expect(text('.show-more')).toBe('Show more · 50 left');

      // Scrolled to 1.5 windows above the end: 30 more rows, then no more.
      endTop = 1150;
      await act(async () => {
        root.querySelector('.spending-list')!.dispatchEvent(new Event('scroll'));
      });
      await waitFor(() => root.querySelectorAll('.spending-row').length === 60);
      endTop = 5000;
      checks = 0;
      await waitFor(() => checks >= 1);
      expect(root.querySelectorAll('.spending-row')).toHaveLength(60);

      // Near the end: the rest of the hundred, and the space goes.
      endTop = 300;
      await act(async () => {
        window.dispatchEvent(new Event('resize'));
      });
      await waitFor(() => root.querySelectorAll('.spending-row').length === 100);
      expect($('.spending-rest')).toBeNull();
    } finally {
      rect.mockRestore();
    }
  });

  it('bulk-edits the rows a search finds in one save, and undo puts back each row’s own group', async () => {
    await mount([
      txn(`${month}-01`, 'Campus Tuition', 500, 'discretionary', { icon: 'education' }),
      txn(`${month}-02`, 'Tuition refund', 50, 'income', { icon: 'refund' }),
      txn(`${month}-03`, 'Tuition books', 40, 'wasteful', { icon: 'shopping' }),
      txn(`${month}-04`, 'Tuition fee', 60, 'bitcoin', { icon: 'fees' }),
      txn(`${month}-05`, 'Groceries', 20, 'necessary'),
    ]);
    await typeInto(root, 'input[aria-label="Search transactions"]', 'tuition');
    await click('Bulk Edit');
    expect(text('.bulk-list-head .field-label')).toBe('3 SPENDING MATCHES');
    expect(text('.bulk-dialog .notice')).toBe(
      '“tuition” matches both money out and money in. They\'re edited separately, so an income row can never pick up a spending category.',
    );
    expect(texts('.bulk-dialog .segmented-option')).toContain('Income · 1');
    expect(button('Pick a category or icon').disabled).toBe(true);
    await click(root.querySelector<HTMLElement>('.bulk-dialog .group-button[data-group="n"]')!);
    expect(text('.bulk-dialog .field-hint')).toBe('Changing to Necessary.');
    await settle();
    const before = saves;
    await click('Apply to 3 transactions');
    await settle();
    expect(saves).toBe(before + 1);
    const categories = () => provider.transactions!.list().map((t) => t.category);
    expect(categories()).toEqual(['necessary', 'income', 'necessary', 'necessary', 'necessary']);
    expect(text('.bulk-notice .toast-text')).toBe('3 transactions updated');

    // A row renamed meanwhile still gets its group back; a row regrouped meanwhile keeps that.
    await act(async () => {
      provider.transactions!.update('t-' + String(n - 1).padStart(5, '0'), { merchant: 'Tuition fee (paid)' });
      provider.transactions!.update('t-' + String(n - 2).padStart(5, '0'), { category: 'discretionary' });
    });
    await click('Undo');
    await settle();
    expect(categories()).toEqual(['discretionary', 'income', 'discretionary', 'bitcoin', 'necessary']);
    expect(provider.transactions!.list().map((t) => t.icon)).toEqual(['education', 'refund', 'shopping', 'fees', 'grocery']);
    expect($('.bulk-notice')).toBeNull();
  });

  it('with no transactions: the empty card, the statement import, and the recurring card', async () => {
    await mount([]);
    expect(text('.spending-empty h2')).toBe('No transactions for This month yet');
    expect(button('Connect bank').disabled).toBe(true);
    expect($('.recurring-card')).not.toBeNull();
    expect($('.summary-strip')).toBeNull();
    await click('Upload statement');
    expect(text('.statement-dialog .modal-title')).toBe('Import a bank statement');
    await click('Close');
    // The toolbar offers it too.
    await click('Import statement');
    expect(text('.statement-dialog .modal-title')).toBe('Import a bank statement');
  });

  it('opens on the month of the latest entry, and the month chip names it', async () => {
    await mount([txn('2024-03-05', 'Old shop', 10, 'necessary')]);
    expect(text('.chip.current')).toBe('March 2024');
    expect(texts('.spending-merchant')).toEqual(['Old shop']);
    await click($('.chip.current')!);
    expect(text('.chip.current')).toBe('Month');
    expect(text('.spending-nomatch')).toBe('No transactions match.');
  });
});
