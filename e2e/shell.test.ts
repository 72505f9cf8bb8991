// The real application: its window, its pages, the bridge and the store, under WebKitWebDriver.
import { createDecipheriv } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { command, launch, makeHome, ORIGIN, storedKey, type AppHome, type RunningApp } from './harness';

let home: AppHome;
let app: RunningApp | undefined;

beforeEach(() => {
  home = makeHome();
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  home.remove();
});

function decryptStoreFile(path: string, base64Key: string): string {
  const bytes = readFileSync(path);
  const key = Buffer.from(base64Key, 'base64');
  expect(key.length).toBe(32);
  const decipher = createDecipheriv('aes-256-gcm', key, bytes.subarray(0, 12));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8');
}

describe('store through the bridge', () => {
  it('saves a document, and after a restart loads it back unchanged from a file of the stored layout', async () => {
    const doc = JSON.stringify({
      format: 'pellory-store',
      version: 5,
      exportedAt: '2026-12-15T10:00:00.000Z',
      data: { settings: { displayName: 'Zoë ₿ “quoted”' }, transactions: [{ id: 'a', note: 'line\nbreak' }] },
    });
    app = await launch(home);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', null]);
    expect(storedKey(home)).toBeNull(); // the first load creates no key
    expect(await command(app.driver, 'store_save', { json: doc })).toEqual(['ok', null]);
    await app.quit();

    const key = storedKey(home);
    expect(key).not.toBeNull();
    expect(readFileSync(home.storeFile).length).toBe(12 + Buffer.byteLength(doc) + 16);
    expect(decryptStoreFile(home.storeFile, key!.trim())).toBe(doc);

    app = await launch(home);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', doc]);
  });

  it('runs back-to-back saves in order, so the later text is what stays', async () => {
    app = await launch(home);
    const results = await app.driver.executeAsyncScript<unknown[]>(
      `const done = arguments[arguments.length - 1];
       const send = (json) => window.webkit.messageHandlers.pellory.postMessage({ command: 'store_save', args: { json } });
       Promise.all([send('{"n":1}'), send('{"n":2}')]).then(done, (e) => done(String(e)));`,
    );
    expect(results).toEqual([null, null]);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', '{"n":2}']);
  });

  it('refuses missing or mistyped arguments and writes nothing', async () => {
    app = await launch(home);
    expect(await command(app.driver, 'store_save', {})).toEqual(['error', 'store_save: missing argument `json`']);
    expect(await command(app.driver, 'store_save', { json: { not: 'text' } })).toEqual([
      'error',
      'store_save: argument `json` must be a string',
    ]);
    const backup = join(home.root, 'b.pellory');
    expect(await command(app.driver, 'backup_import', { path: backup })).toEqual([
      'error',
      'backup_import: missing argument `passphrase`',
    ]);
    expect(await command(app.driver, 'backup_export', { path: backup, passphrase: 'passphrase' })).toEqual([
      'error',
      'backup_export: missing argument `json`',
    ]);
    expect(existsSync(home.storeFile)).toBe(false);
    expect(existsSync(backup)).toBe(false);
    expect(storedKey(home)).toBeNull();
  });

  it('writes and reads a backup file through the bridge', async () => {
    app = await launch(home);
    const path = join(home.root, 'pellory-backup-20261215.pellory');
    expect(await command(app.driver, 'backup_export', { path, passphrase: 'long enough', json: '{"b":1}' })).toEqual([
      'ok',
      null,
    ]);
    expect(readFileSync(path).subarray(0, 6).toString()).toBe('PLRYBK');
    expect(await command(app.driver, 'backup_import', { path, passphrase: 'long enough' })).toEqual(['ok', '{"b":1}']);
    expect(await command(app.driver, 'backup_import', { path, passphrase: 'not the one' })).toEqual([
      'error',
      'Wrong passphrase (or the file is corrupted).',
    ]);
  });
});

describe('window and pages', () => {
  it('opens at 1280 × 820 and refuses to shrink below 900 × 640', async () => {
    app = await launch(home);
    const inner = () => app!.driver.executeScript<[number, number]>('return [innerWidth, innerHeight]');
    expect(await inner()).toEqual([1280, 820]);
    expect(await app.driver.getTitle()).toBe('Pellory');
    await app.driver.manage().window().setRect({ width: 400, height: 300 });
    await app.driver.sleep(200);
    expect(await inner()).toEqual([900, 640]);
  });

  it('serves the pages for a full load at a section path or an unknown path', async () => {
    app = await launch(home);
    for (const path of ['/settings', '/goals']) {
      await app.driver.get(`${ORIGIN}${path}`);
      await app.driver.wait(async () => (await app!.driver.findElements(By.css('.frame'))).length === 1, 10_000);
      expect(await app.driver.executeScript('return [location.pathname, document.title]'), path).toEqual([path, 'Pellory']);
    }
    // An unknown path is served the pages too, which then take the user to the start.
    await app.driver.get(`${ORIGIN}/no/such/page`);
    await app.driver.wait(async () => (await app!.driver.getCurrentUrl()) === `${ORIGIN}/welcome`, 10_000);
  });

  it('runs no inline script (the pages’ Content-Security-Policy)', async () => {
    app = await launch(home);
    const ran = await app.driver.executeAsyncScript<boolean>(
      `const done = arguments[arguments.length - 1];
       const s = document.createElement('script');
       s.textContent = 'window.__inlineRan = true';
       document.head.append(s);
       setTimeout(() => done(window.__inlineRan === true), 100);`,
    );
    expect(ran).toBe(false);
  });

  it('keeps local storage across restarts', async () => {
    app = await launch(home);
    await app.driver.executeScript('localStorage.setItem("pellory-e2e", "kept")');
    await app.quit();
    app = await launch(home);
    expect(await app.driver.executeScript('return localStorage.getItem("pellory-e2e")')).toBe('kept');
  });

  it('opens outside links in the default handler, never in the window', async () => {
    // A default handler for web links that only records what it was given.
    const record = join(home.root, 'opened.txt');
    const handler = join(home.root, 'record-url');
    writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
    chmodSync(handler, 0o755);
    const apps = join(home.dataHome, 'applications');
    mkdirSync(apps, { recursive: true });
    writeFileSync(
      join(apps, 'pellory-test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
    );
    writeFileSync(
      join(home.configHome, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=pellory-test-browser.desktop\nx-scheme-handler/http=pellory-test-browser.desktop\n',
    );

    app = await launch(home);
    // The links sit fixed above everything: the pages may still be drawing their first screen,
    // and a link that moved between aiming and clicking would be missed without an error.
    await app.driver.executeScript(`
      let top = 0;
      for (const [id, href, target] of [['plain', 'https://example.invalid/plain', ''], ['blank', 'https://example.invalid/blank', '_blank']]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.target = target; a.textContent = id;
        a.style.cssText = 'position:fixed;left:0;top:' + top + 'px;z-index:2147483647;padding:8px;background:#fff';
        top += 48;
        document.body.append(a);
      }`);
    await app.driver.findElement(By.id('plain')).click();
    await app.driver.findElement(By.id('blank')).click();
    await app.driver.wait(
      () => existsSync(record) && readFileSync(record, 'utf8').trim().split('\n').length === 2,
      30_000,
    );
    expect(readFileSync(record, 'utf8').trim().split('\n').sort()).toEqual([
      'https://example.invalid/blank',
      'https://example.invalid/plain',
    ]);
    expect(await app.driver.getCurrentUrl()).toMatch(/^pellory-app:\/\/app\//);
    expect((await app.driver.getAllWindowHandles()).length).toBe(1);
  });
});
