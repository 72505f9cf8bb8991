// A journey with the keyboard alone, in the real window (no pointer event at all): the frame's
// stops in order, every section from the sidebar, a transaction added and its detail opened and
// closed, the period chips, the chart's controls, the notifications panel and the account menu,
// and a setting changed, each stored as the pointer would store it.
import { Key, type WebDriver } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { fullDocument, startMarket } from './a11y';
import type { MarketFakes } from './fakes/market';
import { launch, makeHome, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;

beforeEach(async () => {
  home = makeHome();
  fakes = await startMarket(home);
  seedStore(home, fullDocument());
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

function keyboard(driver: WebDriver) {
  const press = (...keys: string[]) => driver.actions().sendKeys(...keys).perform();
  // How the focused element reads: its title, else its label, else its text.
  const focused = () =>
    driver.executeScript<string>(`const a = document.activeElement;
      return a === document.body ? '' : (a.title || a.getAttribute('aria-label') || a.textContent).trim()`);
  const focusedIs = (test: string) => driver.executeScript<boolean>(`const a = document.activeElement; return ${test};`);
  // Presses Tab until the focus is where `test` (a script over `a`, the focused element) says,
  // in at most `limit` steps; fails with the stops it passed.
  const tabTo = async (test: string, limit = 40) => {
    const passed: string[] = [];
    for (let i = 0; i < limit; i++) {
      await press(Key.TAB);
      if (await focusedIs(test)) return;
      passed.push(await focused());
    }
    throw new Error(`Tab did not reach ${test}; it passed ${JSON.stringify(passed)}`);
  };
  // The focus on what reads `label` (it moves once the page has drawn what the key did).
  const focusOn = (label: string) =>
    driver.wait(async () => (await focused()) === label, 10_000, `the focus on ${label}`).catch(async () => {
      throw new Error(`the focus is on ${JSON.stringify(await focused())}, not ${JSON.stringify(label)}`);
    });
  // The focus ring drawn around the focused element.
  const ring = () =>
    driver.executeScript<string>(`const s = getComputedStyle(document.activeElement); return s.outlineStyle + ' ' + s.outlineWidth`);
  const path = () => driver.executeScript<string>('return location.pathname');
  const waitFor = (test: string, what: string) =>
    driver.wait(() => driver.executeScript<boolean>(`return Boolean(${test})`), 10_000, what);
  return { press, focused, focusOn, tabTo, ring, path, waitFor };
}

describe('the keyboard alone', () => {
  it('reaches every section and action in order, adds a transaction, opens its detail and changes a setting', async () => {
    app = await launch(home);
    const { driver } = app;
    const { press, focused, focusOn, tabTo, ring, path, waitFor } = keyboard(driver);
    await waitFor(`document.querySelector('.ov-networth')`, 'the overview');

    // The frame's stops, in the order they are drawn.
    const stops: string[] = [];
    const rings = new Set<string>();
    for (let i = 0; i < 15; i++) {
      await press(Key.TAB);
      stops.push(await focused());
      rings.add(await ring());
    }
    expect([...rings]).toEqual(['solid 2px']);
    expect(stops).toEqual([
      'Skip to content',
      'Overview', // the brand
      'Overview',
      'Spending',
      'Finances',
      'Goals',
      'Bitcoin',
      'Notifications',
      'Contact Support',
      'Settings',
      'Ada',
      'Notifications', // the header's bell
      'Account',
      'Back up now',
      'Dismiss',
    ]);

    // Every section from the sidebar (Enter on its item), Profile from the user button and
    // Account Details from its Settings row.
    for (const [title, section] of [
      ['Spending', 'spending'],
      ['Finances', 'finances'],
      ['Goals', 'goals'],
      ['Bitcoin', 'bitcoin'],
      ['Contact Support', 'support'],
      ['Settings', 'settings'],
      ['Overview', 'overview'],
    ] as const) {
      await tabTo(`a.matches('.nav-item[title="${title}"]')`);
      await press(Key.ENTER);
      await driver.wait(async () => (await path()) === `/${section}`, 10_000, section);
    }
    await tabTo(`a.matches('.user-button')`);
    await press(Key.ENTER);
    await driver.wait(async () => (await path()) === '/profile', 10_000, 'profile');
    await tabTo(`a.matches('.nav-item[title="Settings"]')`);
    await press(Key.ENTER);
    await tabTo(`a.textContent.includes('Account Details')`);
    await press(Key.ENTER);
    await driver.wait(async () => (await path()) === '/account', 10_000, 'account');

    // The notifications panel and the account menu: in, and back to their buttons on Escape.
    await tabTo(`a.matches('.round-button')`);
    await press(Key.ENTER);
    await waitFor(`document.querySelector('.notif-panel')?.contains(document.activeElement)`, 'the focus in the panel');
    await focusOn('Close');
    await press(Key.ESCAPE);
    await waitFor(`!document.querySelector('.notif-panel') && document.activeElement.matches('.round-button')`, 'the bell again');
    await tabTo(`a.matches('.avatar-button')`);
    await press(Key.ENTER);
    await focusOn('Manage account');
    await press(Key.ARROW_DOWN);
    await focusOn('Settings');
    await press(Key.ESCAPE);
    await waitFor(`document.activeElement.matches('.avatar-button') && !document.querySelector('.account-menu')`, 'the account button again');

    // A transaction, added from the spending page with the keyboard.
    await tabTo(`a.matches('.nav-item[title="Spending"]')`);
    await press(Key.ENTER);
    await waitFor(`document.querySelector('.spending-row')`, 'the spending page');
    await tabTo(`a.textContent === '+ Add transaction'`);
    await press(Key.ENTER);
    await waitFor(`document.activeElement.id === 'addtxn-amount'`, 'the amount field, focused');
    await press('12.5');
    await tabTo(`a.id === 'addtxn-merchant'`, 5);
    await press('Keyboard Cafe');
    await tabTo(`a.matches('.group-button') && a.textContent.includes('Discretionary')`);
    await press(Key.ENTER);
    await tabTo(`a.matches('.save-button')`);
    await press(Key.ENTER);
    await waitFor(`!document.querySelector('[role="dialog"]')`, 'the dialog to close');
    await focusOn('+ Add transaction');
    await driver.wait(
      () => readStore(home).data.transactions.some((t) => t.merchant === 'Keyboard Cafe' && t.amountUsd === 12.5 && t.category === 'discretionary'),
      10_000,
      'the transaction stored',
    );

    // The period chips: the week holds today's transaction.
    await tabTo(`a.matches('.chip') && a.textContent === 'Week'`);
    await press(Key.ENTER);
    await waitFor(`document.querySelector('.chip[aria-checked="true"]')?.textContent === 'Week'`, 'the week');

    // Its detail: Enter on its row opens it, Escape closes it and the row has the focus again.
    await tabTo(`a.matches('.spending-row') && a.textContent.includes('Keyboard Cafe')`);
    expect(await ring()).toBe('solid 2px');
    await press(Key.ENTER);
    await waitFor(`document.querySelector('[role="dialog"][aria-label="Transaction"]')?.contains(document.activeElement)`, 'the detail, focused');
    await press(Key.ESCAPE);
    await waitFor(
      `!document.querySelector('[role="dialog"]') && document.activeElement.matches('.spending-row') && document.activeElement.textContent.includes('Keyboard Cafe')`,
      'the row again',
    );

    // The chart's controls: the range with the arrows, and a buy's dot, which tells its buy.
    await tabTo(`a.matches('.nav-item[title="Bitcoin"]')`, 60);
    await press(Key.ENTER);
    await waitFor(`document.querySelector('.chart-dot')`, 'the chart');
    await tabTo(`a.closest('[aria-label="Chart range"]')`);
    await focusOn('All');
    await press(Key.ARROW_LEFT);
    await waitFor(`document.querySelector('.price-card-caption')?.textContent === 'past year'`, 'the year');
    await tabTo(`a.matches('.chart-dot')`);
    await waitFor(`document.querySelector('.chart-tooltip-head')?.textContent.endsWith('— YOUR BUY')`, 'the buy’s tooltip');

    // A setting: bitcoin amounts in BTC, with the arrow on the "Sats or BTC" switch.
    await tabTo(`a.matches('.nav-item[title="Settings"]')`, 80);
    await press(Key.ENTER);
    await tabTo(`a.closest('[aria-label="Sats or BTC"]')`);
    await focusOn('sats');
    await press(Key.ARROW_RIGHT);
    await driver.wait(() => readStore(home).data.settings.denomination === 'btc', 10_000, 'the setting stored');
    await focusOn('BTC');
  }, 180_000);
});
