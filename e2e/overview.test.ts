// The Overview, goals and the Finances balance cell in the real window, against the market
// fakes: the dashboard's figures against figures worked out here from the seeded records; a
// goal made in the dialog and marked primary reaches the Overview; an untouched balance cell
// writes nothing; and every section fits the smallest window.
import { readFileSync } from 'node:fs';

import { By, Key, type WebElement } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes } from './fakes/market';
import { launch, makeHome, ORIGIN, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

const PRICE = 100_000;
const SATS = 100_000_000;

let home: AppHome;
let app: RunningApp | undefined;
let market: MarketFakes;

beforeEach(async () => {
  home = makeHome();
  market = await MarketFakes.start();
  market.spot(PRICE);
  useServices(home, market.bases());
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await market.stop();
  home.remove();
});

// Days of the current UTC month (the dashboard's spending month).
const thisMonth = (day: number) => `${new Date().toISOString().slice(0, 7)}-${String(day).padStart(2, '0')}`;
const stamp = '2026-01-01T00:00:00.000Z';
let serial = 0;
const txn = (date: string, merchant: string, category: string, amountUsd: number, btcPriceUsd: number | null) => ({
  id: `0193c1a2-0000-7abc-8def-${String(++serial).padStart(12, '0')}`,
  date,
  merchant,
  amountUsd,
  category,
  icon: 'other',
  note: null,
  source: 'manual',
  btcPriceUsd,
  createdAt: stamp,
  updatedAt: stamp,
});
const account = (id: string, name: string, type: string, balanceUsd: number, isLiability: boolean, sortOrder: number) => ({
  id,
  name,
  type,
  balanceUsd,
  isLiability,
  sortOrder,
  createdAt: stamp,
  updatedAt: stamp,
});
const goal = (id: string, name: string, unit: string, target: number, saved: number, monthly: number, isPrimary: boolean) => ({
  id,
  name,
  unit,
  type: 'custom',
  target,
  saved,
  monthly,
  isPrimary,
  createdAt: stamp,
  updatedAt: stamp,
});

const WALLET_BTC = 0.5;
const ACCOUNTS = [
  account('a1', 'Ally Savings', 'Savings', 20_000.37, false, 0),
  account('a2', 'Visa card', 'Other', 1_500, true, 1),
  account('a3', 'Flat in Lisbon', 'Property', 350_000, false, 2),
];
const TRANSACTIONS = [
  txn(thisMonth(1), 'Rent', 'necessary', 1_200.5, 80_000),
  txn(thisMonth(1), 'Late-night snacks', 'wasteful', 45.25, 90_000),
  txn(thisMonth(2), 'River', 'bitcoin', 500, 100_000),
  txn(thisMonth(2), 'Salary', 'income', 3_000, 100_000),
  // Logged before any price was known: valued at the live price.
  txn(thisMonth(3), 'Bookshop', 'discretionary', 60, null),
];
const GOALS = [goal('g1', 'Stack 1 BTC', 'btc', 1, 0.1, 0.01, false), goal('g2', 'Japan trip', 'usd', 5_000, 1_250, 250, true)];

function seed(settings: Record<string, unknown> = {}) {
  return seedStore(
    home,
    wrapper(
      { onboardingCompleted: true, ...settings },
      {
        wallet: { mode: 'manual', xpub: null, balanceBtc: WALLET_BTC, lastScanAt: null, updatedAt: stamp },
        accounts: ACCOUNTS,
        transactions: TRANSACTIONS,
        goals: GOALS,
      },
    ),
  );
}

const text = (selector: string) =>
  app!.driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const grouped = (n: number) => Math.round(n).toLocaleString('en-US');

async function waitForText(selector: string, expected: string, what: string) {
  await app!.driver.wait(async () => (await text(selector)) === expected, 10_000, `${what}: ${expected}`).catch(async (error) => {
    throw new Error(`${(error as Error).message} (saw ${JSON.stringify(await text(selector))})`);
  });
}

async function click(selector: string, withText?: string) {
  const driver = app!.driver;
  const element = await driver.wait(async () => {
    for (const candidate of await driver.findElements(By.css(selector))) {
      if (!withText || (await candidate.getAttribute('textContent'))?.includes(withText)) return candidate;
    }
    return undefined;
  }, 10_000, `${selector} ${withText ?? ''}`);
  await element!.click();
}

describe('the Overview', () => {
  it('shows net worth, this month’s spending and the primary goal as worked out from the records', async () => {
    seed();
    app = await launch(home);
    await app.driver.get(`${ORIGIN}/overview`);
    await waitForText('.live-price-value', '$100,000', 'the live price');

    // Net worth: the wallet at the price, assets less what is owed; shown in sats first.
    const assets = ACCOUNTS.filter((a) => !a.isLiability).reduce((sum, a) => sum + a.balanceUsd, 0);
    const owed = ACCOUNTS.filter((a) => a.isLiability).reduce((sum, a) => sum + a.balanceUsd, 0);
    const netWorthUsd = WALLET_BTC * PRICE + assets - owed;
    await waitForText('.ov-nw-main', grouped((netWorthUsd / PRICE) * SATS), 'the net worth in sats');
    expect(await text('.ov-nw-second')).toBe(`≈ $${grouped(netWorthUsd)}`);
    expect(await text('.ov-share-btc')).toBe(`${Math.round(((WALLET_BTC * PRICE) / netWorthUsd) * 100)}%`);

    // This month's spending: everything but income, each row's sats at its own price (the live
    // one without), rounded row by row.
    const spending = TRANSACTIONS.filter((t) => t.category !== 'income');
    const spentSats = spending.reduce((sum, t) => sum + Math.round((t.amountUsd / (t.btcPriceUsd ?? PRICE)) * SATS), 0);
    const spentUsd = spending.reduce((sum, t) => sum + t.amountUsd, 0);
    expect(await text('.ov-spending .ov-figure')).toBe(`${grouped(spentSats)} sats spent`);
    expect(await text('.ov-spend-second')).toBe(`$${spentUsd.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`);
    expect(await text('.ov-spending .card-label')).toBe('THIS MONTH\u2019S SPENDING');

    // The primary goal: saved over target, and the wasteful spending as days of its pace.
    const primary = GOALS.find((g) => g.isPrimary)!;
    expect(await text('.ov-goal-name')).toBe(primary.name);
    expect(await text('.ov-goal-percent')).toBe(`${Math.round((primary.saved / primary.target) * 100)}%`);
    const wasteful = spending.filter((t) => t.category === 'wasteful').reduce((sum, t) => sum + t.amountUsd, 0);
    const months = (primary.target - primary.saved) / primary.monthly;
    expect(await text('.ov-goal-pace')).toBe(
      `${months.toFixed(1)} months away · ${Math.round(wasteful / (primary.monthly / 30))}d slower from Wasteful`,
    );
  });

  it('a goal made in the dialog and marked primary is the one the Overview tracks', async () => {
    seed();
    app = await launch(home);
    const driver = app.driver;
    await driver.get(`${ORIGIN}/goals`);
    await driver.wait(async () => (await driver.findElements(By.css('.goal-card'))).length === 2, 10_000, 'the goal cards');

    await click('.goals-tools .btn', '+ Add goal');
    await waitForText('.modal-title', 'Set a goal', 'the goal dialog');
    await driver.findElement(By.id('goal-name')).sendKeys('Emergency fund');
    await driver.findElement(By.id('goal-target')).sendKeys('0');
    expect(await text('.goal-dialog .field-error')).toBe('The target must be a number above 0.');
    await driver.findElement(By.id('goal-target')).sendKeys(Key.BACK_SPACE, '10,000');
    await driver.findElement(By.id('goal-saved')).sendKeys('7500');
    // Not the first goal: the switch starts off.
    expect(await driver.findElement(By.css('.goal-switch')).getAttribute('aria-checked')).toBe('false');
    await click('.goal-switch');
    await click('.save-button', 'Create goal');
    await driver.wait(async () => (await text('.goal-dialog')) === null, 5_000, 'the dialog to close');
    await driver.wait(async () => (await driver.findElements(By.css('.goal-card'))).length === 3, 5_000);
    expect(await text('.goal-card.primary .goal-name')).toBe('Emergency fund');

    await click('.nav-item[title="Overview"]');
    await waitForText('.ov-goal-name', 'Emergency fund', 'the primary goal');
    expect(await text('.ov-goal-percent')).toBe('75%');
    const stored = await driver.executeScript<{ name: string; target: number; saved: number; isPrimary: boolean }[]>(
      'return window.__pellory.provider.goals.list()',
    );
    expect(stored.map((g) => [g.name, g.target, g.saved, g.isPrimary])).toEqual([
      ['Stack 1 BTC', 1, 0.1, false],
      ['Japan trip', 5_000, 1_250, false],
      ['Emergency fund', 10_000, 7_500, true],
    ]);
  });
});

describe('the Finances balance cell', () => {
  it('clicked and left unchanged, by leaving or by Enter, leaves the stored balance and the store file as they were', async () => {
    seed({ preferredCurrency: 'EUR' });
    app = await launch(home);
    const driver = app.driver;
    await driver.get(`${ORIGIN}/finances`);
    await waitForText('.live-price-value', '€90,000', 'the live price');
    // The start's own work (the first notification pass) is saved first; the file as it then is.
    await driver.sleep(1_000);
    const seeded = readFileSync(home.storeFile);
    // The savings row's balance: 20,000.37 dollars, shown in euros at 0.9.
    const balanceButton = () =>
      driver.wait(
        () =>
          driver.executeScript<WebElement | null>(`
            const row = [...document.querySelectorAll('.nw-manual-row')].find((r) => r.querySelector('.nw-name-input').value === 'Ally Savings');
            return row?.querySelector('.nw-balance-button') ?? null;`),
        10_000,
        'the savings balance',
      ) as Promise<WebElement>;
    // The field takes the focus once it is drawn; only then can leaving it mean anything.
    const fieldFocused = () =>
      driver.wait(
        () => driver.executeScript<boolean>(`return document.activeElement?.matches('.nw-balance-field input') ?? false`),
        5_000,
        'the balance field to take the focus',
      );
    expect(await (await balanceButton()).getText()).toBe('€18,000');

    await (await balanceButton()).click();
    await fieldFocused();
    const field = await driver.findElement(By.css('.nw-balance-field input'));
    expect(await field.getAttribute('value')).toBe('18000');
    await driver.findElement(By.css('.nw-summary')).click();
    await (await balanceButton()).click();
    await fieldFocused();
    await driver.findElement(By.css('.nw-balance-field input')).sendKeys(Key.ENTER);
    await balanceButton();
    // Longer than the quiet period before a save.
    await driver.sleep(1_000);
    expect(readFileSync(home.storeFile).equals(seeded)).toBe(true);
    const stored = await driver.executeScript<number>('return window.__pellory.provider.accounts.list()[0].balanceUsd');
    expect(stored).toBe(20_000.37);
  });
});

// Every text node on the page that lies, wholly or partly, beyond the visible width: past the
// window's edge or past the edge of a box that clips or scrolls it. Text cut short on purpose
// with an ellipsis counts by the box that holds it.
const TEXT_BEYOND_EDGE = `
  const width = document.documentElement.clientWidth;
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const words = node.textContent.trim();
    const holder = node.parentElement;
    // (Text for assistive technology alone, .sr-only, is not drawn.)
    if (!words || !holder || getComputedStyle(holder).visibility === 'hidden' || holder.closest('.sr-only')) continue;
    let rects;
    let clipped = null;
    for (let el = holder; el; el = el.parentElement) {
      const style = getComputedStyle(el);
      if (style.textOverflow === 'ellipsis' && style.overflowX !== 'visible') { clipped = el; break; }
    }
    if (clipped) rects = [clipped.getBoundingClientRect()];
    else { const range = document.createRange(); range.selectNodeContents(node); rects = [...range.getClientRects()]; }
    let left = 0, right = width;
    for (let el = (clipped ?? holder).parentElement; el; el = el.parentElement) {
      if (getComputedStyle(el).overflowX === 'visible') continue;
      const box = el.getBoundingClientRect();
      left = Math.max(left, box.left); right = Math.min(right, box.right);
    }
    for (const r of rects) {
      if (r.width === 0 || r.height === 0) continue;
      if (r.right > right + 1 || r.left < left - 1) { found.push(words.slice(0, 40) + ' @' + Math.round(r.left) + '–' + Math.round(r.right) + ' of ' + Math.round(left) + '–' + Math.round(right)); break; }
    }
  }
  return found;`;

const SECTIONS = ['overview', 'bitcoin', 'spending', 'finances', 'goals', 'profile', 'settings', 'account', 'support'];

describe('the smallest window', () => {
  it('at 900×640 no section has text beyond the visible width', async () => {
    // Long names and large amounts, the widest content the pages are likely to meet.
    seedStore(
      home,
      wrapper(
        { onboardingCompleted: true, displayName: 'Ada Lovelace-Byron', preferredCurrency: 'EUR' },
        {
          wallet: { mode: 'manual', xpub: null, balanceBtc: 12.3456789, lastScanAt: null, updatedAt: stamp },
          accounts: [
            account('w1', 'Retirement account at a bank with a very long name indeed', 'Retirement', 1_234_567.89, false, 0),
            account('w2', 'Mortgage on the house by the sea', 'Other', 987_654.32, true, 1),
            account('w3', 'Brokerage', 'Investments', 45_678.9, false, 2),
          ],
          transactions: [
            ...TRANSACTIONS,
            txn(thisMonth(4), 'A merchant whose name goes on and on and on without end', 'wasteful', 123_456.78, 95_000),
          ],
          goals: [...GOALS, goal('g3', 'Buy a small sailing boat and cross the Atlantic with it', 'usd', 250_000, 12_345, 1_000, false)],
        },
      ),
    );
    app = await launch(home);
    const driver = app.driver;
    await driver.manage().window().setRect({ width: 900, height: 640 });
    await driver.wait(
      async () => (await driver.executeScript<number>('return document.documentElement.clientWidth')) === 900,
      5_000,
      'the window at 900 pixels',
    );
    const beyond: Record<string, string[]> = {};
    for (const section of SECTIONS) {
      await driver.get(`${ORIGIN}/${section}`);
      await driver.wait(async () => (await driver.findElements(By.css(`.content[data-section="${section}"]`))).length === 1, 10_000);
      // Let the page draw its data and its delayed bars.
      await driver.sleep(700);
      const found = await driver.executeScript<string[]>(TEXT_BEYOND_EDGE);
      if (found.length > 0) beyond[section] = found;
    }
    expect(beyond).toEqual({});
  });
});
