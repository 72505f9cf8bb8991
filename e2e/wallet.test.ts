// The watch-only wallet and the Finances page in the real window, against the explorer and
// market fakes: connect a zpub, preview it, save it, see the Bitcoin row; add an asset and a
// liability; export the net-worth file.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { By, until } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { EsploraFake } from './fakes/esplora';
import { MarketFakes } from './fakes/market';
import { launch, makeHome, ORIGIN, recordTexts, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

// The native segwit account key of the standard test phrase ("abandon … about"), and its
// first receive address.
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const FIRST_RECEIVE = 'bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu';

let home: AppHome;
let app: RunningApp | undefined;
let market: MarketFakes;
let explorer: EsploraFake;

beforeEach(async () => {
  home = makeHome();
  market = await MarketFakes.start();
  market.spot(100_000);
  explorer = await EsploraFake.start();
  useServices(home, { ...market.bases(), explorer: explorer.base, explorerSecondary: explorer.base });
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await market.stop();
  await explorer.stop();
  home.remove();
});

const text = (selector: string) =>
  app!.driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);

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

describe('wallet and net worth', () => {
  it('connects a zpub, adds an asset and a liability, and exports the net-worth file', async () => {
    // 0.25 BTC confirmed and 10,000 sats on their way.
    explorer.activity(FIRST_RECEIVE, { chain: { funded: 25_000_000, txCount: 1 }, mempool: { funded: 10_000, txCount: 1 } });
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home, { HOME: home.root });
    const driver = app.driver;
    await driver.get(`${ORIGIN}/finances`);
    await driver.wait(async () => (await text('.live-price-value')) === '$100,000', 10_000, 'the live price');

    await click('.nw-empty-actions .btn-primary');
    await driver.wait(async () => (await text('.modal-title')) === 'Connect your wallet', 5_000);
    await driver.findElement(By.css('.wallet-dialog textarea')).sendKeys(ZPUB);
    await click('.btn-primary', 'Confirm balance');
    await driver.wait(async () => (await text('.modal-title')) === 'Confirm your wallet', 20_000, 'the preview');
    expect(await text('.wallet-dialog')).toContain('0.2501 BTC');
    // A zpub used at receive index 0: the first pass of 40, then receive indexes 20 to 100.
    const looked = explorer.lookups().length;
    expect(looked).toBe(121);
    await click('.btn-primary', 'Looks right — save wallet');
    await driver.wait(async () => (await text('.wallet-dialog')) === null, 5_000, 'the dialog to close');
    // Saving did not scan again.
    expect(explorer.lookups()).toHaveLength(looked);

    await driver.wait(async () => (await driver.findElements(By.css('.nw-bitcoin-row'))).length === 1, 5_000);
    expect(await text('.nw-bitcoin-row .nw-balance')).toBe('$25,010');

    await click('.nw-add-button', 'asset');
    await click('.nw-choice', 'Add something else');
    await driver.wait(until.elementLocated(By.id('nw-add-name')), 5_000).sendKeys('Ally Savings');
    await click('.chip', 'Savings');
    await driver.findElement(By.id('nw-add-amount')).sendKeys('5,000');
    await click('.nw-form .btn-primary');
    await driver.wait(async () => (await text('.nw-dialog')) === null, 5_000);

    await click('.nw-add-button', 'liability');
    await driver.wait(until.elementLocated(By.id('nw-add-name')), 5_000).sendKeys('Visa card');
    await driver.findElement(By.id('nw-add-amount')).sendKeys('1200');
    await click('.nw-form .btn-primary');
    await driver.wait(async () => (await text('.nw-dialog')) === null, 5_000);
    await driver.wait(async () => (await text('.nw-net')) === '$28,810', 5_000, 'the net worth');

    await driver.executeScript(`window.__pelloryOpenModal('export-networth')`);
    const notice = await recordTexts(driver, '.download-notice .toast-text');
    await click('.export-option', 'CSV');
    await driver.wait(async () => (await notice()).length > 0, 10_000, 'the download notice');
    const folder = join(home.root, 'Downloads');
    const [name] = readdirSync(folder);
    expect(name).toMatch(/^pellory_networth_\d{4}-\d{2}-\d{2}\.csv$/);
    expect(readFileSync(join(folder, name!), 'utf8')).toBe(
      [
        'Account,Type,Kind,Balance USD,BTC,Sats',
        'Bitcoin wallet,Bitcoin,Asset,25010.00,0.25010000,25010000',
        'Ally Savings,Savings,Asset,5000.00,0.05000000,5000000',
        'Visa card,Other,Liability,1200.00,0.01200000,1200000',
        'Net worth (total),,,28810.00,0.28810000,28810000',
      ].join('\r\n'),
    );
  });
});
