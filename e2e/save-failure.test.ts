// A save the disk refuses, in the real window: the data folder on a small tmpfs that is full (or,
// where a test cannot mount one, a data folder the user cannot write). The change stays in the
// window, a banner says why on every page, nothing claims to be saved; once there is room, "Try
// again" stores it. Closing the window with changes that are not saved asks first; otherwise the
// host waits for the last save before it ends.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { By, until, type WebDriver } from 'selenium-webdriver';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { dialogAnswers, launch, makeHome, ORIGIN, typeInto, waitForExit, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let appDir: string;
let mounted = false;

beforeEach(() => {
  home = makeHome();
  appDir = join(home.dataHome, 'app.pellorybtc.desktop');
  mkdirSync(appDir, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=6m', 'tmpfs', appDir], { stdio: 'ignore' });
    mounted = true;
  } catch {
    mounted = false;
  }
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  if (mounted) execFileSync('umount', ['-l', appDir]);
  else chmodSync(appDir, 0o755);
  home.remove();
});

const FILLER = () => join(appDir, 'filler');

// No room left for a new store file (or no way to write one), and room again.
function diskFull(): void {
  if (!mounted) return chmodSync(appDir, 0o555);
  const { bavail, bsize } = statfsSync(appDir);
  writeFileSync(FILLER(), Buffer.alloc(Number(bavail) * Number(bsize)));
}
function roomAgain(): void {
  if (!mounted) return chmodSync(appDir, 0o755);
  rmSync(FILLER(), { force: true });
}

const REASON = () => (mounted ? 'Not saved: the disk is full' : "Not saved: Pellory can't write to its data folder");

async function textOf(driver: WebDriver, selector: string): Promise<string | null> {
  return driver.executeScript<string | null>(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
}

async function waitForText(driver: WebDriver, selector: string, expected: (text: string | null) => boolean, what: string) {
  await driver.wait(async () => expected(await textOf(driver, selector)), 15_000, what);
}

async function rename(driver: WebDriver, name: string) {
  const field = await driver.wait(until.elementLocated(By.css('#account-name')), 10_000, 'the name field');
  await typeInto(driver, field, name);
  await driver.findElement(By.css('.account-save')).click();
}

it('says why a save was refused on every page, claims nothing, saves on "Try again", and waits for the last save when the window closes', async () => {
  seedStore(home, wrapper({ onboardingCompleted: true, displayName: 'Ada' }));
  const dialogs = dialogAnswers(home);
  app = await launch(home, dialogs.env);
  const driver = app.driver;
  await driver.get(`${ORIGIN}/account`);
  diskFull();

  await rename(driver, 'Grace');
  // The page says what happened where the change was made, and the banner says it above the page.
  await waitForText(driver, '.account-message', (t) => t === REASON(), 'the refusal on the account page');
  await waitForText(driver, '.save-failure-text', (t) => t?.startsWith(`${REASON()}.`) ?? false, 'the banner');
  expect(await textOf(driver, '.account-message.done')).toBeNull();
  // The store file still holds the name as it was; the window holds the new one.
  expect(readStore(home).data.settings.displayName).toBe('Ada');
  expect(await driver.executeScript('return window.__pellory.provider.settings.get().displayName')).toBe('Grace');

  // The banner is on every page.
  await driver.findElement(By.css('.sidebar .nav-item[title="Goals"]')).click();
  await driver.wait(until.elementLocated(By.css('.content[data-section="goals"]')), 10_000, 'the Goals page');
  await waitForText(driver, '.save-failure-text', (t) => t?.startsWith(REASON()) ?? false, 'the banner on the Goals page');

  // Room again: "Try again" stores the change, and the banner goes.
  roomAgain();
  await driver.findElement(By.css('.save-failure-retry')).click();
  await driver.wait(() => readStore(home).data.settings.displayName === 'Grace', 15_000, 'the name in the store file');
  await driver.wait(async () => (await driver.findElements(By.css('.save-failure'))).length === 0, 15_000, 'the banner to go');

  // A last change just before closing: the host waits for it to be stored, and asks nothing.
  await driver.executeScript(`window.__pellory.provider.settings.patch({ displayName: 'Grace H.' })`);
  await driver.close().catch(() => undefined);
  expect(await waitForExit(app.pid, 30_000)).toBe(true);
  expect(readStore(home).data.settings.displayName).toBe('Grace H.');
  expect(dialogs.asked()).toEqual([]);
});

it('asks before closing the window with changes the disk refused, and quits only when told to', async () => {
  seedStore(home, wrapper({ onboardingCompleted: true, displayName: 'Ada' }));
  const dialogs = dialogAnswers(home);
  app = await launch(home, dialogs.env);
  const driver = app.driver;
  diskFull();
  await driver.executeScript(`window.__pellory.provider.settings.patch({ displayName: 'Unsaved' })`);
  await waitForText(driver, '.save-failure-text', (t) => t?.startsWith(REASON()) ?? false, 'the banner');

  // "Keep Pellory open" keeps it open. (The page asks to close, as the window's close button
  // does: WebDriver forgets a window it was told to close, even one that stays.)
  dialogs.answer({ confirm: false });
  await driver.executeScript('window.close()');
  await driver.wait(async () => dialogs.asked().length === 1, 15_000, 'the close question');
  expect(dialogs.asked()[0]).toMatchObject({
    dialog: 'confirm',
    title: 'Quit without your latest changes?',
    kind: 'warning',
    okLabel: 'Quit anyway',
    cancelLabel: 'Keep Pellory open',
  });
  expect(String(dialogs.asked()[0]!.message)).toContain(REASON());
  expect(await waitForExit(app.pid, 3_000)).toBe(false);
  expect(await driver.executeScript('return window.__pellory.provider.settings.get().displayName')).toBe('Unsaved');

  // "Quit anyway" ends it, and the store file is as it was.
  dialogs.answer({ confirm: true });
  await driver.close().catch(() => undefined);
  expect(await waitForExit(app.pid, 15_000)).toBe(true);
  expect(dialogs.asked()).toHaveLength(2);
  expect(readStore(home).data.settings.displayName).toBe('Ada');
});
