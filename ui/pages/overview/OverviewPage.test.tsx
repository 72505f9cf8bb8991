// @vitest-environment happy-dom
// The Overview in the real frame over a local-storage store. The price comes from a stand-in
// market answering $100,000.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider } from '../../data/backings';
import { createDataCache } from '../../data/cache';
import { emptyData, type Settings, type StoredRecord, type WalletRecord } from '../../data/document';
import { storageHolding } from '../../data/testing';
import { App } from '../../frame/App';
import { OVERLAYS } from '../../context/registries';
import { waitFor } from '../../kit/testing';
import { useQuotedPrice } from '../../market/testing';
import '../../networth/goals';
import './OverviewPage';

const PRICE = 100_000;

interface Fixture {
  transactions?: StoredRecord[];
  accounts?: StoredRecord[];
  goals?: StoredRecord[];
  wallet?: Partial<WalletRecord>;
  settings?: Partial<Settings>;
}

let root: HTMLElement;
let opened: string[];

async function mount({ transactions = [], accounts = [], goals = [], wallet = {}, settings = {} }: Fixture = {}) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, { onboardingCompleted: true }, settings);
  Object.assign(doc, { transactions, accounts, goals });
  Object.assign(doc.wallet, wallet);
  window.history.replaceState(null, '', '/overview');
  const provider = createLocalStorageProvider({ storage: storageHolding(doc) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  // The first quote arrives.
  await waitFor(() => text('.ov-price-value') === '$100,000');
}

const $ = <T extends Element = HTMLElement>(selector: string, within: ParentNode = document) => within.querySelector<T>(selector);
const $$ = <T extends Element = HTMLElement>(selector: string, within: ParentNode = document) => [...within.querySelectorAll<T>(selector)];
const text = (selector: string, within: ParentNode = document) => $(selector, within)?.textContent ?? null;
const fire = (element: Element | null, event: Event) =>
  act(async () => {
    element!.dispatchEvent(event);
  });
const click = (element: Element | null) => fire(element, new MouseEvent('click', { bubbles: true }));
const key = (element: Element | null, name: string) => fire(element, new KeyboardEvent('keydown', { key: name, bubbles: true }));

// A date in the current month, and one in an earlier month of the same year or the last.
const now = new Date();
const monthKey = (d: Date) => d.toISOString().slice(0, 7);
const thisMonth = (day: number) => `${monthKey(now)}-${String(day).padStart(2, '0')}`;
const earlier = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - 3, 15));
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

let serial = 0;
const txn = (date: string, merchant: string, category: string, amountUsd: number, btcPriceUsd: number | null = 50_000): StoredRecord => ({
  id: `t${++serial}`,
  date,
  merchant,
  category,
  amountUsd,
  btcPriceUsd,
  icon: 'coffee',
  note: null,
  source: 'manual',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: `u${serial}`,
});

function reducedMotion(reduce: boolean) {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) => ({ matches: reduce && query.includes('reduce'), media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList,
  );
}

useQuotedPrice(PRICE, -2.25);

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  opened = [];
  OVERLAYS.transaction = ({ txn }) => {
    opened.push(txn.m);
    return <div class="probe-txn" />;
  };
  reducedMotion(true);
});

afterEach(() => {
  delete OVERLAYS.transaction;
  vi.restoreAllMocks();
  render(null, root);
  root.remove();
});

describe('the Overview', () => {
  it('a fresh document: nothing worth, the spending prompt, no buys, and neither the goal card nor the panels', async () => {
    await mount();
    expect(text('.ov-nw-main')).toBe('0');
    expect([text('.ov-share-btc'), text('.ov-share-rest')]).toEqual(['0%', '100%']);
    expect(text('.ov-spending .card-label')).toBe("THIS MONTH'S SPENDING");
    expect(text('.ov-prompt')).toBe('Start adding your spending to seeyour month in Bitcoin terms.');
    expect(text('.ov-note')).toBe('Log a Bitcoin buy to start');
    expect(text('.ov-change')).toBe('▼ 2.3% today per CoinGecko');
    expect(text('.ov-average-value')).toBe('N/A');
    expect($('.ov-goal')).toBeNull();
    expect($$('.ov-panel')).toEqual([]);
  });

  it('figures from the records: spending of an earlier month, the short workbook with a debt, recent activity in stored order', async () => {
    const records = [
      txn(earlier.toISOString().slice(0, 10), 'Corner Café', 'wasteful', 12.5),
      ...Array.from({ length: 6 }, (_, i) => txn(thisMonth(1), `Pay ${i}`, 'income', 1000 + i)),
    ];
    await mount({
      transactions: records,
      wallet: { mode: 'manual', balanceBtc: 0.25 },
      accounts: [
        { id: 'a', name: 'Visa card', type: 'Other', balanceUsd: 2_500, isLiability: true, sortOrder: 0 },
        { id: 'b', name: 'Savings', type: 'Savings', balanceUsd: 10_000, isLiability: false, sortOrder: 1 },
      ],
      settings: { defaultUnit: 'btc', denomination: 'sats', wastefulName: 'Oops' },
    });
    expect(text('.ov-spending .card-label')).toBe(`${MONTHS[earlier.getUTCMonth()]!.toUpperCase()}\u2019S SPENDING`);
    expect(text('.ov-spending .ov-figure')).toBe('25,000 sats spent');
    expect(text('.ov-spend-legend')).toContain('Oops');

    // Net worth: 25,000 + 10,000 − 2,500 dollars, in sats.
    expect(text('.ov-nw-main')).toBe('32,500,000');
    expect(text('.ov-nw-second')).toBe('≈ $32,500');
    expect(text('.ov-share-btc')).toBe('77%');
    expect($$('.ov-workbook .ov-rows .ov-row').map((r) => [text('.ov-row-name', r), text('.ov-row-first', r), text('.ov-row-second', r)])).toEqual([
      ['Bitcoin', '25M sats', '$25,000'],
      ['Savings', '10M sats', '$10,000'],
      ['Visa card', '-2.5M sats', '-$2,500'],
    ]);
    expect(text('.ov-total .ov-row-first')).toBe('32.5M sats');

    const rows = $$('.ov-activity-row');
    expect(rows.map((r) => text('.ov-row-name', r))).toEqual(['Corner Café', 'Pay 0', 'Pay 1', 'Pay 2', 'Pay 3', 'Pay 4']);
    expect([text('.ov-activity-sub', rows[0]!), text('.ov-row-first', rows[0]!), text('.ov-row-second', rows[0]!)]).toEqual([
      `Oops · ${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][earlier.getUTCMonth()]} 15`,
      '\u221225,000 sats',
      '$12.50',
    ]);
    expect([text('.ov-row-first', rows[1]!), text('.ov-row-second', rows[1]!)]).toEqual(['+2,000,000 sats', '+$1,000.00']);
    await click(rows[0]!);
    expect(opened).toEqual(['Corner Café']);
  });

  it('the primary goal: its progress, the delay from wasteful spending, none without a pace', async () => {
    await mount({
      transactions: [txn(thisMonth(2), 'Late-night snacks', 'wasteful', 100)],
      goals: [
        { id: 'g1', name: 'Trip', unit: 'usd', target: 4_000, saved: 1_000, monthly: 300, isPrimary: true },
        { id: 'g2', name: 'Other', unit: 'usd', target: 10, saved: 0, monthly: 0, isPrimary: false },
      ],
    });
    expect([text('.ov-goal-name'), text('.ov-goal-percent')]).toEqual(['Trip', '25%']);
    expect(text('.ov-goal-pace')).toBe('10.0 months away · 10d slower from Wasteful');
    await click($('.ov-goal'));
    expect(window.location.pathname).toBe('/goals');
  });

  it('a goal with no pace reads "Set a monthly pace" and shows no delay', async () => {
    await mount({
      transactions: [txn(thisMonth(2), 'Late-night snacks', 'wasteful', 100)],
      goals: [{ id: 'g1', name: 'Stack', unit: 'btc', target: 1, saved: 0.2, monthly: 0, isPrimary: true }],
    });
    expect([text('.ov-goal-percent'), text('.ov-goal-pace')]).toEqual(['20%', 'Set a monthly pace']);
  });

  it('hidden on start while the setting is on: Enter reveals, and the next visit hides again', async () => {
    await mount({ wallet: { mode: 'manual', balanceBtc: 1 }, settings: { blurNetWorthOnStart: true, defaultUnit: 'usd' } });
    const figures = () => $('.ov-nw-figures')!;
    // What the toggle says it does (read first, before the figures it hides while hidden).
    const action = () => [figures().querySelector('.sr-only')?.textContent, figures().querySelector('.ov-nw-blur')?.getAttribute('aria-hidden')];
    expect(action()).toEqual(['Reveal net worth', 'true']);
    expect(text('.ov-reveal')).toBe('Tap to reveal');
    expect(text('.ov-nw-main')).toBe('$100,000');
    await key(figures(), 'Enter');
    expect(action()).toEqual(['Hide net worth', 'false']);
    expect($('.ov-reveal')).toBeNull();

    await click($('.nav-item[title="Goals"]'));
    await click($('.nav-item[title="Overview"]'));
    expect(action()[0]).toBe('Reveal net worth');
  });

  it('the net worth counts up from 0 unless reduced motion is asked for', async () => {
    reducedMotion(false);
    await mount({ wallet: { mode: 'manual', balanceBtc: 2 } });
    const shown = () => Number((text('.ov-nw-main') ?? '').replaceAll(',', ''));
    expect(shown()).toBeLessThan(200_000_000);
    await waitFor(() => shown() === 200_000_000, 2_000);
  });
});
