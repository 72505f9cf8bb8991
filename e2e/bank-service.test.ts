// The desktop's bank linking and sync once more, with the real bank-link service (pellory-bankd,
// on a SQLite file of the test's own) in the middle and the aggregator faked behind it: a bank
// linked through the browser and the return link, its transactions and accounts as the service
// maps them, a recategorised transaction kept through the next day's sync, unlinking; a service
// that does not know this installation; the aggregator failing.
import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { AggregatorFake, CLIENT_ID, plaidAccount, plaidError, plaidTransaction, SECRET } from './fakes/aggregator';
import { MarketFakes } from './fakes/market';
import { bankPage, installDesktopEntry } from './bank-page';
import { BINARY, launch, makeHome, ORIGIN, standInApplication, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

const SERVICE = join(dirname(BINARY), 'pellory-bankd');

let home: AppHome;
let app: RunningApp | undefined;
let aggregator: AggregatorFake;
let market: MarketFakes;
let service: ChildProcess;

// Starts the service on a free loopback port; resolves with its address once it listens.
function startService(): Promise<string> {
  service = spawn(SERVICE, [], {
    env: {
      PATH: process.env.PATH ?? '',
      PELLORY_BANKD_LISTEN: '127.0.0.1:0',
      PELLORY_BANKD_DATABASE: join(home.root, 'bankd.db'),
      PELLORY_BANKD_AGGREGATOR_URL: aggregator.url,
      PELLORY_BANKD_RATES_URL: `${aggregator.url}/rates.xml`,
      PELLORY_BANKD_CLIENT_ID: CLIENT_ID,
      PELLORY_BANKD_SECRET: SECRET,
      PELLORY_BANKD_TOKEN_KEY: randomBytes(32).toString('base64'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return new Promise((done, fail) => {
    service.on('exit', (code) => fail(new Error(`pellory-bankd ended with ${code}`)));
    createInterface({ input: service.stderr! }).on('line', (line) => {
      const entry = JSON.parse(line) as { event: string; port?: number };
      if (entry.event === 'listening') done(`http://127.0.0.1:${entry.port}`);
    });
  });
}

beforeEach(async () => {
  home = makeHome();
  aggregator = await AggregatorFake.start();
  market = await MarketFakes.start();
  market.spot(100_000);
  useServices(home, { ...market.bases(), bankLink: await startService() });
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  if (service.exitCode === null) {
    const ended = new Promise((done) => service.once('exit', done));
    service.kill('SIGTERM');
    await ended;
  }
  await aggregator.stop();
  await market.stop();
  home.remove();
});

let page: ReturnType<typeof bankPage>;
const text = (selector: string) => page.text(selector);
const texts = (selector: string) => page.texts(selector);
const click = (selector: string, withText?: string) => page.click(selector, withText);
const storedList = <T>(collection: string) => page.storedList<T>(collection);

interface StoredTxn {
  id: string;
  plaidTransactionId: string;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
  source: string;
  btcPriceUsd: number | null;
}

describe('bank linking and sync through the real bank-link service', () => {
  it('links a bank through the browser, keeps a recategorised transaction through a sync, and unlinks it', async () => {
    // The desktop entry that hands pellory: links to the running window, and a browser that
    // records the page it was asked to show.
    const desktopEnv = installDesktopEntry(home);
    const browser = standInApplication(home, 'https');
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    const driver = app.driver;
    page = bankPage(driver);

    await driver.get(`${ORIGIN}/finances`);
    await click('.btn', 'Add an account');
    await click('.nw-choice', 'Link an institution');
    await click('.btn-primary', 'Connect a bank/institution');
    await driver.wait(async () => (await text('.bank-waiting')) !== null, 10_000, 'the waiting text');
    await driver.wait(async () => existsSync(browser) && readFileSync(browser, 'utf8').startsWith('https://hosted.plaid.test/link/'), 10_000, 'the link page');
    const linkToken = readFileSync(browser, 'utf8').split('/').pop()!;
    expect(aggregator.linkTokens()).toEqual([linkToken]);

    // The user finishes in the browser; the browser opens the return link.
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    aggregator.finishLink(linkToken, 'item-e2e', 'First Platypus Bank', [
      plaidAccount('acc-checking', 'Everyday Checking', 'depository', 4_200),
      plaidAccount('acc-card', 'Rewards Card', 'credit', 650),
    ]);
    aggregator.add(
      'item-e2e',
      plaidTransaction('txn-coffee', { amount: 6.5, date: today, merchant: 'Blue Bottle', primary: 'FOOD_AND_DRINK', detailed: 'FOOD_AND_DRINK_COFFEE' }),
      plaidTransaction('txn-rent', { amount: 1_800, date: '2026-01-01', merchant: 'Oak Street Rent', primary: 'RENT_AND_UTILITIES', detailed: 'RENT_AND_UTILITIES_RENT' }),
    );
    const gio = spawn('gio', ['open', 'pellory://plaid?status=success'], { env: desktopEnv, stdio: 'ignore' });
    try {
      await driver.wait(async () => (await texts('.bank-link-name')).includes('First Platypus Bank'), 20_000, 'the linked bank');
    } finally {
      gio.kill();
    }
    expect(await storedList('plaidItems')).toHaveLength(1);

    await click('.modal-close');
    await driver.wait(async () => (await texts('.nw-sub')).filter((t) => t === 'Synced from your bank').length === 2, 5_000, 'bank rows');
    const stored = await storedList<StoredTxn>('transactions');
    // Today's at the live price; a past day too, while the price history cannot be had.
    expect(stored.map((t) => [t.plaidTransactionId, t.source, t.merchant, t.amountUsd, t.category, t.icon, t.btcPriceUsd])).toEqual([
      ['txn-coffee', 'plaid', 'Blue Bottle', 6.5, 'discretionary', 'coffee', 100_000],
      ['txn-rent', 'plaid', 'Oak Street Rent', 1_800, 'necessary', 'home', 100_000],
    ]);

    // The user moves the coffee to Wasteful; the next day's sync renames and reprices it.
    await driver.executeScript(`window.__pellory.provider.transactions.update(arguments[0], { category: 'wasteful', icon: 'bar' })`, stored[0]!.id);
    aggregator.modify(
      'item-e2e',
      plaidTransaction('txn-coffee', { amount: 7.25, date: today, merchant: 'Blue Bottle Coffee', primary: 'FOOD_AND_DRINK', detailed: 'FOOD_AND_DRINK_COFFEE' }),
    );
    await driver.executeScript(`localStorage.setItem('plaidLastAutoSync', '2000-01-01')`);
    await driver.navigate().refresh();
    await driver.wait(async () => (await storedList<StoredTxn>('transactions'))[0]?.merchant === 'Blue Bottle Coffee', 15_000, 'the sync');
    expect((await storedList<StoredTxn>('transactions'))[0]).toMatchObject({ amountUsd: 7.25, category: 'wasteful', icon: 'bar' });

    // Unlinking the last bank: gone at the aggregator too; its accounts go, its transactions stay.
    await click('.nw-tools .btn', 'Sync');
    await click('.bank-link .btn', 'Disconnect');
    await click('.bank-link .btn', 'Confirm');
    await driver.wait(async () => (await texts('.bank-link-name')).length === 0, 10_000, 'the link gone');
    expect(aggregator.hasItem('item-e2e')).toBe(false);
    await click('.modal-close');
    await driver.wait(async () => (await texts('.nw-sub')).every((t) => t !== 'Synced from your bank'), 5_000, 'bank rows gone');
    expect(await storedList('transactions')).toHaveLength(2);
  });

  it('a service that does not know this installation asks for the banks again; aggregator failures are shown', async () => {
    // Restored from another machine: the bank is linked, but the service has never seen this
    // installation's credential.
    const link = { id: 'l1', itemId: 'item-1', institutionName: 'First Platypus Bank', status: 'active', lastSyncedAt: null, createdAt: 'x', updatedAt: 'x' };
    seedStore(home, wrapper({ onboardingCompleted: true, txnMode: 'auto' }, { plaidItems: [link] }));
    app = await launch(home);
    const driver = app.driver;
    page = bankPage(driver);
    await driver.wait(async () => (await storedList<{ status: string }>('plaidItems'))[0]?.status === 'login_required', 10_000, 'the 401');

    await driver.get(`${ORIGIN}/finances`);
    await click('.nw-tools .btn', 'Sync');
    expect(await texts('.bank-link-state')).toEqual(['Needs re-login']);
    aggregator.nextAnswer('/link/token/create', plaidError(500, 'API_ERROR', 'INTERNAL_SERVER_ERROR'));
    await click('.btn-primary', 'Connect another bank/institution');
    await driver.wait(
      async () => (await text('.notice-error')) === 'The bank connection service is not answering — try again later.',
      10_000,
      'the error',
    );
  });
});
