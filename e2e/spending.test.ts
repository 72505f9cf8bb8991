// The spending page in the real window over a seeded document of two years of transactions:
// the month's totals, bulk edit with undo, the breakdown picture and the transactions file.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes } from './fakes/market';
import { launch, makeHome, ORIGIN, recordTexts, useServices, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;

beforeEach(async () => {
  home = makeHome();
  fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
  fakes.spot(80_000);
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

const pad = (n: number) => String(n).padStart(2, '0');
const iso = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

interface Seeded {
  date: string;
  merchant: string;
  amountUsd: number;
  category: string;
  btcPriceUsd: number;
}

// 400 transactions over the last two years, one every ~1.8 days, of five kinds.
function seeded(): Seeded[] {
  const kinds = [
    ['Blue Bottle Coffee', 'wasteful', 'coffee'],
    ['Whole Foods', 'necessary', 'grocery'],
    ['River', 'bitcoin', 'bitcoin'],
    ['Cinema', 'discretionary', 'games'],
    ['Acme Payroll', 'income', 'salary'],
  ] as const;
  const now = new Date();
  return Array.from({ length: 400 }, (_, i) => {
    const [merchant, category, icon] = kinds[i % kinds.length]!;
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - Math.floor(i * 1.8), 12);
    return {
      id: `0193c1a2-0000-7abc-8def-${String(i).padStart(12, '0')}`,
      date: iso(day),
      merchant,
      amountUsd: category === 'income' ? 2500 : Math.round((3 + (i % 37) * 2.35) * 100) / 100,
      category,
      icon,
      note: null,
      source: 'manual',
      recurringId: null,
      btcPriceUsd: 40_000 + i * 75,
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-01-01T00:00:00.000Z',
    };
  });
}

const fiat = (usd: number) => `$${usd.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
const sats = (n: number) => `${Math.round(n).toLocaleString('en-US')} sats`;

describe('the spending page', () => {
  it('shows the month’s totals, bulk-edits a search with undo, shares the breakdown and exports', async () => {
    const rows = seeded();
    seedStore(home, wrapper({ onboardingCompleted: true, defaultUnit: 'usd', denomination: 'sats' }, { transactions: rows }));
    app = await launch(home, { HOME: home.root });
    const driver = app.driver;
    const text = (selector: string) =>
      driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
    const texts = (selector: string) =>
      driver.executeScript<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);
    const press = async (label: string) => {
      const [target] = await driver.findElements(By.xpath(`//button[normalize-space(.)='${label}' or @aria-label='${label}']`));
      if (!target) throw new Error(`no button ${label}`);
      await target.click();
    };

    await driver.get(`${ORIGIN}/spending`);
    await driver.wait(async () => (await texts('.summary-primary')).length === 4, 10_000, 'the summary');

    // This month's figures, computed here from the seeded records.
    const month = iso(new Date()).slice(0, 7);
    const inMonth = rows.filter((r) => r.date.startsWith(month));
    const spent = inMonth.filter((r) => r.category !== 'income');
    const income = inMonth.filter((r) => r.category === 'income');
    const total = spent.reduce((s, r) => s + r.amountUsd, 0);
    const spentSats = spent.reduce((s, r) => s + (r.amountUsd / r.btcPriceUsd) * 1e8, 0);
    const incomeSats = income.reduce((s, r) => s + (r.amountUsd / r.btcPriceUsd) * 1e8, 0);
    expect(await text('.chip.current')).toBe('Month');
    expect((await texts('.summary-primary')).slice(0, 2)).toEqual([fiat(total), `+${fiat(income.reduce((s, r) => s + r.amountUsd, 0))}`]);
    expect((await texts('.summary-secondary')).slice(0, 2)).toEqual([`≈ ${sats(spentSats)}`, `≈ +${sats(incomeSats)}`]);
    expect((await texts('.summary-primary'))[3]).toBe(String(inMonth.length));

    // Search "coffee" over all time, move every match to Necessary, then undo.
    await driver.findElement(By.css('input[aria-label="Search transactions"]')).sendKeys('coffee');
    await press('Bulk Edit');
    await driver.wait(async () => (await text('.modal-title')) === 'Bulk Edit', 5_000);
    const coffee = rows.filter((r) => r.merchant.toLowerCase().includes('coffee'));
    expect(await text('.bulk-list-head .field-label')).toBe(`${coffee.length} SPENDING MATCHES`);
    await driver.findElement(By.css('.bulk-dialog .group-button[data-group="n"]')).click();
    const toast = await recordTexts(driver, '.bulk-notice .toast-text');
    await press(`Apply to ${coffee.length} transactions`);
    await driver.wait(async () => readStore(home).data.transactions.filter((t) => t.merchant === 'Blue Bottle Coffee' && t.category === 'necessary').length === coffee.length, 5_000, 'the bulk save');
    // The toast, with its Undo, lives seven seconds.
    await press('Undo');
    expect((await toast())[0]).toBe(`${coffee.length} transactions updated`);
    await driver.wait(async () => (await text('.bulk-notice')) === null, 5_000);
    await driver.wait(
      async () => readStore(home).data.transactions.filter((t) => t.merchant === 'Blue Bottle Coffee').every((t) => t.category === 'wasteful'),
      5_000,
      'the undo save',
    );
    await driver.findElement(By.css('input[aria-label="Search transactions"]')).sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);

    // The breakdown picture lands in ~/Downloads as a PNG.
    await press('Share this breakdown');
    const save = await driver.wait(async () => {
      const [button] = await driver.findElements(By.xpath("//button[normalize-space(.)='Image only']"));
      return button && (await button.isEnabled()) ? button : undefined;
    }, 10_000, 'the drawn card');
    // A file is whole once the window says where it went (the engine reserves the name first).
    const saved = await recordTexts(driver, '.download-notice .toast-text');
    await save!.click();
    const folder = join(home.root, 'Downloads');
    await driver.wait(async () => (await saved()).some((t) => t.endsWith('.png')), 10_000, 'the picture');
    const png = readdirSync(folder).find((f) => f.endsWith('.png'))!;
    expect(readFileSync(join(folder, png)).subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    await press('Close');

    // Export opens the transactions file dialog and writes the file.
    await press('Export');
    const csv = await driver.wait(async () => (await driver.findElements(By.css('.export-option')))[0], 5_000);
    await csv!.click();
    await driver.wait(async () => (await saved()).some((t) => t.endsWith('.csv')), 10_000, 'the transactions file');
    const file = readFileSync(join(folder, readdirSync(folder).find((f) => f.endsWith('.csv'))!), 'utf8');
    expect(file.split('\r\n')).toHaveLength(rows.length + 1);
  });
});
