// @vitest-environment happy-dom
// The Bitcoin page mounted in the real frame over a local-storage store. Market answers come
// from a stand-in transport. The price history is kept in memory for an hour once fetched, so
// the test that needs it missing runs first.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterAll, afterEach, beforeEach, describe, expect, it } from 'vitest';

import { shapes } from '../../e2e/fakes/market-shapes';
import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { memoryStorage } from '../data/testing';
import { createDataCache } from '../data/cache';
import { emptyData, toExport, type StoredRecord } from '../data/document';
import { setFetchTransport } from '../data/http';
import { App } from '../frame/App';
import { DIALOGS } from '../context/registries';
import { quotedAt } from '../market/testing';
import { changeTodayText, unpricedNote } from './BitcoinPage';

const DAY = 86_400_000;

let serial = 0;
function txn(date: string, amountUsd: number, btcPriceUsd: number | null, merchant = 'River', category = 'bitcoin'): StoredRecord {
  serial += 1;
  const at = `2026-01-01T00:00:00.${String(serial).padStart(3, '0')}Z`;
  return {
    id: `txn-${serial}`,
    date,
    merchant,
    amountUsd,
    category,
    icon: '',
    note: null,
    source: 'manual',
    btcPriceUsd,
    createdAt: at,
    updatedAt: at,
  };
}

let root: HTMLElement;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 5));
  });
}

async function mount(transactions: StoredRecord[]) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.onboardingCompleted = true;
  doc.transactions = transactions;
  window.history.replaceState(null, '', '/bitcoin');
  const provider = createLocalStorageProvider({ storage: memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  await settle();
}

const $ = <T extends Element = HTMLElement>(selector: string) => root.querySelector<T>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => $(selector)?.textContent ?? null;
const texts = (selector: string) => $$(selector).map((e) => e.textContent);
const button = (label: string) => $$('button').find((b) => b.textContent === label) ?? null;
const click = (element: Element | null) =>
  act(async () => {
    element!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });

beforeEach(async () => {
  // Registering the page is what importing it does.
  await import('./BitcoinPage');
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
});

afterAll(() => {
  setFetchTransport(async () => new Response('{}', { status: 503 }));
});

describe('without buys, before any price history', () => {
  it('shows the loading chart, the placeholder price and the empty state, whose button opens the add-transaction dialog', async () => {
    DIALOGS.addtxn = () => <div class="probe-addtxn" />;
    try {
      // Spending that is not bitcoin, and a bitcoin record that is not a buy.
      await mount([txn('2025-03-01', 12, 80_000, 'Cafe', 'discretionary'), txn('2025-03-02', 0, 80_000)]);
      expect(text('.header-title')).toBe('Bitcoin');
      expect(text('.chart-loading')).toBe('Loading price history…');
      expect($('.price-card-figure .placeholder')).not.toBeNull();
      expect(text('.price-card-caption')).toBe('since July 2010');
      expect(button('Share')).toBeNull();
      expect($('.stat-cards')).toBeNull();
      expect($('.buy-list')).toBeNull();
      expect(text('.chart-caption')?.trim()).toBe('');
      expect(text('.bitcoin-empty h2')).toBe('No Bitcoin buys yet');
      expect(text('.bitcoin-empty p')).toBe(
        'Log a transaction in the Bitcoin category and it lands here as an orange dot — your personal cost basis, on the chart.',
      );
      expect(document.querySelector('.probe-addtxn')).toBeNull();
      await click(button('Log your first Bitcoin buy'));
      expect(document.querySelector('.probe-addtxn')).not.toBeNull();
    } finally {
      delete DIALOGS.addtxn;
    }
  });
});

describe('with buys and a price history', () => {
  // A flat history at $50,000 a day from Jan 1, 2024 up to today; the live price is $97,000.
  const start = Date.UTC(2024, 0, 1);
  const history: [number, number][] = [];
  for (let t = start; t < Date.now() - DAY; t += DAY) history.push([t / 1000, 50_000]);

  beforeEach(() => {
    const net = quotedAt(97_000, -1.234);
    net.routes.set('https://api.blockchain.info/charts/market-price', shapes.charts(history));
    setFetchTransport(net);
  });

  // Eight buys of $1,000 at $50,000 (2,000,000 sats each), one at $100,000 (1,000,000 sats) and
  // one of $970 without a price (1,000,000 sats at the live price): 0.18 BTC for $9,970.
  function stack(): StoredRecord[] {
    const buys = ['2025-01-05', '2025-02-05', '2025-03-05', '2025-04-05', '2025-05-05', '2025-06-05', '2025-07-05', '2025-08-05'].map(
      (date) => txn(date, 1_000, 50_000, '  River  '),
    );
    return [...buys, txn('2025-09-05', 1_000, 100_000, ''), txn('2025-10-05', 970, null), txn('2025-10-06', 45, 97_000, 'Lunch', 'necessary')];
  }

  it('shows the live price, the stat cards and the note about the buy without a price', async () => {
    await mount(stack());
    expect(text('.price-card-figure')).toBe('$97,000');
    expect(text('.price-card-change')).toBe('▼ 1.2% today');
    expect(texts('.stat-label')).toEqual(['AVG BUY PRICE', 'TOTAL INVESTED', 'CURRENT VALUE', 'UNREALIZED P/L', 'SATS STACKED']);
    expect(texts('.stat-value')).toEqual(['$55,389', '$9,970', '$17,460', '$7,490▲75.1%', '18,000,000']);
    expect(texts('.stat-line')).toEqual([
      'your cost basis',
      '10 buys since Jan 5, 2025',
      "at today's price",
      "you're up",
      '≈ 0.1800 BTC',
    ]);
    expect($('.stat-card.pos .stat-badge')).not.toBeNull();
    expect(text('.unpriced-note')).toBe(
      "1 buy has no recorded price for their date, so it isn't on the chart or in the list below. The totals above still include it.",
    );
    await click(button('Share'));
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Share your stack');
    await click(button('Close'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it('marks the buys on the chart and says how many the range shows', async () => {
    await mount(stack());
    const chart = $('svg[aria-label="Bitcoin price chart with your purchases marked"]');
    expect(chart).not.toBeNull();
    const dots = $$('.chart-dot');
    expect(dots.map((d) => d.getAttribute('aria-label'))[0]).toBe('Buy on Jan 5, 2025: $1,000 at $50,000');
    expect(dots).toHaveLength(9);
    expect(dots.every((d) => d.getAttribute('tabindex') === '0')).toBe(true);
    // What the chart draws, as text for assistive technology.
    const summary = () => document.getElementById($('.chart-svg')!.getAttribute('aria-describedby')!)?.textContent;
    expect(summary()).toBe(
      'The price went from $50,000 on Jan 1, 2024 to $97,000 now; its low was $50,000 and its high $97,000; ' +
        '9 of your buys are marked; the dashed line is your average buy price, $55,389.',
    );
    expect(text('.chart-caption')).toBe('Showing all 9 buys · dot size = amount invested');
    await click(button('30D'));
    expect(summary()).toMatch(/; 0 of your buys are marked; /);
    expect(text('.price-card-caption')).toBe('past 30 days');
    expect($$('.chart-dot')).toHaveLength(0);
    expect(text('.chart-caption')).toBe('Showing 0 of 9 buys — switch to All to see every buy');
    expect(text('.chart-caption b')).toBe('All');
    await click(button('All'));
    expect(text('.chart-caption')).toBe('Showing all 9 buys · dot size = amount invested');

    // The caption is right in the same render as the range, never a frame late: read before any
    // effect that runs after paint could have corrected it.
    await click(button('30D'));
    button('All')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    for (let i = 0; i < 5; i++) await Promise.resolve();
    expect(text('.price-card-caption')).toBe('since July 2010');
    expect(text('.chart-caption')).toBe('Showing all 9 buys · dot size = amount invested');
    await act(async () => undefined);
  });

  it('tooltips: a focused dot tells its buy, a point of the line its price and the stack then', async () => {
    await mount(stack());
    const dot = $$('.chart-dot')[8]!;
    await act(async () => {
      dot.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    });
    expect(text('.chart-tooltip-head')).toBe('SEP 5, 2025 — YOUR BUY');
    expect(texts('.chart-tooltip-row')).toEqual([
      'Amount$1,000',
      'Price$100,000',
      'Acquired+0.01 BTC',
      '1,000,000 sats',
      'Stack after17,000,000 sats',
    ]);
    expect($('.chart-crosshair')).toBeNull();

    // The test window lays nothing out: chart units are client pixels from 0, the chart 320
    // wide with its plot from 10 to 258. Near the right end lie the days before today, after every buy.
    const svg = $('.chart-svg')!;
    const move = (clientX: number) =>
      act(async () => {
        svg.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX, clientY: 300 }));
      });
    await move(245);
    const head = text('.chart-tooltip-head')!;
    expect(head).toMatch(/^[A-Z]{3} \d{1,2}, \d{4}$/);
    expect(Number(head.slice(-4))).toBeGreaterThan(2025);
    // The buy without a price comes after the last one with a price, so no point carries it yet.
    expect(texts('.chart-tooltip-row')).toEqual(['Price$50,000', 'Your stack17,000,000 sats', 'Worth then$8,500']);
    expect($('.chart-crosshair')).not.toBeNull();
    // Early 2024, before the first buy: the price alone.
    await move(12);
    expect(texts('.chart-tooltip-row')).toEqual(['Price$50,000']);
    await move(300);
    expect($('.chart-tooltip')).toBeNull();
    await move(100);
    await act(async () => {
      svg.dispatchEvent(new MouseEvent('mouseleave'));
    });
    expect($('.chart-tooltip')).toBeNull();
    await move(100);
    expect($('.chart-tooltip')).not.toBeNull();
    await click(button('1Y'));
    expect($('.chart-tooltip')).toBeNull();
    expect($('.chart-crosshair')).toBeNull();
  });

  it('lists the buys newest first, six at a time', async () => {
    await mount(stack());
    expect(text('.buy-list-count')).toBe('6 OF 9 BUYS');
    expect($$('.buy-row')).toHaveLength(6);
    const first = $$('.buy-row')[0]!;
    expect(first.getAttribute('title')).toBe('Highlight this buy on the chart');
    expect(text('.buy-row .buy-merchant')).toBe('Bitcoin');
    expect(text('.buy-row .buy-sub')).toBe('Sep 5, 2025 · $100,000');
    expect(text('.buy-row .buy-amount')).toBe('$1,000.00');
    expect(text('.buy-row .buy-change')).toBe('−3.0%');
    expect($$('.buy-row .buy-change')[1]!.textContent).toBe('+94.0%');
    expect($$('.buy-row .buy-merchant')[1]!.textContent).toBe('River');
    expect(button('Show less')).toBeNull();

    await click(button('Show 3 more · 3 left'));
    expect($$('.buy-row')).toHaveLength(9);
    expect(text('.buy-list-count')).toBe('9 BUYS');
    await click(button('Show less'));
    expect($$('.buy-row')).toHaveLength(6);
    expect(text('.buy-list-note')).toBe('Stacked via Pellory — from transactions you\'ve logged in the Bitcoin category.');
  });

  it('selecting: the oldest dot from the chart opens the list down to it; rows and dots toggle; Show less clears', async () => {
    await mount(stack());
    await click($$('.chart-dot')[0]!);
    expect($('.chart-dot.selected')?.getAttribute('aria-label')).toBe('Buy on Jan 5, 2025: $1,000 at $50,000');
    expect($$('.buy-row')).toHaveLength(9);
    expect($$('.buy-row')[8]!.classList.contains('selected')).toBe(true);
    expect(button('Show less')).not.toBeNull();

    // A row picks its own buy out on the chart; again lets it go.
    await click($$('.buy-row')[0]!);
    expect($$('.buy-row.selected')).toHaveLength(1);
    expect($('.chart-dot.selected')?.getAttribute('aria-label')).toBe('Buy on Sep 5, 2025: $1,000 at $100,000');
    await click($$('.buy-row')[0]!);
    expect($('.chart-dot.selected')).toBeNull();

    // From the keyboard.
    const dot = $$('.chart-dot')[3]!;
    await act(async () => {
      dot.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect($('.chart-dot.selected')).toBe(dot);
    await click(button('Show less'));
    expect($('.chart-dot.selected')).toBeNull();
    expect($$('.buy-row')).toHaveLength(6);
  });

  it.each([
    ['no gain at all', [txn('2025-05-05', 970, 97_000)], '$0▲0.0%', "you're up", 'pos'],
    ['a loss', [txn('2025-05-05', 1_940, 194_000)], '-$970▼50.0%', "you're down", 'neg'],
  ])('%s', async (_, transactions, value, line, tone) => {
    await mount(transactions);
    const card = $$('.stat-card')[3]!;
    expect(card.querySelector('.stat-value')!.textContent).toBe(value);
    expect(card.querySelector('.stat-line')!.textContent).toBe(line);
    expect(card.classList.contains(tone)).toBe(true);
    expect(text('.buy-list-count')).toBe('1 BUY');
    expect(text('.chart-caption')).toBe('Showing all 1 buy · dot size = amount invested');
    expect($('.unpriced-note')).toBeNull();
  });
});

describe('texts', () => {
  it.each([
    [1.25, '▲ 1.3% today'],
    [2.04, '▲ 2% today'],
    [0, '▲ 0% today'],
    [-0.04, '▼ 0% today'],
    [-3, '▼ 3% today'],
    [-12.345, '▼ 12.3% today'],
  ])('a change of %d reads %s', (change, expected) => {
    expect(changeTodayText(change)).toBe(expected);
  });

  it('the note about buys without a price, in the plural', () => {
    expect(unpricedNote(3)).toBe(
      "3 buys have no recorded price for their date, so they aren't on the chart or in the list below. The totals above still include them.",
    );
  });
});
