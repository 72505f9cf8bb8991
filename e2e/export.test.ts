// The export dialog in the real window: the transactions file lands in the user's download
// folder with the exact bytes, a second export of the day gets a numbered name, and the window
// says where each one went.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes } from './fakes/market';
import { launch, makeHome, recordTexts, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;

beforeEach(async () => {
  home = makeHome();
  fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

const txn = (id: string, date: string, merchant: string, category: string, amountUsd: number, btcPriceUsd: number | null, note: string | null, source: string) => ({
  id,
  date,
  merchant,
  amountUsd,
  category,
  icon: 'other',
  note,
  source,
  recurringId: null,
  btcPriceUsd,
  createdAt: `${date}T12:00:00.000Z`,
  updatedAt: `${date}T12:00:00.000Z`,
});

const TRANSACTIONS = [
  txn('019000000000700080000000000000a1', '2026-02-27', 'Smith, Jones & "Co"', 'necessary', 12.5, 64000, 'rent\nFebruary', 'manual'),
  txn('019000000000700080000000000000a2', '2026-02-28', 'Exchange', 'bitcoin', 100, 50000, null, 'manual'),
  txn('019000000000700080000000000000a3', '2026-03-01', 'Café Zoë', 'wasteful', 4.85, null, null, 'plaid'),
];

// The live price is 97,000 from the fakes: the unpriced row is exported at it.
const EXPECTED =
  'Date,Merchant,Category,Amount USD,BTC Price USD,BTC,Sats,Note,Source\r\n' +
  '2026-02-27,"Smith, Jones & ""Co""",Necessary,12.50,64000.00,0.00019531,19531,"rent\nFebruary",manual\r\n' +
  '2026-02-28,Exchange,Bitcoin,100.00,50000.00,0.00200000,200000,,manual\r\n' +
  '2026-03-01,Café Zoë,Wasteful,4.85,97000.00,0.00005000,5000,,plaid';

const utcDay = () => new Date().toISOString().slice(0, 10);

async function startWithLivePrice(extraEnv: Record<string, string>) {
  fakes.spot(97_000);
  seedStore(home, wrapper({ onboardingCompleted: true }, { transactions: TRANSACTIONS }));
  app = await launch(home, extraEnv);
  const driver = app.driver;
  await driver.wait(async () => {
    const shown = await driver.findElements(By.css('.live-price-value'));
    return shown.length === 1 && (await shown[0]!.getText()) === '$97,000';
  }, 10_000, 'the live price');
}

// The text of the first element matching `selector`, or null. (Read from the document: the
// modal's fade-in may not have run in a window nobody looks at.)
const text = (selector: string) =>
  app!.driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);

// Opens the dialog, presses CSV and waits for the notice; returns the file name the dialog showed,
// the notice, and whether the notice was a failure's. The dialog's "Downloaded" and the notice
// show for a few seconds: they are recorded as they appear and read once the dialog has closed.
async function exportCsv(): Promise<{ name: string; notice: string; failed: boolean }> {
  const driver = app!.driver;
  await driver.executeScript(`window.__pelloryOpenModal('export-txns')`);
  const csv = await driver.wait(async () => (await driver.findElements(By.css('.export-option')))[0], 5_000, 'the dialog');
  expect(await csv!.isEnabled()).toBe(true);
  const title = await recordTexts(driver, '.export-done-title');
  const file = await recordTexts(driver, '.export-done-file');
  const notice = await recordTexts(driver, '.download-notice .toast-text');
  const failure = await recordTexts(driver, '.download-notice.failed .toast-text');
  await csv!.click();
  await driver.wait(async () => (await notice()).length > 0, 10_000, 'the download notice');
  // The dialog closes itself.
  await driver.wait(async () => (await text('[role="dialog"]')) === null, 5_000, 'the dialog to close');
  expect(await title()).toEqual(['Downloaded']);
  const [name] = await file();
  const [said] = await notice();
  return { name: name!, notice: said!, failed: (await failure()).includes(said!) };
}

describe('exporting transactions', () => {
  it('saves into the desktop’s download folder, numbering a second file of the same name', async () => {
    // The desktop's folder, named in user-dirs.dirs under the home, does not exist yet.
    writeFileSync(join(home.configHome, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Exports"\n');
    const folder = join(home.root, 'Exports');
    await startWithLivePrice({ HOME: home.root });

    const before = utcDay();
    const first = await exportCsv();
    const day = first.name.slice('pellory_transactions_'.length, -'.csv'.length);
    expect([before, utcDay()]).toContain(day);
    expect(first.name).toBe(`pellory_transactions_${day}.csv`);
    expect(first.notice).toBe(`Saved to ~/Exports/${first.name}`);
    expect(readFileSync(join(folder, first.name))).toEqual(Buffer.from(EXPECTED, 'utf8'));

    const second = await exportCsv();
    expect(second.name).toBe(first.name);
    const numbered = `pellory_transactions_${day} (1).csv`;
    expect(second.notice).toBe(`Saved to ~/Exports/${numbered}`);
    expect(readFileSync(join(folder, numbered), 'utf8')).toBe(EXPECTED);
    expect(readdirSync(folder).sort()).toEqual([first.name, numbered].sort());
  });

  it('without a desktop download folder saves into ~/Downloads, never over a file already there', async () => {
    const folder = join(home.root, 'Downloads');
    mkdirSync(folder);
    // The user's own file of today's name (and tomorrow's, should the test cross midnight UTC).
    const today = new Date();
    const days = [today, new Date(today.getTime() + 86_400_000)].map((d) => d.toISOString().slice(0, 10));
    for (const day of days) writeFileSync(join(folder, `pellory_transactions_${day}.csv`), 'the user’s own file');
    await startWithLivePrice({ HOME: home.root });

    const { name, notice } = await exportCsv();
    expect(days.map((day) => `pellory_transactions_${day}.csv`)).toContain(name);
    const numbered = name.replace('.csv', ' (1).csv');
    expect(notice).toBe(`Saved to ~/Downloads/${numbered}`);
    expect(readFileSync(join(folder, name), 'utf8')).toBe('the user’s own file');
    expect(readFileSync(join(folder, numbered), 'utf8')).toBe(EXPECTED);
    expect(existsSync(join(home.root, 'Exports'))).toBe(false);
  });

  it('tells the window when the file cannot be saved', async () => {
    // The named folder cannot be made: a file stands where its parent should be.
    writeFileSync(join(home.root, 'blocked'), '');
    writeFileSync(join(home.configHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${home.root}/blocked/Exports"\n`);
    await startWithLivePrice({ HOME: home.root });

    const { name, notice, failed } = await exportCsv();
    expect(notice).toBe(`Could not save ${name}: could not create the download folder ~/blocked/Exports: Not a directory`);
    expect(failed).toBe(true);
  });
});
