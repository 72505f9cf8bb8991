// The document as bytes through the pages' own scheme (pellory-app://app/.store), in the real
// window: what the pages save there is, byte for byte, the text of the document, the same as
// store_save writes it, and it loads back; and nothing but the top frame's own requests is
// answered: no seal, a forged one, a navigation, an image, a frame or text that is not UTF-8
// changes nothing and is answered with an error.
import { createDecipheriv, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

import { afterEach, beforeEach, expect, it } from 'vitest';

import { command, launch, makeHome, type AppHome, type RunningApp } from './harness';
import { encryptStore, putStoreKey, readStore, wrapper } from './store-fixture';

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

function inPage<T>(body: string, ...args: unknown[]): Promise<T> {
  return app!.driver.executeAsyncScript<T>(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done('threw: ' + e));`,
    ...args,
  );
}

function decryptText(key: Buffer): string {
  const file = readFileSync(home.storeFile);
  const decipher = createDecipheriv('aes-256-gcm', key, file.subarray(0, 12));
  decipher.setAuthTag(file.subarray(file.length - 16));
  return Buffer.concat([decipher.update(file.subarray(12, file.length - 16)), decipher.final()]).toString('utf8');
}

// A store of a few thousand rows with text of every width (and a line separator, which JSON
// leaves as it is), under `key`.
function seed(key: Buffer): void {
  putStoreKey(home, key);
  const transactions = Array.from({ length: 3000 }, (_, i) => ({
    id: `0193c1a2-0000-7abc-8def-${i.toString(16).padStart(12, '0')}`,
    date: `2025-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
    merchant: ['Café Ünïcode', 'Grocer 🛒', 'Rent\u2028Line', 'Bäckerei ₿'][i % 4],
    amountUsd: (i % 97) + 0.25,
    category: 'necessary',
    btcPriceUsd: 60_000 + i,
  }));
  mkdirSync(dirname(home.storeFile), { recursive: true });
  writeFileSync(home.storeFile, encryptStore(key, wrapper({ onboardingCompleted: true, displayName: 'Zoë' }, { transactions })));
}

it('saves through the scheme the exact text of the document, as store_save writes it, and loads it back', async () => {
  const key = randomBytes(32);
  seed(key);
  app = await launch(home);
  // The start-up jobs' own change (the first notification pass) is made first, so that no save
  // of theirs lands between the one below and the reading of the file.
  await app.driver.wait(
    () => app!.driver.executeScript<boolean>('return window.__pellory?.provider.settings.get().notificationsInitializedAt != null'),
    20_000,
    'the first notification pass',
  );
  const changed = await inPage<string>(`
    const { provider } = window.__pellory;
    await window.__pellory.ready();
    const ops = provider.transactions;
    const list = ops.list();
    ops.update(list[1500].id, { merchant: 'Changed 💸', amountUsd: 1 });
    ops.remove(list[10].id);
    ops.create({ date: '2026-01-02', merchant: 'New 日本', amountUsd: 3, category: 'wasteful' });
    provider.settings.patch({ displayName: 'Zoë Ω' });
    provider.goals.create({ name: 'Stack', unit: 'btc', target: 1 });
    await provider.whenSaved();
    return JSON.stringify(provider.exportAll().data);`);
  // The file holds the document's own text: JSON.stringify of its wrapper, byte for byte.
  const saved = decryptText(key);
  const wrapperOf = JSON.parse(saved) as { exportedAt: string };
  expect(saved).toBe(JSON.stringify({ format: 'pellory-store', version: 5, exportedAt: wrapperOf.exportedAt, data: JSON.parse(changed) }));
  expect(readStore(home).data.transactions).toHaveLength(3000);

  // store_save through the bridge writes the same meaning.
  const viaBridge = JSON.stringify({ format: 'pellory-store', version: 5, exportedAt: wrapperOf.exportedAt, data: JSON.parse(changed) });
  expect(await command(app.driver, 'store_save', { json: viaBridge })).toEqual(['ok', null]);
  expect(JSON.parse(decryptText(key))).toEqual(JSON.parse(saved));

  // A reload loads the document back through the scheme; its next save is whole again.
  await app.driver.navigate().refresh();
  const reloaded = await inPage<string>(`
    await window.__pellory.ready();
    const { provider } = window.__pellory;
    const data = JSON.stringify(provider.exportAll().data);
    provider.settings.patch({ wastefulName: 'Oops' });
    await provider.whenSaved();
    return data;`);
  // The start-up jobs may have stamped the settings since; the page saved that as it left.
  const { settings: reloadedSettings, ...reloadedRest } = JSON.parse(reloaded) as Record<string, unknown>;
  const { settings: changedSettings, ...changedRest } = JSON.parse(changed) as Record<string, unknown>;
  expect(reloadedRest).toEqual(changedRest);
  expect(reloadedSettings).toMatchObject({ displayName: (changedSettings as { displayName: string }).displayName });
  expect(readStore(home).data.settings).toMatchObject({ displayName: 'Zoë Ω', wastefulName: 'Oops' });
  expect(readStore(home).data.transactions).toEqual(JSON.parse(changed).transactions);
});

it('answers only the top frame’s sealed requests; anything else changes nothing and gets an error', async () => {
  const key = randomBytes(32);
  seed(key);
  app = await launch(home);
  // Once the page's own start-up saves (the first notification pass) are stored.
  await app.driver.wait(() => app!.driver.executeScript<boolean>(`return performance.getEntriesByName('pellory:data-shown').length > 0`), 15_000);
  await inPage('await window.__pellory.provider.whenSaved();');
  const before = readFileSync(home.storeFile);
  const answers = await inPage<Record<string, unknown>>(`
    const answer = async (response) => [response.status, (await response.json()).error];
    const body = '{"parts":[[1,2]]}\\nhi';
    const out = {};
    out.plainGet = await answer(await fetch('/.store', { cache: 'no-store' }));
    out.plainPost = await answer(await fetch('/.store', { method: 'POST', body }));
    out.forgedSeal = await answer(await fetch('/.store', {
      method: 'POST', body, headers: { 'X-Pellory-Seal': '0'.repeat(32), 'X-Pellory-Session': 'x' },
    }));
    const notUtf8 = new Uint8Array([...new TextEncoder().encode('{"parts":[[1,3]]}\\n'), 0x61, 0xff, 0x62]);
    out.notUtf8 = await answer(await window.pelloryStore('POST', 'another-page', notUtf8));
    out.image = await new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve('loaded');
      image.onerror = () => resolve('error');
      image.src = '/.store';
    });
    out.cached = (await fetch('/.store')).headers.get('cache-control');
    return out;`);
  expect(answers).toEqual({
    plainGet: [403, "The store answers only the application's own page."],
    plainPost: [403, "The store answers only the application's own page."],
    forgedSeal: [403, "The store answers only the application's own page."],
    notUtf8: [400, expect.stringMatching(/^The document is not valid UTF-8 text, and was not saved/)],
    image: 'error',
    cached: 'no-store',
  });

  // A navigation or a frame to it goes nowhere: the application stays in the window.
  const stayed = await inPage<[boolean, string]>(`
    window.__stillHere = true;
    const frame = document.createElement('iframe');
    frame.src = '/.store';
    document.body.append(frame);
    window.location.href = '/.store';
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return [window.__stillHere === true, window.location.pathname];`);
  expect(stayed[0]).toBe(true);
  expect(stayed[1]).not.toBe('/.store');

  expect(readFileSync(home.storeFile).equals(before), 'the store file as it was').toBe(true);
  // The page's own saves still go through.
  await inPage(`window.__pellory.provider.settings.patch({ displayName: 'Still saving' }); await window.__pellory.provider.whenSaved();`);
  expect(readStore(home).data.settings.displayName).toBe('Still saving');
});
