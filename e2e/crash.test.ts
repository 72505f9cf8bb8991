// The store survives the host being killed at any moment. The page saves a 5 MB document over
// and over, through the bridge (store_save) or through the store endpoint of the pages' scheme;
// the host is killed (SIGKILL) at a random moment, or just as the temporary file is half
// written; afterwards the store file must decrypt to one whole document that was saved.
import { createDecipheriv, randomBytes } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';

import { afterEach, expect, it } from 'vitest';

import { launch, makeHome, type AppHome, type RunningApp } from './harness';
import { putStoreKey } from './store-fixture';

const ROUNDS = 20;
// Rounds run two at a time, each in its own application home (one key for all, in the keyring).
const LANES = 2;
const PAD = 5_000_000;

let homes: AppHome[] = [];
const running = new Set<RunningApp>();

afterEach(async () => {
  await Promise.all([...running].map((app) => app.quit()));
  running.clear();
  for (const home of homes) home.remove();
  homes = [];
});

// The n-th document of a round, made the same way in the page (see SAVE_LOOP).
const documentOf = (round: number, n: number) =>
  JSON.stringify({ round, n, pad: String.fromCharCode(97 + (n % 26)).repeat(PAD) });

const SAVE_LOOP = `
  const [round, pad, viaScheme] = arguments;
  window.__saved = 0;
  const session = 'crash-round-' + round;
  const encoder = new TextEncoder();
  // Through the endpoint: each save one new part holding the whole text.
  const save = async (n, json) => {
    if (!viaScheme) return window.webkit.messageHandlers.pellory.postMessage({ command: 'store_save', args: { json } });
    const text = encoder.encode(json);
    const head = encoder.encode(JSON.stringify({ parts: [[n + 1, text.length]] }) + '\\n');
    const body = new Uint8Array(head.length + text.length);
    body.set(head);
    body.set(text, head.length);
    const response = await window.pelloryStore('POST', session, body);
    if (!response.ok) throw new Error(await response.text());
  };
  (async () => {
    if (viaScheme) await window.pelloryStore('GET', session, null);
    for (let n = 0; ; n++) {
      await save(n, JSON.stringify({ round, n, pad: String.fromCharCode(97 + (n % 26)).repeat(pad) }));
      window.__saved = n + 1;
    }
  })();`;

function decrypt(file: Buffer, key: Buffer): string {
  const decipher = createDecipheriv('aes-256-gcm', key, file.subarray(0, 12));
  decipher.setAuthTag(file.subarray(file.length - 16));
  return Buffer.concat([decipher.update(file.subarray(12, file.length - 16)), decipher.final()]).toString('utf8');
}

const sizeOf = (path: string) => {
  try {
    return statSync(path).size;
  } catch {
    return -1;
  }
};

const FULL_FILE = 12 + Buffer.byteLength(documentOf(0, 0)) + 16;

// One round: start the application, let the page save in a loop, kill the host, and give back
// what the store file then holds and whether the temporary file was left half written.
async function round(number: number): Promise<{ text: string; midWrite: boolean; storeFile: string }> {
  const home = makeHome();
  homes.push(home);
  putStoreKey(home, key!);
  const temp = `${home.storeFile}.tmp`;
  const app = await launch(home);
  running.add(app);
  const driver = app.driver;
  // Rounds 2, 3, 6, 7… save through the endpoint (both ways of killing, for both ways of saving).
  await driver.executeScript(SAVE_LOOP, number, PAD, Math.floor(number / 2) % 2 === 1);
  await driver.wait(async () => (await driver.executeScript<number>('return window.__saved')) >= 1, 10_000, 'a first save');

  if (number % 2 === 0) {
    // Anywhere in the next few saves.
    await new Promise((r) => setTimeout(r, Math.random() * 250));
  } else {
    // While the temporary file is partly written (watched without yielding, so as not to miss it).
    const until = Date.now() + 5_000;
    for (;;) {
      const size = sizeOf(temp);
      if ((size > 0 && size < FULL_FILE) || Date.now() > until) break;
    }
  }
  process.kill(app.pid, 'SIGKILL');
  await app.quit();
  running.delete(app);
  const left = sizeOf(temp);
  const text = existsSync(home.storeFile) ? decrypt(readFileSync(home.storeFile), key!) : '';
  return { text, midWrite: left > 0 && left < FULL_FILE, storeFile: home.storeFile };
}

let key: Buffer | undefined;

it(`keeps one whole saved document through ${ROUNDS} kills at random moments`, async () => {
  key = randomBytes(32);
  let next = 0;
  let killedMidWrite = 0;
  const lane = async () => {
    while (next < ROUNDS) {
      const number = next++;
      const { text, midWrite } = await round(number);
      if (midWrite) killedMidWrite++;
      expect(text, `round ${number}: the store file`).not.toBe('');
      const { round: savedRound, n } = JSON.parse(text) as { round: number; n: number };
      expect(savedRound, `round ${number}`).toBe(number);
      expect(text === documentOf(number, n), `round ${number}: document ${n} whole`).toBe(true);
    }
  };
  await Promise.all(Array.from({ length: LANES }, lane));
  // Some of the kills did land while a temporary file was half written.
  expect(killedMidWrite, 'kills while a temporary file was half written').toBeGreaterThan(0);
}, 300_000);
