// Bank linking and sync in the real window against the loopback bank-link service: link a bank
// with the browser step played by opening the return link with gio while the dialog waits; a
// second sync that changes a transaction the user recategorised; unlinking the last bank; a
// service that fails, or no longer knows this installation.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { bankAccount, bankItem, bankTxn } from './fakes/bank-shapes';
import { BANK_PATHS, BankFake } from './fakes/bank';
import { MarketFakes } from './fakes/market';
import { bankPage, installDesktopEntry } from './bank-page';
import { launch, makeHome, ORIGIN, standInApplication, storedSecret, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

// The link page the service offers; nothing listens there, and no browser is installed to open it.
const LINK_PAGE = 'https://127.0.0.1:9/link/link-e2e-0001';

let home: AppHome;
let app: RunningApp | undefined;
let bank: BankFake;
let market: MarketFakes;
let desktopEnv: Record<string, string>;
let page: ReturnType<typeof bankPage>;

beforeEach(async () => {
  home = makeHome();
  bank = await BankFake.start();
  market = await MarketFakes.start();
  market.spot(100_000);
  useServices(home, { ...market.bases(), bankLink: bank.base });
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await bank.stop();
  await market.stop();
  home.remove();
});

const text = (selector: string) => page.text(selector);
const texts = (selector: string) => page.texts(selector);
const click = (selector: string, withText?: string) => page.click(selector, withText);
const storedList = <T>(collection: string) => page.storedList<T>(collection);

interface StoredTxn {
  id: string;
  plaidTransactionId?: string;
  plaidAccountId?: string;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
  source: string;
  btcPriceUsd: number | null;
}

const exchanges = () => bank.callsOf('exchange').length;

describe('bank linking and sync', () => {
  it('links a bank through the browser, keeps a recategorised transaction through a sync, and unlinks it', async () => {
    desktopEnv = installDesktopEntry(home);
    // The desktop's browser: a stand-in that records the page it was asked to show.
    const browser = standInApplication(home, 'https');
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    const driver = app.driver;
    page = bankPage(driver);

    // An installation the service knows: its credential, made by the host on the first call.
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__pellory.coreFetch(arguments[0], { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
         .then(() => done(), () => done());`,
      `${bank.base}${BANK_PATHS.linkToken}`,
    );
    const credential = storedSecret(home, 'bank-link-credential');
    expect(credential).not.toBeNull();
    bank.accept(credential!);
    bank.reset();

    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    const firstSync = {
      added: [
        bankTxn('txn-coffee', { date: today, merchant: 'Blue Bottle', amountUsd: 6.5, category: 'discretionary', icon: 'coffee' }),
        bankTxn('txn-rent', { date: '2026-01-01', merchant: 'Oak Street Rent', amountUsd: 1_800, icon: 'home' }),
      ],
      accounts: [bankAccount('acc-checking', { name: 'Everyday Checking', balanceUsd: 4_200 }), bankAccount('acc-card', { name: 'Rewards Card', type: 'credit', balanceUsd: 650, isLiability: true })],
      items: [bankItem('item-e2e')],
    };
    bank.answerWith('linkToken', { json: { link_token: 'link-e2e-0001', hosted_link_url: LINK_PAGE } });
    // The daily sync that follows the link reports the same.
    bank.answerWith('sync', { json: firstSync });

    await driver.get(`${ORIGIN}/finances`);
    await click('.btn', 'Add an account');
    await click('.nw-choice', 'Link an institution');
    await driver.wait(async () => (await text('.modal-title')) === 'Bank sync', 5_000);
    await click('.btn-primary', 'Connect a bank/institution');
    await driver.wait(async () => (await text('.bank-waiting')) !== null, 10_000, 'the waiting text');
    await driver.wait(async () => existsSync(browser) && readFileSync(browser, 'utf8') === LINK_PAGE, 10_000, 'the link page in the browser');
    await bank.server.waitFor(() => exchanges() >= 1);

    // The user finishes in the browser; the service now has the link, and the browser opens
    // the return link.
    bank.answerWith('exchange', { json: { item_id: 'item-e2e', institution: 'First Platypus Bank', sync: firstSync } });
    const before = exchanges();
    const gio = spawn('gio', ['open', 'pellory://plaid?status=success'], { env: desktopEnv, stdio: 'ignore' });
    try {
      await driver.wait(async () => (await texts('.bank-link-name')).includes('First Platypus Bank'), 20_000, 'the linked bank');
    } finally {
      gio.kill();
    }
    // The waiting loop would have asked again within 3 seconds: it stopped instead.
    await new Promise((r) => setTimeout(r, 3_500));
    expect(exchanges() - before).toBe(1);
    expect(await text('.bank-waiting')).toBeNull();
    for (const call of bank.calls) expect(call.authorization).toBe(`Bearer ${credential}`);

    await click('.modal-close');
    await driver.wait(async () => (await texts('.nw-sub')).filter((t) => t === 'Synced from your bank').length === 2, 5_000, 'bank rows');
    expect(await texts('.nw-tools .btn')).toContain('Sync');
    const stored = await storedList<StoredTxn>('transactions');
    // Today's at the live price; a past day too, while the price history cannot be had.
    expect(stored.map((t) => [t.plaidTransactionId, t.plaidAccountId, t.source, t.merchant, t.btcPriceUsd])).toEqual([
      ['txn-coffee', 'acc-checking', 'plaid', 'Blue Bottle', 100_000],
      ['txn-rent', 'acc-checking', 'plaid', 'Oak Street Rent', 100_000],
    ]);

    // The user moves the coffee to Wasteful; the next day's sync renames and reprices it.
    const coffee = stored[0]!;
    await driver.executeScript(`window.__pellory.provider.transactions.update(arguments[0], { category: 'wasteful', icon: 'bar' })`, coffee.id);
    bank.answerWith('sync', {
      json: {
        modified: [bankTxn('txn-coffee', { date: today, merchant: 'Blue Bottle Coffee', amountUsd: 7.25, category: 'discretionary', icon: 'coffee' })],
        accounts: firstSync.accounts,
        items: firstSync.items,
      },
    });
    await driver.executeScript(`localStorage.setItem('plaidLastAutoSync', '2000-01-01')`);
    const syncs = bank.callsOf('sync').length;
    await driver.navigate().refresh();
    await bank.server.waitFor(() => bank.callsOf('sync').length === syncs + 1);
    await driver.wait(async () => (await storedList<StoredTxn>('transactions'))[0]?.merchant === 'Blue Bottle Coffee', 10_000, 'the sync');
    expect((await storedList<StoredTxn>('transactions'))[0]).toMatchObject({ amountUsd: 7.25, category: 'wasteful', icon: 'bar' });

    // Unlinking the last bank: its accounts go, its transactions stay, hand entry comes back.
    await click('.nw-tools .btn', 'Sync');
    await click('.bank-link .btn', 'Disconnect');
    await click('.bank-link .btn', 'Confirm');
    await driver.wait(async () => (await texts('.bank-link-name')).length === 0, 10_000, 'the link gone');
    expect(bank.callsOf('unlink').map((c) => c.body)).toEqual([{ item_id: 'item-e2e' }]);
    await click('.modal-close');
    await driver.wait(async () => (await texts('.nw-sub')).every((t) => t !== 'Synced from your bank'), 5_000, 'bank rows gone');
    expect(await storedList('transactions')).toHaveLength(2);
    await driver.get(`${ORIGIN}/spending`);
    await click('.btn', '+ Add transaction');
    await driver.wait(async () => (await text('.modal-title')) !== null, 5_000);

    // A return link alone finishes a pending link: one started with no window waiting on it.
    bank.reset();
    bank.answerWith('linkToken', { json: { link_token: 'link-e2e-0002', hosted_link_url: LINK_PAGE } });
    bank.answerWith('exchange', { json: { item_id: 'item-e2e-2', institution: 'Second Savings' } });
    const started = await driver.executeAsyncScript<{ ok: boolean }>(
      `const done = arguments[arguments.length - 1];
       window.__pellory.bank().startBankLink().then(done);`,
    );
    expect(started.ok).toBe(true);
    expect(exchanges()).toBe(0);
    const again = spawn('gio', ['open', 'PELLORY://Plaid?status=success'], { env: desktopEnv, stdio: 'ignore' });
    try {
      await driver.wait(async () => (await storedList<{ itemId: string }>('plaidItems')).length === 1, 20_000, 'the second link');
    } finally {
      again.kill();
    }
    expect(bank.callsOf('exchange').map((c) => c.body)).toEqual([{ link_token: 'link-e2e-0002' }]);
    expect((await storedList<{ itemId: string; institutionName: string }>('plaidItems'))[0]).toMatchObject({ itemId: 'item-e2e-2', institutionName: 'Second Savings' });
  });

  it('says what went wrong when the service fails, and changes nothing', async () => {
    // A store restored from another machine: the bank is linked, but this installation's
    // credential is new to the service.
    const link = { id: 'l1', itemId: 'item-1', institutionName: 'First Platypus Bank', status: 'active', lastSyncedAt: null, createdAt: 'x', updatedAt: 'x' };
    const account = { ...bankAccount('acc-checking'), id: 'a1', sortOrder: 0, createdAt: 'x', updatedAt: 'x' };
    seedStore(home, wrapper({ onboardingCompleted: true, txnMode: 'auto' }, { plaidItems: [link], accounts: [account] }));
    bank.answerWith('sync', { json: { accounts: [] } });
    app = await launch(home);
    const driver = app.driver;
    page = bankPage(driver);
    const sync = () =>
      driver.executeAsyncScript<{ ok: boolean; error: string | null }>(
        `const done = arguments[arguments.length - 1];
         window.__pellory.bank().syncBanks().then((r) => done({ ok: r.ok, error: r.error }));`,
      );
    // The day's automatic sync met a 401: the link needs connecting again.
    await driver.wait(async () => (await storedList<{ status: string }>('plaidItems'))[0]?.status === 'login_required', 10_000, 'the 401');
    expect(await sync()).toEqual({ ok: false, error: 'Your banks need to be connected again on this device — disconnect them, then connect again.' });
    bank.accept(storedSecret(home, 'bank-link-credential')!);

    bank.next('sync', { status: 500, json: { error: 'The bank is not answering' } }, { body: '{"accounts": [' }, { drop: true });
    expect(await sync()).toEqual({ ok: false, error: 'The bank is not answering' });
    expect(await sync()).toEqual({ ok: false, error: 'Something went wrong.' });
    expect(await sync()).toEqual({ ok: false, error: 'Network error — try again.' });
    expect(await storedList('accounts')).toHaveLength(1);

    await driver.get(`${ORIGIN}/finances`);
    await click('.nw-tools .btn', 'Sync');
    expect(await texts('.bank-link-state')).toEqual(['Needs re-login']);
    bank.next('linkToken', { status: 503, json: { error: 'Linking is paused' } });
    await click('.btn-primary', 'Connect another bank/institution');
    await driver.wait(async () => (await text('.notice-error')) === 'Linking is paused', 10_000, 'the error');
  });
});
