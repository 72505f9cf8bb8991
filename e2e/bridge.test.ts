// What the pages can send over the bridge, and what the host does with it, in the real window:
// text the host cannot keep exactly, messages that cannot be read, frames other than the top
// one, the order of commands around a backup, putting the store back after a restore, and
// in-memory files of the pages.
import { execFileSync } from 'node:child_process';
import { createDecipheriv, randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { command, launch, makeHome, ORIGIN, type AppHome, type RunningApp } from './harness';
import { putStoreKey } from './store-fixture';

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

// Runs `body` in the page as an async function of `args` and hands back what it returns.
function inPage<T>(body: string, ...args: unknown[]): Promise<T> {
  return app!.driver.executeAsyncScript<T>(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done('threw: ' + e));`,
    ...args,
  );
}

// A host service call from the page: ['ok', value] or ['error', text].
function service(message: Record<string, unknown>) {
  return inPage<[string, unknown]>(
    `return window.webkit.messageHandlers.pelloryHost.postMessage(args[0])
       .then((v) => ['ok', v], (e) => ['error', e instanceof Error ? e.message : String(e)]);`,
    message,
  );
}

function decrypt(file: Buffer, key: Buffer): Buffer {
  const decipher = createDecipheriv('aes-256-gcm', key, file.subarray(0, 12));
  decipher.setAuthTag(file.subarray(file.length - 16));
  return Buffer.concat([decipher.update(file.subarray(12, file.length - 16)), decipher.final()]);
}

describe('text through the bridge', () => {
  it('refuses text with an unpaired surrogate, and leaves the store and the backup folder as they were', async () => {
    app = await launch(home);
    expect(await command(app.driver, 'store_save', { json: 'kept' })).toEqual(['ok', null]);
    const before = readFileSync(home.storeFile);
    const backup = join(home.root, 'b.pellory');
    // Made in the page: the WebDriver wire cannot carry an unpaired surrogate.
    const answers = await inPage<string[]>(
      `const post = (message) => window.webkit.messageHandlers.pellory.postMessage(message).then(() => 'ok', (e) => e.message);
       const out = [];
       for (const json of ['ab\\uD800cd', '\\uDC00', 'emoji cut in half \\uD83D', '\\uDE00 the other half'])
         out.push(await post({ command: 'store_save', args: { json } }));
       out.push(await post({ command: 'backup_export', args: { path: args[0], passphrase: 'long enough', json: 'x\\uD800' } }));
       out.push(await post({ command: 'backup_export', args: { path: args[0], passphrase: 'long \\uDFFF enough', json: 'x' } }));
       return out;`,
      backup,
    );
    const refused = (command: string, arg: string) =>
      `${command}: argument \`${arg}\` holds an unpaired surrogate, which no text file can hold; nothing was written`;
    expect(answers).toEqual([
      ...Array(4).fill(refused('store_save', 'json')),
      refused('backup_export', 'json'),
      refused('backup_export', 'passphrase'),
    ]);
    expect(readFileSync(home.storeFile)).toEqual(before);
    expect(existsSync(backup)).toBe(false);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', 'kept']);
  });

  // Random text of every kind of character: NUL, the largest code points, the ends of each
  // UTF-8 length, and now and then an unpaired surrogate. Whatever store_save accepts, store_load
  // gives back identically; what it refuses is exactly the text that is not well-formed.
  it('gives back exactly what it accepted, for random text of every kind', async () => {
    const key = randomBytes(32);
    putStoreKey(home, key);
    app = await launch(home);
    const seed = Date.now() % 2 ** 31;
    const result = await inPage<{ problems: string[]; accepted: number; refused: number; last: string }>(
      `let state = args[0];
       const random = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 2 ** 32;
       const pick = (n) => Math.floor(random() * n);
       const edges = [0x0, 0x1, 0x7f, 0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xfffd, 0xfffe, 0xffff, 0x10000, 0x10fffe, 0x10ffff];
       const codePoint = () => {
         switch (pick(6)) {
           case 0: return edges[pick(edges.length)];
           case 1: return pick(0x80);
           case 2: return 0x80 + pick(0x800 - 0x80);
           case 3: { const c = 0x800 + pick(0x10000 - 0x800 - 0x800); return c < 0xd800 ? c : c + 0x800; }
           default: return 0x10000 + pick(0x110000 - 0x10000);
         }
       };
       const text = () => {
         const length = pick(5) === 0 ? pick(2000) : pick(40);
         let s = '';
         for (let i = 0; i < length; i++) s += String.fromCodePoint(codePoint());
         if (pick(10) === 0) {
           const at = pick(s.length + 1);
           s = s.slice(0, at) + String.fromCharCode(0xd800 + pick(0x800)) + s.slice(at);
         }
         return s;
       };
       const post = (message) => window.webkit.messageHandlers.pellory.postMessage(message);
       const show = (s) => Array.from(s, (c) => c.codePointAt(0).toString(16)).join(' ').slice(0, 300);
       const problems = [];
       let accepted = 0, refused = 0, last = '';
       for (let i = 0; i < 300; i++) {
         const s = text();
         let saved = true;
         try { await post({ command: 'store_save', args: { json: s } }); } catch { saved = false; }
         if (!saved) {
           refused++;
           if (s.isWellFormed()) problems.push('refused well-formed text: ' + show(s));
           continue;
         }
         accepted++;
         last = s;
         if (!s.isWellFormed()) problems.push('accepted text with an unpaired surrogate: ' + show(s));
         const loaded = await post({ command: 'store_load', args: {} }).catch((e) => 'store_load failed: ' + e.message);
         if (loaded !== s) problems.push('loaded back differently: ' + show(s) + ' → ' + show(String(loaded)));
       }
       return { problems, accepted, refused, last };`,
      seed,
    );
    expect(result.problems, `seed ${seed}`).toEqual([]);
    expect(result.accepted).toBeGreaterThan(200);
    expect(result.refused).toBeGreaterThan(0);
    // The file holds the last accepted text as UTF-8, byte for byte.
    expect(decrypt(readFileSync(home.storeFile), key)).toEqual(Buffer.from(result.last, 'utf8'));
  });
});

describe('messages that cannot be read', () => {
  it('answers every message to either handler, whatever it holds, and carries on', async () => {
    app = await launch(home);
    const outcomes = await inPage<string[]>(
      `const messages = [
         () => function () {},
         () => ({ get command() { throw new Error('boom'); }, args: {} }),
         () => ({ command: 'store_save', args: { get json() { throw new Error('boom'); } } }),
         () => ({ command: 'store_save', args: { json: () => 'text' } }),
         () => Symbol('s'),
         () => ({ command: 'store_save', args: { json: 10n } }),
         () => { const o = { command: 'store_load', args: {} }; o.self = o; return o; },
         () => ({ command: 'store_save', args: { json: new Date() } }),
         () => 'store_load',
         () => new Proxy({}, { ownKeys() { throw new Error('no'); } }),
       ];
       const settle = (promise) => Promise.race([
         promise.then(() => 'resolved', (e) => 'rejected: ' + e.message),
         new Promise((r) => setTimeout(() => r('never settled'), 5000)),
       ]);
       const out = [];
       for (const handler of ['pellory', 'pelloryHost'])
         for (const make of messages) {
           const message = make();
           const host = handler === 'pelloryHost' && message && typeof message === 'object' ? Object.assign(message, { service: 'version' }) : message;
           out.push(await settle(window.webkit.messageHandlers[handler].postMessage(host)));
         }
       return out;`,
    );
    expect(outcomes).toHaveLength(20);
    for (const [i, outcome] of outcomes.entries()) expect(outcome, `message ${i}`).toMatch(/^rejected: /);
    expect(outcomes.slice(0, 3)).toEqual([
      'rejected: the message cannot be sent: it holds a function',
      'rejected: the message cannot be sent: reading it threw an error',
      'rejected: the message cannot be sent: reading it threw an error',
    ]);
    expect(outcomes[8]).toBe('rejected: a command must be an object');
    expect(await command(app.driver, 'store_save', { json: 'still answering' })).toEqual(['ok', null]);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', 'still answering']);
  });

  it('answers only the top frame: a sandboxed frame is refused', async () => {
    app = await launch(home);
    const driver = app.driver;
    await driver.executeScript(`
      const frame = document.createElement('iframe');
      frame.id = 'sandboxed';
      frame.setAttribute('sandbox', 'allow-scripts');
      document.body.append(frame);`);
    await driver.switchTo().frame(await driver.findElement(By.id('sandboxed')));
    expect(await driver.executeScript('return window.origin')).toBe('null');
    const fromFrame = await inPage<string[]>(
      `const h = window.webkit.messageHandlers;
       const settle = (promise) => Promise.race([
         promise.then((v) => 'answered ' + JSON.stringify(v), (e) => 'rejected: ' + e.message),
         new Promise((r) => setTimeout(() => r('never settled'), 5000)),
       ]);
       return [
         await settle(h.pellory.postMessage({ command: 'store_save', args: { json: 'from the frame' } })),
         await settle(h.pellory.postMessage({ command: 'store_load', args: {} })),
         await settle(h.pelloryHost.postMessage({ service: 'version' })),
       ];`,
    );
    expect(fromFrame).toEqual([
      "rejected: commands are only answered for the application's pages",
      "rejected: commands are only answered for the application's pages",
      "rejected: host services are only answered for the application's pages",
    ]);
    await driver.switchTo().defaultContent();
    expect(existsSync(home.storeFile)).toBe(false);
    expect(await command(driver, 'store_load')).toEqual(['ok', null]);
    expect((await service({ service: 'version' }))[0]).toBe('ok');
  });
});

describe('backups and the order of commands', () => {
  it('derives the backup key off the main thread, yet runs and answers commands in the order they came', async () => {
    app = await launch(home);
    const path = join(home.root, 'order.pellory');
    const order = await inPage<string[]>(
      `const settled = [];
       const note = (name, promise) => promise.then((v) => settled.push(name + ' ' + JSON.stringify(v)), (e) => settled.push(name + ' failed: ' + e.message));
       const h = window.webkit.messageHandlers;
       await Promise.all([
         note('export', h.pellory.postMessage({ command: 'backup_export', args: { path: args[0], passphrase: 'long enough', json: '{"in":"backup"}' } })),
         note('version', h.pelloryHost.postMessage({ service: 'version' })),
         note('save', h.pellory.postMessage({ command: 'store_save', args: { json: 'after the export' } })),
         note('import', h.pellory.postMessage({ command: 'backup_import', args: { path: args[0], passphrase: 'long enough' } })),
         note('refused', h.pellory.postMessage({ command: 'store_save', args: {} })),
         note('load', h.pellory.postMessage({ command: 'store_load', args: {} })),
       ]);
       return settled;`,
      path,
    );
    // The window answered a host service while the export was deriving its key.
    expect(order).toEqual([
      'version "0.8.0"',
      'export null',
      'save null',
      'import "{\\"in\\":\\"backup\\"}"',
      'refused failed: store_save: missing argument `json`',
      'load "after the export"',
    ]);
    // The save ran after the export had finished.
    expect(readFileSync(path).subarray(0, 6).toString()).toBe('PLRYBK');
  });

  it('answers at once for a backup that is a FIFO, a device or a directory, without reading it', async () => {
    app = await launch(home);
    const fifo = join(home.root, 'fifo.pellory');
    execFileSync('mkfifo', [fifo]);
    for (const path of [fifo, '/dev/zero', home.root]) {
      expect(await command(app.driver, 'backup_import', { path, passphrase: 'long enough' }), path).toEqual([
        'error',
        'Not a Pellory backup file.',
      ]);
    }
    // The window is still answering.
    expect(await command(app.driver, 'store_load')).toEqual(['ok', null]);
  });

  it('puts back the exact store a restore replaced, and says so when there is nothing to undo', async () => {
    app = await launch(home);
    const aside = `${home.storeFile}.before-restore`;
    expect(await service({ service: 'restore', action: 'undo' })).toEqual(['error', 'There is no restore to undo.']);
    // On a machine with no store yet there is nothing to keep.
    expect(await service({ service: 'restore', action: 'set-aside' })).toEqual(['ok', false]);

    expect(await command(app.driver, 'store_save', { json: '{"document":"before the restore"}' })).toEqual(['ok', null]);
    const before = readFileSync(home.storeFile);
    // A restore: the store is set aside, then the restored document is saved over it.
    expect(await service({ service: 'restore', action: 'status' })).toEqual(['ok', false]);
    expect(await service({ service: 'restore', action: 'set-aside' })).toEqual(['ok', true]);
    expect(await service({ service: 'restore', action: 'status' })).toEqual(['ok', true]);
    expect(readFileSync(aside)).toEqual(before);
    expect(await command(app.driver, 'store_save', { json: '{"document":"restored"}' })).toEqual(['ok', null]);
    expect(readFileSync(home.storeFile)).not.toEqual(before);

    expect(await service({ service: 'restore', action: 'undo' })).toEqual(['ok', null]);
    expect(readFileSync(home.storeFile)).toEqual(before);
    expect(existsSync(aside)).toBe(false);
    expect(await service({ service: 'restore', action: 'status' })).toEqual(['ok', false]);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', '{"document":"before the restore"}']);
    expect(await service({ service: 'restore', action: 'undo' })).toEqual(['error', 'There is no restore to undo.']);
    expect(await service({ service: 'restore', action: 'redo' })).toEqual([
      'error',
      "restore: field `action` must be 'set-aside', 'undo' or 'status'",
    ]);
  });
});

describe('files of the pages', () => {
  it('saves an in-memory file the page navigates to, and keeps the application in the window', async () => {
    writeFileSync(join(home.configHome, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    app = await launch(home, { HOME: home.root });
    const driver = app.driver;
    await driver.executeScript(`
      const page = new Blob(['<title>Not Pellory</title><h1>Enter your passphrase</h1>'], { type: 'text/html' });
      location.href = URL.createObjectURL(page);`);
    const folder = join(home.root, 'Downloads');
    await driver.wait(() => existsSync(folder) && readdirSync(folder).length === 1, 10_000, 'the download');
    const [saved] = readdirSync(folder);
    expect(readFileSync(join(folder, saved!), 'utf8')).toBe('<title>Not Pellory</title><h1>Enter your passphrase</h1>');
    expect(await driver.getCurrentUrl()).toMatch(new RegExp(`^${ORIGIN}/`));
    expect(await driver.getTitle()).toBe('Pellory');
  });
});
