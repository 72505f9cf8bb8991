// The Bitcoin page in the real window, against the market fakes: log a first buy from the
// empty state, see it on the chart, in the buy list and the stat cards, and export it.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes, PATHS, shapes } from './fakes/market';
import { launch, makeHome, ORIGIN, recordTexts, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;

beforeEach(async () => {
  home = makeHome();
  fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
  fakes.spot(97_000, 1.2);
  // A year of daily history.
  const now = Math.floor(Date.now() / 1000);
  const days: [number, number][] = Array.from({ length: 366 }, (_, i) => [now - (365 - i) * 86_400, 60_000 + i * 100]);
  fakes.answer('explorerCharts', PATHS.charts, shapes.charts(days));
  fakes.answer('explorer', PATHS.explorerHistory, shapes.explorerHistory(days.slice(-40)));
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

const text = (selector: string) =>
  app!.driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const texts = (selector: string) =>
  app!.driver.executeScript<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);

describe('the Bitcoin page', () => {
  it('logs a first buy from the empty state, shows it, and exports it byte for byte', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home, { HOME: home.root });
    const driver = app.driver;
    await driver.get(`${ORIGIN}/bitcoin`);
    await driver.wait(async () => (await text('.price-card-figure')) === '$97,000', 10_000, 'the live price');

    const start = await driver.wait(async () => (await driver.findElements(By.css('.bitcoin-empty .btn-primary')))[0], 10_000);
    await start!.click();
    await driver.wait(async () => (await text('.modal-title')) === 'New transaction', 5_000);
    await driver.findElement(By.id('addtxn-amount')).sendKeys('25x0');
    await driver.findElement(By.id('addtxn-merchant')).sendKeys('River', Key.TAB);
    for (const button of await driver.findElements(By.css('.group-button'))) {
      if ((await button.getAttribute('textContent'))?.includes('Bitcoin')) await button.click();
    }
    await driver.findElement(By.css('.save-button')).click();
    await driver.wait(async () => (await text('[role="dialog"]')) === null, 5_000, 'the dialog to close');

    // The dot, the row and the figures of a $250 buy at $97,000.
    await driver.wait(async () => (await driver.findElements(By.css('.chart-dot'))).length === 1, 10_000, 'the buy dot');
    expect(await texts('.buy-merchant')).toEqual(['River']);
    const cards = await driver.executeScript<string[][]>(
      `return [...document.querySelectorAll('.stat-card, .stat-cards > *')].map((c) => [c.querySelector('.stat-label')?.textContent, c.querySelector('.stat-value')?.textContent])`,
    );
    expect(cards).toContainEqual(['AVG BUY PRICE', '$97,000']);
    expect(cards).toContainEqual(['TOTAL INVESTED', '$250']);
    expect(cards).toContainEqual(['SATS STACKED', '257,732']);

    // The transactions file of it lands in ~/Downloads.
    await driver.executeScript(`window.__pelloryOpenModal('export-txns')`);
    const csv = await driver.wait(async () => (await driver.findElements(By.css('.export-option')))[0], 5_000);
    // The window says where it went, for a few seconds, once it is there.
    const notice = await recordTexts(driver, '.download-notice .toast-text');
    await csv!.click();
    await driver.wait(async () => (await notice()).length > 0, 10_000, 'the download notice');
    const folder = join(home.root, 'Downloads');
    const [name] = readdirSync(folder);
    expect(await notice()).toEqual([`Saved to ~/Downloads/${name}`]);
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    expect(readFileSync(join(folder, name!), 'utf8')).toBe(
      'Date,Merchant,Category,Amount USD,BTC Price USD,BTC,Sats,Note,Source\r\n' +
        `${today},River,Bitcoin,250.00,97000.00,0.00257732,257732,,manual`,
    );
  });
});
