// Recurring charges in the real window: a monthly charge whose first charge was five months ago
// logs six transactions at once, priced from the price history, and never again on the next
// launch.
import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes, PATHS, shapes } from './fakes/market';
import { launch, makeHome, ORIGIN, recordTexts, useServices, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;
// A year of daily history, one point per day at noon UTC, each day's price different.
const history: [number, number][] = [];

beforeEach(async () => {
  home = makeHome();
  fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
  fakes.spot(97_000);
  const noon = Date.UTC(new Date().getUTCFullYear(), new Date().getUTCMonth(), new Date().getUTCDate(), 12) / 1000;
  history.length = 0;
  for (let i = 365; i >= 1; i--) history.push([noon - i * 86_400, 50_000 + i * 37]);
  fakes.answer('explorerCharts', PATHS.charts, shapes.charts(history));
  fakes.answer('explorer', PATHS.explorerHistory, shapes.explorerHistory(history.slice(-40)));
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

const pad = (n: number) => String(n).padStart(2, '0');
const iso = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// The same day of the month n months back (the month's last day when it is shorter).
function monthsBack(n: number): string {
  const today = new Date();
  const first = new Date(today.getFullYear(), today.getMonth() - n, 1);
  const last = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  return iso(new Date(first.getFullYear(), first.getMonth(), Math.min(today.getDate(), last)));
}

// The history's price on a calendar day (its UTC day), or null.
function historyPrice(day: string): number | null {
  const point = history.find(([t]) => new Date(t * 1000).toISOString().slice(0, 10) === day);
  return point ? point[1] : null;
}

describe('recurring charges', () => {
  it('logs six months of a monthly charge at once, priced for each day, and nothing more after a restart', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    const driver = app.driver;
    const text = (selector: string) =>
      driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
    await driver.get(`${ORIGIN}/spending`);
    // The live price must be in before today's charge is priced with it.
    await driver.wait(async () => (await text('.price-pill'))?.includes('97,000'), 10_000, 'the live price');

    const add = await driver.wait(async () => (await driver.findElements(By.xpath("//button[.='Add a recurring charge']")))[0], 10_000);
    await add!.click();
    await driver.findElement(By.id('recurring-amount')).sendKeys('1200');
    await driver.findElement(By.id('recurring-merchant')).sendKeys('Rent');
    const anchor = monthsBack(5);
    await driver.executeScript(
      `const input = document.getElementById('recurring-anchor');
       input.value = arguments[0];
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      anchor,
    );
    await driver.wait(async () => (await text('.recurring-logs-now')) === 'Logs 6 charges now', 5_000, 'the announcement');
    const notice = await recordTexts(driver, '.recurring-notice .toast-text');
    await driver.findElement(By.css('.save-button')).click();

    // The store file follows within the save's quiet period; the notice showed as the run ended.
    await driver.wait(async () => readStore(home).data.transactions.length === 6, 10_000, 'the save');
    expect(await notice()).toEqual(['6 recurring charges logged']);
    await app.quit();
    app = undefined;

    app = await launch(home);
    await app.driver.get(`${ORIGIN}/spending`);
    await app.driver.wait(async () => (await app!.driver.findElements(By.css('.recurring-row'))).length === 1, 10_000);
    // Give a second posting run every chance to happen.
    await new Promise((r) => setTimeout(r, 1500));
    expect(await app.driver.findElements(By.css('.recurring-notice'))).toHaveLength(0);

    const stored = readStore(home).data;
    const dates = Array.from({ length: 6 }, (_, i) => monthsBack(5 - i));
    expect(dates[0]).toBe(anchor);
    const today = iso(new Date());
    expect(
      (stored.transactions as Record<string, unknown>[]).map((t) => [t.date, t.merchant, t.amountUsd, t.source, t.btcPriceUsd]),
    ).toEqual(dates.map((d) => [d, 'Rent', 1200, 'recurring', d === today ? 97_000 : historyPrice(d)]));
    expect(dates.slice(0, 5).every((d) => historyPrice(d) !== null)).toBe(true);
    expect(stored.recurring).toHaveLength(1);
    expect((stored.recurring[0] as Record<string, unknown>).nextDue).toBe(monthsBack(-1));
  });
});
