// The first run in the real window, as a newcomer meets it, at the smallest window size: the
// welcome page, every step of the flow with a zpub read from the explorer fake, one account and
// one debt, the reveal, the Overview, and a restart that opens on the Overview. Then a second
// newcomer restores the backup the first one made, after three restores that must fail. And a
// run closed half-way that picks up where it was without making anything twice.
//
// With PELLORY_TOUR_DIR set, the first test also saves pictures of what the newcomer sees there
// (scripts/tour, for the README).
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, afterEach, beforeEach, describe, expect, it } from 'vitest';

import { EsploraFake } from './fakes/esplora';
import { MarketFakes } from './fakes/market';
import { command, dialogAnswers, launch, makeHome, ORIGIN, typeInto, useServices, type AppHome, type RunningApp } from './harness';
import { readStore } from './store-fixture';

// The native segwit account key of the standard test phrase, and its first receive address.
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const FIRST_RECEIVE = 'bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu';
const PRICE = 100_000;
const PASSPHRASE = 'correct horse battery';
const RUN_KEYS = ['pellory.web.onboarding.v3', 'pellory.web.onboarding.v3.ts', 'pellory.web.onboarding.v3.idx'];
const TOUR = process.env.PELLORY_TOUR_DIR;

let home: AppHome;
let app: RunningApp | undefined;
let market: MarketFakes;
let explorer: EsploraFake;
// Kept between the tests: the first newcomer's backup and the document it holds.
const keep = mkdtempSync(join(tmpdir(), 'pellory-onboarding-'));
const backupFile = join(keep, 'first-run.pellory');
let backedUp: Record<string, unknown> | null = null;

beforeEach(async () => {
  home = makeHome();
  market = await MarketFakes.start();
  market.spot(PRICE);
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

afterAll(() => rmSync(keep, { recursive: true, force: true }));

// The script that lists what does not fit the window (see `misfits`).
const MISFITS = `
  const found = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth) found.push('page ' + root.scrollWidth + ' wide');
  for (const el of document.querySelectorAll('.onb-body, .welcome')) {
    if (el.scrollWidth > el.clientWidth) found.push(el.className + ' ' + el.scrollWidth + ' wide');
  }
  for (const el of document.querySelectorAll('.onb-actions button, .welcome-start')) {
    const r = el.getBoundingClientRect();
    if (r.bottom > innerHeight + 1 && !el.closest('.welcome')) found.push((el.textContent || '').trim() + ' below the window');
  }
  return found;
`;

function on(driver: WebDriver) {
  const text = (selector: string) =>
    driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
  const page = {
    text,
    path: () => driver.executeScript<string>('return location.pathname'),
    async waitForPath(expected: string, ms = 10_000) {
      await driver.wait(async () => (await page.path()) === expected, ms, `path ${expected}`);
    },
    async waitForText(selector: string, expected: string, ms = 10_000) {
      await driver.wait(async () => (await text(selector)) === expected, ms, `${selector}: ${expected}`).catch(async (error) => {
        throw new Error(`${(error as Error).message} (saw ${JSON.stringify(await text(selector))})`);
      });
    },
    async waitForStep(step: string, ms = 10_000) {
      await driver.wait(until.elementLocated(By.css(`.onboarding[data-step="${step}"]`)), ms, `the ${step} step`).catch(async (error) => {
        const seen = await driver.executeScript<string | null>(
          'return document.querySelector(".onboarding")?.dataset.step ?? location.pathname',
        );
        throw new Error(`${(error as Error).message} (saw ${JSON.stringify(seen)})`);
      });
    },
    async click(selector: string, withText?: string) {
      const element = await driver.wait(
        async () => {
          for (const candidate of await driver.findElements(By.css(selector))) {
            if (!withText || (await candidate.getAttribute('textContent'))?.includes(withText)) return candidate;
          }
          return undefined;
        },
        10_000,
        `${selector} ${withText ?? ''}`,
      );
      // Into the middle of the step first, as a person would scroll: clear of the actions held
      // at the foot of the window.
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
      await element!.click();
    },
    async type(selector: string, keys: string) {
      const field = await driver.wait(until.elementLocated(By.css(selector)), 10_000, selector);
      await typeInto(driver, field, keys);
    },
    document: () =>
      driver.executeScript<Record<string, unknown>>('return JSON.parse(JSON.stringify(window.__pellory.provider.exportAll().data))'),
    run: () => driver.executeScript<(string | null)[]>('return arguments[0].map((k) => localStorage.getItem(k))', RUN_KEYS),
    // What does not fit the window: content wider than it, or a step's actions below its foot.
    misfits: () => driver.executeScript<string[]>(MISFITS),
    // The building moment moves on by itself after a few seconds: what it showed (its title, its
    // chips and what did not fit) is recorded in the page as it appears, for the test to read
    // once the next step is there.
    async recordBuilding(): Promise<() => Promise<{ title: string; chips: string; misfits: string[] } | null>> {
      const key = `e2e.building ${randomUUID()}`;
      await driver.executeScript(
        `const key = arguments[0];
         const measure = () => { ${MISFITS} };
         const observer = new MutationObserver(() => {
           const step = document.querySelector('.onboarding[data-step="building"]');
           if (!step) return;
           observer.disconnect();
           const text = (selector) => step.querySelector(selector)?.textContent ?? '';
           sessionStorage.setItem(key, JSON.stringify({ title: text('.onb-title'), chips: text('.onb-chips'), misfits: measure() }));
         });
         observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true });`,
        key,
      );
      return async () => JSON.parse((await driver.executeScript<string | null>('return sessionStorage.getItem(arguments[0])', key)) ?? 'null');
    },
    async picture(name: string) {
      if (!TOUR) return;
      // Let transitions settle before the picture.
      await driver.sleep(400);
      mkdirSync(TOUR, { recursive: true });
      writeFileSync(join(TOUR, `${name}.png`), Buffer.from(await driver.takeScreenshot(), 'base64'));
    },
  };
  return page;
}

async function smallestWindow(driver: WebDriver) {
  await driver.manage().window().setRect({ width: 900, height: 640 });
  await driver.wait(
    async () => (await driver.executeScript<number[]>('return [innerWidth, innerHeight]')).join() === '900,640',
    5_000,
    'the window at 900 × 640',
  );
}

const COLLECTIONS = ['transactions', 'recurring', 'goals', 'accounts', 'wallet', 'snapshots', 'plaidItems', 'notifications', 'settings', 'meta'];

describe('the first run', () => {
  it('welcome, every step with a zpub, an account and a debt, the reveal, the Overview — and a restart opens on the Overview', async () => {
    // 0.25 BTC confirmed and 10,000 sats on their way to the first receive address.
    explorer.activity(FIRST_RECEIVE, { chain: { funded: 25_000_000, txCount: 1 }, mempool: { funded: 10_000, txCount: 1 } });
    const dialogs = dialogAnswers(home);
    app = await launch(home, dialogs.env);
    const driver = app.driver;
    const page = on(driver);
    await smallestWindow(driver);

    await page.waitForPath('/welcome');
    await page.waitForText('.welcome-title', 'Pellory');
    expect(await page.text('.welcome-tagline')).toBe('Your Financial Life, in Bitcoin.');
    expect(await page.misfits()).toEqual([]);
    await page.picture('01-welcome');
    await page.click('.welcome-start');
    await page.waitForPath('/onboarding');

    const misfits: Record<string, string[]> = {};
    const check = async (step: string) => {
      await page.waitForStep(step);
      const found = await page.misfits();
      if (found.length > 0) misfits[step] = found;
    };

    await check('intro');
    await page.picture('02-first-run');
    await page.click('.onb-next', "Let's build it");

    await check('name');
    await page.type('#onb-name', 'Ada');
    await page.click('.onb-next', 'Continue');

    await check('currency');
    await page.click('.onb-choice', 'USD');
    await page.click('.onb-next', 'Continue');

    await check('denom');
    await page.click('.onb-denom-sats');
    await page.waitForText('.onb-preview-main', '100,000 sats');
    await page.click('.onb-next', 'Continue');

    await check('goal');
    await page.click('.onb-goal-btc');
    await page.type('#onb-goal-target', '1');
    await page.type('#onb-goal-monthly', '500');
    await page.waitForText('.onb-goal-form .field-hint', '≈ $100,000 at today\'s price');
    await page.picture('03-first-goal');
    await page.click('.onb-next', 'Set this goal');

    await check('notifs');
    await page.click('.onb-notif-weekly .switch');
    const building = await page.recordBuilding();
    await page.click('.onb-next', 'Continue');

    // The setup is stored as the building moment starts.
    await driver.wait(() => existsSync(home.storeFile) && readStore(home).data.settings.onboardingCompleted === true, 5_000, 'the setup stored');

    // The wallet step: the key is scanned against the explorer fake, and its balance shown.
    await check('wallet');
    const built = await building();
    expect(built?.title).toBe("Building Ada's Pellory");
    if (built && built.misfits.length > 0) misfits.building = built.misfits;
    await page.type('#onb-wallet-key', ZPUB);
    await page.click('.onb-wallet-connect');
    await page.waitForText('.onb-title', 'Found it.', 20_000);
    expect(await page.text('.onb-balance')).toBe('PREVIEW · READ-ONLY0.2501 BTC≈ $25,010');
    await page.picture('04-wallet');
    const looked = explorer.lookups().length;
    await page.click('.onb-wallet-save');

    await check('accounts');
    // Saving the previewed key did not scan again.
    expect(explorer.lookups()).toHaveLength(looked);
    await page.click('.onb-add-account');
    await page.type('#onb-account-name', 'Ally Savings');
    await page.click('.onb-account-form .chip', 'Savings');
    await page.type('#onb-account-amount', '5000');
    await page.click('.onb-account-add');
    await page.click('.onb-add-liability');
    await page.type('#onb-account-name', 'Visa card');
    await page.type('#onb-account-amount', '1200');
    await page.click('.onb-account-add', 'Add liability');
    await page.waitForText('.onb-account-net-value', '$3,800');
    expect(await driver.executeScript('return [...document.querySelectorAll(".onb-account-balance")].map((e) => e.textContent)')).toEqual([
      '$5,000',
      '−$1,200',
    ]);
    await page.picture('05-accounts');
    await page.click('.onb-next', 'Continue');

    // The reveal against figures worked out here: the scanned balance at the fake's price, plus
    // the account, less the debt.
    await check('reveal');
    const btc = (25_000_000 + 10_000) / 1e8;
    const netUsd = btc * PRICE + 5000 - 1200;
    const grouped = (n: number) => Math.round(n).toLocaleString('en-US');
    expect(await page.text('.onb-reveal-stack .onb-card-figure')).toBe(`${btc.toFixed(4)} BTC`);
    expect(await page.text('.onb-reveal-stack .onb-card-sub')).toBe(`≈ $${grouped(btc * PRICE)} · ${grouped(btc * 1e8)} sats`);
    expect(await page.text('.onb-reveal-net .onb-card-figure')).toBe(`$${grouped(netUsd)}`);
    expect(await page.text('.onb-reveal-net .onb-card-sub')).toBe(`${grouped((netUsd / PRICE) * 1e8)} sats · Bitcoin + 2 accounts`);
    expect(await page.text('.onb-reveal-goal')).toBe('YOUR GOALBitcoin targetTarget · 1.0000 BTC · 100,000,000 sats');
    await page.picture('06-reveal');
    await page.click('.onb-next', 'Continue');

    await check('done');
    expect(await page.text('.onb-title')).toBe("You're in, Ada.");
    await page.click('.onb-enter');
    await page.waitForPath('/overview');
    await driver.wait(until.elementLocated(By.css('.header-title')), 10_000, 'the frame');
    expect(await page.text('.header-title')).toMatch(/^Good (morning|afternoon|evening), Ada$/);
    expect(misfits).toEqual({});
    // The unfinished run is forgotten.
    expect(await page.run()).toEqual([null, null, null]);
    await driver.sleep(800);
    await page.picture('07-overview');

    // What the store file holds.
    await driver.wait(() => readStore(home).data.accounts.length === 2, 5_000, 'the accounts saved');
    const stored = readStore(home).data;
    expect(stored.settings).toMatchObject({
      displayName: 'Ada',
      onboardingCompleted: true,
      preferredCurrency: 'USD',
      defaultUnit: 'btc',
      denomination: 'sats',
      wastefulName: 'Wasteful',
    });
    expect(stored.settings.onboardingAnswers).toMatchObject({
      name: 'Ada',
      currency: 'USD',
      denom: 'sats',
      notifs: { weekly: false, wasteful: true, milestone: true, balance: true, wastefulThreshold: 100 },
      walletConnected: true,
      walletBtc: btc,
      walletManual: false,
    });
    expect(stored.goals).toMatchObject([{ name: 'Bitcoin target', unit: 'btc', type: 'btc', target: 1, monthly: 500 / PRICE, isPrimary: true }]);
    expect(stored.wallet).toMatchObject({ mode: 'xpub', xpub: ZPUB, balanceBtc: btc });
    expect(stored.accounts.map((a: Record<string, unknown>) => [a.name, a.type, a.balanceUsd, a.isLiability])).toEqual([
      ['Ally Savings', 'Savings', 5000, false],
      ['Visa card', 'Other', 1200, true],
    ]);

    // A backup from Settings, for the second newcomer.
    await driver.get(`${ORIGIN}/settings`);
    dialogs.answer({ save: backupFile });
    await page.click('.set-backup');
    await page.type('.backup-passphrase', PASSPHRASE);
    await page.type('.backup-confirm', PASSPHRASE);
    // The document as the backup takes it (marking the backup's time comes after).
    backedUp = await page.document();
    await page.click('.backup-go');
    await page.waitForText('.backup-done', 'Backup saved. You need the file AND the passphrase to restore — keep both safe. Pellory cannot recover a lost passphrase.', 20_000);

    // Opened again, Pellory goes straight to the Overview.
    await app.quit();
    app = await launch(home);
    await on(app.driver).waitForPath('/overview');
    await app.driver.wait(until.elementLocated(By.css('.header-title')), 10_000, 'the frame');
    expect(await on(app.driver).text('.header-title')).toMatch(/, Ada$/);
  }, 120_000);

  it('a second newcomer restores the first one’s backup from the welcome page; failed restores leave the welcome page as it was', async () => {
    expect(existsSync(backupFile), 'the first test made the backup').toBe(true);
    const dialogs = dialogAnswers(home);
    app = await launch(home, dialogs.env);
    const driver = app.driver;
    const page = on(driver);
    await page.waitForPath('/welcome');

    // Two files that must be refused: one of a newer backup format, and a backup (written by the
    // host itself) of a document from a newer version.
    const newerFormat = join(home.root, 'newer-format.pellory');
    const bytes = readFileSync(backupFile);
    bytes[6] = 2;
    writeFileSync(newerFormat, bytes);
    const newerDocument = join(home.root, 'newer-document.pellory');
    const wrapper = JSON.stringify({ format: 'pellory-store', version: 6, exportedAt: '2026-01-01T00:00:00.000Z', data: {} });
    expect(await command(driver, 'backup_export', { path: newerDocument, passphrase: PASSPHRASE, json: wrapper })).toEqual(['ok', null]);

    await page.click('.restore-open');
    const attempt = async (file: string, passphrase: string, error: string) => {
      dialogs.answer({ open: file });
      await page.type('.restore-passphrase', passphrase);
      await page.click('.restore-choose');
      await page.waitForText('.restore-error', error, 20_000);
      expect(await page.path()).toBe('/welcome');
      expect(existsSync(home.storeFile)).toBe(false);
    };
    await attempt(backupFile, 'short', 'Passphrase must be at least 8 characters.');
    await attempt(backupFile, 'not the passphrase', 'Wrong passphrase (or the file is corrupted).');
    await attempt(newerFormat, PASSPHRASE, 'Backup written by a newer Pellory — update the app.');
    await attempt(newerDocument, PASSPHRASE, 'Store written by a newer Pellory (v6); update the app');

    dialogs.answer({ open: backupFile });
    await page.type('.restore-passphrase', PASSPHRASE);
    await page.click('.restore-choose');
    await page.waitForPath('/overview', 20_000);
    await driver.wait(until.elementLocated(By.css('.header-title')), 10_000);
    expect(await page.text('.header-title')).toMatch(/, Ada$/);
    const restored = await page.document();
    expect(backedUp).not.toBeNull();
    for (const name of COLLECTIONS) expect(restored[name], name).toEqual(backedUp![name]);
    await driver.wait(() => existsSync(home.storeFile), 5_000, 'the restored document saved');
    const stored = readStore(home).data as unknown as Record<string, unknown>;
    for (const name of COLLECTIONS) expect(stored[name], `${name} in the store file`).toEqual(backedUp![name]);
  }, 90_000);

  it('a run closed half-way resumes at its step, and repeating steps makes nothing twice', async () => {
    app = await launch(home);
    let page = on(app.driver);
    await page.waitForPath('/welcome');
    await page.click('.welcome-start');
    await page.click('.onb-next', "Let's build it");
    await page.type('#onb-name', 'Grace');
    await page.click('.onb-next', 'Continue');
    await page.click('.onb-choice', 'USD');
    await page.click('.onb-next', 'Continue');
    await page.click('.onb-denom-btc');
    await page.click('.onb-next', 'Continue');
    await page.click('.onb-goal-vacation');
    await page.type('#onb-goal-target', '5000');
    await page.click('.onb-next', 'Set this goal');
    await page.waitForStep('notifs');

    // Closed at the notifications step: nothing is stored yet, and the next start resumes there.
    await app.quit();
    expect(existsSync(home.storeFile)).toBe(false);
    app = await launch(home);
    page = on(app.driver);
    await page.waitForPath('/welcome');
    await page.click('.welcome-start');
    await page.waitForStep('notifs');
    const building = await page.recordBuilding();
    await page.click('.onb-next', 'Continue');

    // A balance by hand, and one account.
    await page.waitForStep('wallet');
    const built = await building();
    expect(built?.title).toBe("Building Grace's Pellory");
    expect([...built!.chips.matchAll(/BTC-first|Vacation goal/g)].map((m) => m[0])).toEqual(['BTC-first', 'Vacation goal']);
    await page.click('.onb-switch-mode');
    await page.type('#onb-wallet-amount', '0.5');
    await page.click('.onb-wallet-add');
    await page.waitForText('.onb-title', 'Balance saved');
    await page.click('.onb-next', 'Continue');
    await page.waitForStep('accounts');
    await page.click('.onb-add-account');
    await page.type('#onb-account-name', 'Cash box');
    await page.type('#onb-account-amount', '300');
    await page.click('.onb-account-add');
    await page.waitForText('.onb-account-net-value', '$300');
    await app.driver.wait(() => existsSync(home.storeFile) && readStore(home).data.accounts.length === 1, 5_000, 'the account saved');

    // Closed at the accounts step: the setup was stored at the building moment, so the next start
    // opens the app; the flow itself still resumes at that step, with what was stored.
    await app.quit();
    app = await launch(home);
    page = on(app.driver);
    await page.waitForPath('/overview');
    await app.driver.get(`${ORIGIN}/onboarding`);
    await page.waitForStep('accounts');
    await page.waitForText('.onb-account-name', 'Cash box');
    expect(await app.driver.findElements(By.css('.onb-account'))).toHaveLength(1);
    await page.click('.onb-next', 'Continue');
    await page.waitForStep('reveal');
    expect(await page.text('.onb-reveal-stack .onb-card-figure')).toBe('0.5000 BTC');
    expect(await page.text('.onb-reveal-goal .onb-card-sub')).toBe('Target · $5,000 · 5,000,000 sats');
    // Back to the accounts and on again: still one account.
    await page.click('.onb-back');
    await page.waitForStep('accounts');
    expect(await app.driver.findElements(By.css('.onb-account'))).toHaveLength(1);
    await page.click('.onb-next', 'Continue');
    await page.click('.onb-next', 'Continue');
    await page.waitForStep('done');
    await page.waitForText('.onb-title', "You're in, Grace.");
    await page.click('.onb-enter');
    await page.waitForPath('/overview');

    await app.driver.sleep(600);
    const stored = readStore(home).data;
    expect(stored.goals).toMatchObject([{ name: 'Vacation', unit: 'usd', type: 'vacation', target: 5000, monthly: 0, isPrimary: true }]);
    expect(stored.accounts.map((a: Record<string, unknown>) => a.name)).toEqual(['Cash box']);
    expect(stored.wallet).toMatchObject({ mode: 'manual', balanceBtc: 0.5 });
    expect(stored.settings).toMatchObject({ displayName: 'Grace', defaultUnit: 'btc', denomination: 'btc', onboardingCompleted: true });
  }, 120_000);
});
