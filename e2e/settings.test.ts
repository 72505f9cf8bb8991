// Settings in the real window: a backup made and restored from the page, then the restore undone
// byte for byte; erasing everything; settings that outlive a restart; and an update installed
// from the Settings row (a tampered one refused). The native dialogs are answered through the
// host's test hook.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { By, until, type WebDriver } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { ReleaseFake } from './fakes/release';
import {
  attach,
  BINARY,
  dialogAnswers,
  launch,
  makeHome,
  ORIGIN,
  recordTexts,
  storedKey,
  storedSecret,
  typeInto,
  useServices,
  type AppHome,
  type RunningApp,
} from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let restarted: RunningApp | undefined;

beforeEach(() => {
  home = makeHome();
});

afterEach(async () => {
  await restarted?.quit();
  restarted = undefined;
  await app?.quit();
  app = undefined;
  home.remove();
});

const stamp = '2026-01-01T00:00:00.000Z';
const txn = (n: number, merchant: string, amountUsd: number) => ({
  id: `0193c1a2-0000-7abc-8def-${String(n).padStart(12, '0')}`,
  date: `2026-02-0${n}`,
  merchant,
  amountUsd,
  category: 'discretionary',
  icon: 'other',
  note: null,
  source: 'manual',
  btcPriceUsd: 90_000,
  createdAt: stamp,
  updatedAt: stamp,
});

function seedWithData(settings: Record<string, unknown> = {}) {
  return seedStore(
    home,
    wrapper(
      { onboardingCompleted: true, displayName: 'Ada', ...settings },
      {
        transactions: [txn(1, 'Bookshop', 42.5), txn(2, 'Bakery', 7.25)],
        goals: [{ id: 'g1', name: 'Stack 1 BTC', unit: 'btc', type: 'custom', target: 1, saved: 0.1, monthly: 0.01, isPrimary: true, createdAt: stamp, updatedAt: stamp }],
        accounts: [{ id: 'a1', name: 'Savings', type: 'Savings', balanceUsd: 1000, isLiability: false, sortOrder: 0, createdAt: stamp, updatedAt: stamp }],
        wallet: { mode: 'manual', xpub: null, balanceBtc: 0.25, lastScanAt: null, updatedAt: stamp },
      },
    ),
  );
}

function on(driver: WebDriver) {
  const text = (selector: string) =>
    driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
  return {
    text,
    async waitForText(selector: string, expected: string, ms = 15_000) {
      await driver.wait(async () => (await text(selector)) === expected, ms, `${selector}: ${expected}`).catch(async (error) => {
        throw new Error(`${(error as Error).message} (saw ${JSON.stringify(await text(selector))})`);
      });
    },
    async click(selector: string) {
      const element = await driver.wait(until.elementLocated(By.css(selector)), 10_000, selector);
      await element.click();
    },
    async type(selector: string, keys: string) {
      const field = await driver.wait(until.elementLocated(By.css(selector)), 10_000, selector);
      await typeInto(driver, field, keys);
    },
    // The live document, as plain JSON.
    document: () => driver.executeScript<Record<string, unknown>>('return JSON.parse(JSON.stringify(window.__pellory.provider.exportAll().data))'),
    // Resolves once the page has loaded anew (a reload the page started itself).
    async reloaded(start: () => Promise<void>) {
      await driver.executeScript('window.__beforeReload = true');
      await start();
      await driver.wait(
        async () => {
          try {
            return await driver.executeAsyncScript<boolean>(`const done = arguments[arguments.length - 1];
              if (window.__beforeReload || !window.__pellory) return done(false);
              window.__pellory.ready().then(() => done(true), () => done(false));`);
          } catch {
            return false; // between two pages
          }
        },
        15_000,
        'the pages to reload',
      );
    },
  };
}

async function openSettings(driver: WebDriver) {
  await driver.get(`${ORIGIN}/settings`);
  await driver.wait(until.elementLocated(By.css('.set-backup')), 10_000, 'the Settings page');
}

const COLLECTIONS = ['transactions', 'recurring', 'goals', 'accounts', 'wallet', 'snapshots', 'plaidItems', 'notifications', 'notificationTombstones', 'settings', 'meta'];

describe('backups from Settings', () => {
  it('backs up, restores the backup over a later change, and undoes the restore byte for byte', async () => {
    seedWithData();
    const dialogs = dialogAnswers(home);
    app = await launch(home, dialogs.env);
    const driver = app.driver;
    const page = on(driver);
    await openSettings(driver);
    // The start-up notification pass marks the document once; the backup is taken after it.
    await driver.wait(
      async () => ((await page.document()).settings as Record<string, unknown>).notificationsInitializedAt !== null,
      10_000,
      'the notification pass',
    );
    const backedUp = await page.document();

    // Back up.
    const backup = join(home.root, 'my backup.pellory');
    dialogs.answer({ save: backup });
    await page.click('.set-backup');
    await page.type('.backup-passphrase', 'correct horse battery');
    await page.type('.backup-confirm', 'correct horse battery');
    await page.click('.backup-go');
    await page.waitForText(
      '.backup-done',
      'Backup saved. You need the file AND the passphrase to restore — keep both safe. Pellory cannot recover a lost passphrase.',
    );
    expect(readFileSync(backup).subarray(0, 7)).toEqual(Buffer.from('PLRYBK\u0001'));
    const today = new Date();
    const day = `${today.getFullYear()}${String(today.getMonth() + 1).padStart(2, '0')}${String(today.getDate()).padStart(2, '0')}`;
    expect(dialogs.asked()).toEqual([
      { dialog: 'save', title: 'Back up Pellory', defaultName: `pellory-backup-${day}.pellory`, filters: [{ name: 'Pellory backup', extensions: ['pellory'] }] },
    ]);
    await driver.wait(() => readStore(home).data.settings.lastBackupAt !== null, 5_000, 'lastBackupAt saved');
    await page.click('.modal-close');

    // A change after the backup, saved.
    await driver.executeScript(`window.__pellory.provider.transactions.create({
      date: '2026-02-09', merchant: 'After the backup', amountUsd: 3, category: 'wasteful' })`);
    await driver.wait(() => readStore(home).data.transactions.length === 3, 5_000, 'the change saved');
    const beforeRestore = readFileSync(home.storeFile);
    const aside = `${home.storeFile}.before-restore`;

    // A wrong passphrase changes nothing.
    dialogs.answer({ open: backup });
    await page.click('.set-restore');
    await page.type('.backup-passphrase', 'not the passphrase');
    await page.click('.backup-go');
    await page.waitForText('.backup-error', 'Wrong passphrase (or the file is corrupted).');
    expect(readFileSync(home.storeFile).equals(beforeRestore)).toBe(true);
    expect(existsSync(aside)).toBe(false);

    // The right one restores, then the pages reload from the stored document; the message shows
    // until the reload.
    await page.type('.backup-passphrase', 'correct horse battery');
    let said = await recordTexts(driver, '.backup-done');
    await page.reloaded(() => page.click('.backup-go'));
    expect(await said()).toEqual(['Restored 2 transactions, 1 goals, 1 accounts. Reloading…']);
    const restored = await page.document();
    for (const name of COLLECTIONS) expect(restored[name], name).toEqual(backedUp[name]);
    const stored = readStore(home).data as unknown as Record<string, unknown>;
    for (const name of COLLECTIONS) expect(stored[name], `${name} in the store file`).toEqual(backedUp[name]);
    expect(readFileSync(aside).equals(beforeRestore)).toBe(true);
    expect(dialogs.asked()[1]).toEqual({ dialog: 'open', title: 'Restore from backup', defaultName: '', filters: [{ name: 'Pellory backup', extensions: ['pellory'] }] });

    // Undo brings back the store as it was, and the pages show it.
    await driver.wait(until.elementLocated(By.css('.set-restore')), 10_000);
    dialogs.answer({ confirm: true });
    await page.click('.set-restore');
    said = await recordTexts(driver, '.backup-done');
    await page.reloaded(() => page.click('.backup-undo-button'));
    expect(await said()).toEqual(['Restore undone. Reloading…']);
    expect(readFileSync(home.storeFile).equals(beforeRestore)).toBe(true);
    expect(existsSync(aside)).toBe(false);
    const undone = (await page.document()) as { transactions: { merchant: string }[] };
    expect(undone.transactions.map((t) => t.merchant)).toEqual(['Bookshop', 'Bakery', 'After the backup']);
    expect(dialogs.asked().at(-1)).toMatchObject({ dialog: 'confirm', title: 'Undo the last restore?', okLabel: 'Undo restore' });

    // Nothing is left to undo.
    await driver.wait(until.elementLocated(By.css('.set-restore')), 10_000);
    await page.click('.set-restore');
    await driver.sleep(500);
    expect(await driver.findElements(By.css('.backup-undo-button'))).toHaveLength(0);
  });
});

describe('erasing everything', () => {
  it('asks first, then removes the store, its key and the bank-link credential and goes to the first-run pages', async () => {
    seedWithData();
    // A bank-link credential as the host keeps it.
    execFileSync('secret-tool', ['store', '--label=Pellory bank-link credential', 'service', 'app.pellorybtc.desktop', 'account', 'bank-link-credential'], {
      input: 'A'.repeat(43),
      env: { ...process.env, ...home.env },
    });
    const dialogs = dialogAnswers(home);
    app = await launch(home, dialogs.env);
    const driver = app.driver;
    const page = on(driver);
    await openSettings(driver);

    dialogs.answer({ confirm: false });
    await page.click('.set-erase');
    await driver.wait(() => dialogs.asked().length === 1, 5_000, 'the question');
    expect(dialogs.asked()[0]).toEqual({
      dialog: 'confirm',
      kind: 'warning',
      title: 'Erase everything and start over?',
      message:
        'This permanently deletes all Pellory data on this computer — your transactions, goals and wallet — and cannot be undone.\n\nBack up first if you might want this data again.',
      okLabel: 'Erase everything',
      cancelLabel: 'Cancel',
    });
    await page.waitForText('.set-erase .set-row-title', 'Erase & Start Over');
    expect(existsSync(home.storeFile)).toBe(true);

    dialogs.answer({ confirm: true });
    await page.click('.set-erase');
    await driver.wait(async () => (await driver.executeScript<string>('return location.pathname')) === '/welcome', 10_000, 'the first-run pages');
    // Longer than a save's quiet period: nothing is written again.
    await driver.sleep(1_000);
    expect(existsSync(home.storeFile)).toBe(false);
    expect(storedKey(home)).toBeNull();
    expect(storedSecret(home, 'bank-link-credential')).toBeNull();
    expect(await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__pellory.ready().then(() => done(window.__pellory.cache.data.settings.onboardingCompleted))`)).toBe(false);
  });
});

describe('settings', () => {
  it('survive a restart, and the explorer takes web addresses only', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    let driver = app.driver;
    let page = on(driver);
    await openSettings(driver);

    await page.click('.set-unit [role="radio"][data-value="usd"]');
    await page.click('.set-denom [role="radio"][data-value="btc"]');
    await page.click('.set-currency-select option[value="GBP"]');
    await page.click('.set-blur .switch');
    await page.type('.set-endpoint-input', 'ftp://node.example/api');
    await page.click('.set-endpoint-save');
    expect(await page.text('.set-endpoint-error')).toContain('starts with http:// or https://');
    await page.type('.set-endpoint-input', ' https://node.example/api/ ');
    const button = await recordTexts(driver, '.set-endpoint-save');
    await page.click('.set-endpoint-save');
    await page.waitForText('.set-unit [role="radio"][data-value="usd"]', 'GBP first');
    await driver.wait(() => readStore(home).data.settings.btcEndpoint !== null, 5_000, 'the settings saved');
    // "Saved" shows for a moment once the address is in the document.
    expect(await button()).toContain('Saved');
    expect(readStore(home).data.settings).toMatchObject({
      defaultUnit: 'usd',
      denomination: 'btc',
      preferredCurrency: 'GBP',
      blurNetWorthOnStart: true,
      btcEndpoint: 'https://node.example/api',
    });

    await app.quit();
    app = await launch(home);
    driver = app.driver;
    page = on(driver);
    await openSettings(driver);
    const checked = (selector: string) => driver.findElement(By.css(selector)).getAttribute('aria-checked');
    expect(await checked('.set-unit [data-value="usd"]')).toBe('true');
    expect(await checked('.set-denom [data-value="btc"]')).toBe('true');
    expect(await checked('.set-blur .switch')).toBe('true');
    expect(await driver.findElement(By.css('.set-currency-select')).getAttribute('value')).toBe('GBP');
    expect(await driver.findElement(By.css('.set-endpoint-input')).getAttribute('value')).toBe('https://node.example/api');
  });
});

describe('updates from Settings', () => {
  const NEXT_BINARY = join(dirname(BINARY), 'pellory-next');

  it('offers the update at launch, refuses a tampered package, then installs a signed one and restarts into it', async () => {
    const NEXT_VERSION = execFileSync(NEXT_BINARY, ['--version'], { encoding: 'utf8' }).trim().split(' ')[1]!;
    const NEXT = readFileSync(NEXT_BINARY);
    const release = await ReleaseFake.start();
    try {
      useServices(home, { release: release.base });
      mkdirSync(join(home.root, 'bin'));
      const program = join(home.root, 'bin', 'pellory');
      copyFileSync(BINARY, program);
      chmodSync(program, 0o755);
      const original = readFileSync(program);
      const tampered = Buffer.from(NEXT);
      tampered[tampered.length >> 1]! ^= 0xff;
      release.publish({ version: NEXT_VERSION, package: NEXT, packageAnswer: { bytes: tampered } });
      seedStore(home, wrapper({ onboardingCompleted: true }));

      app = await launch(home, { PELLORY_TEST_UPDATE_KEY: release.key.publicKeyFileBase64 }, { binary: program });
      const driver = app.driver;
      const page = on(driver);
      // A few seconds after the pages open, the launch check asks; declined, nothing is fetched.
      const prompt = await driver.wait(until.alertIsPresent(), 20_000, 'the launch check');
      expect(await prompt.getText()).toBe(`Pellory ${NEXT_VERSION} is available.\n\nInstall now? The app will restart when it's done.`);
      await prompt.dismiss();
      expect(release.downloads()).toBe(0);

      // Within the same page load (a new load would check, and ask, again).
      await page.click('.nav-item[title="Settings"]');
      await driver.wait(until.elementLocated(By.css('.set-update')), 10_000, 'the Settings page');
      await page.click('.set-update');
      await page.waitForText('.set-update .set-row-sub', 'Check failed — try again later');
      expect(readFileSync(program).equals(original)).toBe(true);

      // A signed package: checking (the package is held back until the row has said so), then
      // the restart into the new version.
      release.publish({ version: NEXT_VERSION, package: NEXT });
      let letThrough = () => {};
      const held = new Promise<void>((go) => (letThrough = go));
      release.server.route('GET', `/packages/${NEXT_VERSION}`, async () => {
        await held;
        return { bytes: NEXT, headers: { 'content-type': 'application/octet-stream' } };
      });
      await page.click('.set-update');
      await page.waitForText('.set-update .set-row-sub', 'Checking…');
      letThrough();
      // Installed over the executable (the running process then shows its old file as deleted),
      // then the restart executes the new program in the same process.
      await driver.wait(() => readFileSync(program).equals(NEXT), 30_000, 'the package installed');
      for (const end = Date.now() + 30_000; readlinkSync(`/proc/${app.pid}/exe`) !== program; ) {
        if (Date.now() > end) throw new Error(`the application did not restart (the row reads ${JSON.stringify(await page.text('.set-update .set-row-sub'))})`);
        await new Promise((r) => setTimeout(r, 50));
      }
      restarted = await attach(home, app);
      await openSettings(restarted.driver);
      await on(restarted.driver).waitForText('.set-footer', `Pellory v${NEXT_VERSION} · Your data never leaves this computer`);
      // The new version is current: the Settings row says so.
      await on(restarted.driver).click('.set-update');
      await on(restarted.driver).waitForText('.set-update .set-row-sub', 'Up to date');
    } finally {
      await release.stop();
    }
  });
});
