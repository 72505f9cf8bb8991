// Starts the real application under WebKitWebDriver and hands back a driver for its window.
// The run as a whole sits inside scripts/with-keyring under Xvfb. Each app home below is a
// desktop session of its own: its own XDG directories (so its own store file), and its own
// D-Bus session bus with its own unlocked gnome-keyring. Pellory is unique per session bus, so
// an instance left over from another test can never take in a new launch; only launches made
// for the same home meet the same instance, as they would on one desktop.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { By, Capabilities, Key, WebDriver, type WebElement } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';

export const BINARY = resolve(process.env.PELLORY_BINARY ?? join(import.meta.dirname, '../build/pellory'));
export const ORIGIN = 'pellory-app://app';

export interface AppHome {
  root: string;
  // The JSON file that points the outside services somewhere (see useServices).
  services: string;
  dataHome: string;
  configHome: string;
  cacheHome: string;
  storeFile: string;
  // The environment of this home's session: its bus, its XDG directories, its services file.
  env: Record<string, string>;
  // Ends the session (the bus and its keyring) and removes the home.
  remove(): void;
}

// Every outside service the application knows, and a loopback address where nothing listens:
// unless a test says otherwise, no request of the application leaves the machine.
const SERVICE_NAMES = [
  'marketData',
  'explorerTicker',
  'explorerCharts',
  'explorer',
  'explorerSecondary',
  'exchange',
  'bankLink',
  'release',
  'website',
];
const NOWHERE = 'http://127.0.0.1:9';

// Points the named services of the next launch at `bases` (the others stay nowhere).
export function useServices(home: AppHome, bases: Record<string, string>): void {
  const current = JSON.parse(readFileSync(home.services, 'utf8')) as Record<string, string>;
  writeFileSync(home.services, JSON.stringify({ ...current, ...bases }));
}

// Session buses still running, ended when the test process ends whatever happened.
const liveBuses = new Set<number>();
process.on('exit', () => {
  for (const pid of liveBuses) stopProcess(pid);
});

function stopProcess(pid: number): void {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    // already gone
  }
}

// A private D-Bus session bus with an unlocked gnome-keyring on it (the keyring ends with the bus).
function startSession(runtimeDir: string, dataHome: string): { address: string; pid: number } {
  const printed = execFileSync(
    'dbus-daemon',
    ['--session', '--fork', '--print-address=1', '--print-pid=1', `--address=unix:path=${join(runtimeDir, 'bus')}`],
    // (It says on standard error that it may not raise its file limit when run as root.)
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
  ).split('\n');
  const address = printed[0]!.trim();
  const pid = Number(printed[1]);
  liveBuses.add(pid);
  mkdirSync(join(dataHome, 'keyrings'), { recursive: true });
  // An empty password does not unlock a keyring, so the private one gets a fixed one.
  execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    input: 'pellory-private-session',
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: runtimeDir },
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  return { address, pid };
}

export function makeHome(): AppHome {
  const root = mkdtempSync(join(tmpdir(), 'pellory-e2e-'));
  const dataHome = join(root, 'data');
  const configHome = join(root, 'config');
  const cacheHome = join(root, 'cache');
  const runtimeDir = join(root, 'run');
  for (const dir of [dataHome, configHome, cacheHome]) mkdirSync(dir, { recursive: true });
  mkdirSync(runtimeDir, { mode: 0o700 });
  const services = join(root, 'services.json');
  writeFileSync(services, JSON.stringify(Object.fromEntries(SERVICE_NAMES.map((name) => [name, NOWHERE]))));
  const session = startSession(runtimeDir, dataHome);
  return {
    root,
    services,
    dataHome,
    configHome,
    cacheHome,
    storeFile: join(dataHome, 'app.pellorybtc.desktop', 'pellory-store.enc'),
    env: {
      DBUS_SESSION_BUS_ADDRESS: session.address,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: configHome,
      XDG_CACHE_HOME: cacheHome,
      XDG_RUNTIME_DIR: runtimeDir,
      PELLORY_SERVICES: services,
      // The web process's sandbox cannot reach a cache under /tmp; keep Mesa from trying.
      MESA_SHADER_CACHE_DISABLE: 'true',
    },
    remove() {
      stopProcess(session.pid);
      liveBuses.delete(session.pid);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? done(address.port) : fail(new Error('no port'))));
    });
  });
}

async function waitForDriver(url: string, driver: ChildProcess): Promise<void> {
  for (let i = 0; i < 100; i++) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// The application process started for `home` from `binary` (WebKitWebDriver starts it; we want
// to see it end).
export function findAppProcess(home: AppHome, binary = BINARY): number | undefined {
  const marker = `XDG_DATA_HOME=${home.dataHome}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(marker)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return undefined;
}

function isRunning(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The processes `pid` started (the web engine's own, for the application).
function childrenOf(pid: number): number[] {
  const children: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

// Whether `pid` is still at work (a process that has ended but is not yet reaped is not).
function isAtWork(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

export async function waitForExit(pid: number, ms: number): Promise<boolean> {
  for (let waited = 0; waited < ms; waited += 50) {
    if (!isRunning(pid)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return !isRunning(pid);
}

export interface RunningApp {
  driver: WebDriver;
  pid: number;
  // Where the process serves WebDriver's inspector (WEBKIT_INSPECTOR_SERVER, which
  // WebKitWebDriver gave it; a restarted process serves it there again).
  inspector: string;
  // Ends the session, which closes the window and ends the application.
  quit(): Promise<void>;
}

export interface LaunchOptions {
  // The program to start (default BINARY), for example a copy that an update may replace.
  binary?: string;
}

async function startDriver(env: Record<string, string>): Promise<{ url: string; server: ChildProcess }> {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const server = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    await waitForDriver(url, server);
  } catch (error) {
    server.kill();
    throw error;
  }
  return { url, server };
}

async function waitForPage(driver: WebDriver): Promise<void> {
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 10_000);
}

// `started`: the session started the application, and ending the session ends it. A session
// that attached to a running application leaves it running, so it is told to end.
function inspectorOf(pid: number): string {
  const environ = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
  return environ.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1] ?? '';
}

function runningApp(driver: WebDriver, pid: number, server: ChildProcess, started = true): RunningApp {
  return {
    driver,
    pid,
    inspector: inspectorOf(pid),
    async quit() {
      // The web engine's processes outlive the window for a moment while they write what they
      // keep on disk (local storage, say); the next start must not read it before that.
      const engine = childrenOf(pid);
      try {
        // A session whose application went away (it restarted, say) may never answer.
        await Promise.race([driver.quit(), new Promise((r) => setTimeout(r, 5_000))]);
      } catch {
        // Ending the session closes the window; the driver may then report "no such window".
      }
      if (!started) process.kill(pid, 'SIGTERM');
      // Closing the window ends the application; make sure it is gone before the next start.
      if (!(await waitForExit(pid, 10_000))) {
        process.kill(pid, 'SIGKILL');
        await waitForExit(pid, 2_000);
      }
      for (let waited = 0; waited < 10_000 && engine.some(isAtWork); waited += 50) await new Promise((r) => setTimeout(r, 50));
      for (const child of engine.filter(isAtWork)) process.kill(child, 'SIGKILL');
      server.kill();
    },
  };
}

export async function launch(
  home: AppHome,
  extraEnv: Record<string, string> = {},
  options: LaunchOptions = {},
): Promise<RunningApp> {
  const binary = options.binary ?? BINARY;
  const { url, server } = await startDriver({ ...home.env, ...extraEnv });
  try {
    const capabilities = new Capabilities({
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    });
    const driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await waitForPage(driver);
    const pid = findAppProcess(home, binary);
    if (pid === undefined) throw new Error('the application process was not found');
    return runningApp(driver, pid, server);
  } catch (error) {
    server.kill();
    throw error;
  }
}

// Drives `app` again after it restarted itself: a new WebKitWebDriver connects to the inspector
// the restarted process serves at the address it was given at the start, once it listens again.
export async function attach(home: AppHome, app: RunningApp): Promise<RunningApp> {
  const { inspector, pid } = app;
  if (!inspector) throw new Error('the application serves no inspector');
  const { url, server } = await startDriver(home.env);
  const capabilities = new Capabilities({ 'webkitgtk:browserOptions': { targetAddress: inspector } });
  let lastError: unknown;
  for (const deadline = Date.now() + 30_000; Date.now() < deadline; ) {
    try {
      const driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
      await waitForPage(driver);
      return runningApp(driver, pid, server, false);
    } catch (error) {
      lastError = error; // not listening yet
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  server.kill();
  throw lastError;
}

// Calls a host command from the page, as the pages do; resolves with ['ok', value] or ['error', text].
export async function command(driver: WebDriver, name: string, args: Record<string, unknown> = {}) {
  return driver.executeAsyncScript<[string, unknown]>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.pellory.postMessage({ command: arguments[0], args: arguments[1] })
       .then((v) => done(['ok', v]), (e) => done(['error', e instanceof Error ? e.message : String(e)]));`,
    name,
    args,
  );
}

// A secret of the application in `home`'s secret store, or null.
export function storedSecret(home: AppHome, account: string): string | null {
  try {
    const attributes = ['service', 'app.pellorybtc.desktop', 'account', account];
    const env = { ...process.env, ...home.env };
    return execFileSync('secret-tool', ['lookup', ...attributes], { encoding: 'utf8', env }) || null;
  } catch {
    return null;
  }
}

// The store key as `home`'s secret store holds it (Base64), or null.
export function storedKey(home: AppHome): string | null {
  return storedSecret(home, 'store-key');
}

// An application of this home's desktop session for links of `scheme` (mailto, https…): a
// script that records the last link it was given in the returned file, or `exec` instead when
// given (a program that cannot start, say). Registered as the scheme's default handler.
export function standInApplication(home: AppHome, scheme: string, exec: string | null = null): string {
  const record = join(home.root, `${scheme}-link.txt`);
  const handler = join(home.root, `record-${scheme}`);
  writeFileSync(handler, `#!/bin/sh\nprintf '%s' "$1" > '${record}'\n`);
  chmodSync(handler, 0o755);
  const apps = join(home.dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  const name = `pellory-test-${scheme}.desktop`;
  writeFileSync(
    join(apps, name),
    `[Desktop Entry]\nType=Application\nName=Test ${scheme}\nExec=${exec ?? handler} %u\nMimeType=x-scheme-handler/${scheme};\n`,
  );
  const list = join(home.configHome, 'mimeapps.list');
  const before = existsSync(list) ? readFileSync(list, 'utf8') : '[Default Applications]\n';
  writeFileSync(list, `${before}x-scheme-handler/${scheme}=${name}\n`);
  return record;
}

// The native dialogs of `home`'s application, answered by the test (the host's hook, honoured
// only under --automation): launch with `env`, then `answer` before each dialog, for example
// { save: '/tmp/b.pellory' }, { open: null } (cancelled) or { confirm: true }. `asked` lists what
// each answered dialog would have shown, its kind as `dialog`.
export function dialogAnswers(home: AppHome) {
  const file = join(home.root, 'dialogs.json');
  writeFileSync(file, '{}');
  return {
    env: { PELLORY_TEST_DIALOGS: file },
    answer(answers: Record<string, unknown>) {
      writeFileSync(file, JSON.stringify(answers));
    },
    asked(): Record<string, unknown>[] {
      try {
        return readFileSync(`${file}.asked`, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
      } catch {
        return [];
      }
    },
  };
}

// Keeps every text that the element `selector` comes to show from now on, in this page and in the
// pages it reloads into (the page's session storage outlives a reload), so that a test can wait
// for what lasts and then check a text that was shown only for a moment: a notice of a few
// seconds, "Saved" on a button, a message just before a reload. What shows already when it starts
// is not counted. Answers a function that reads the texts, in the order they showed.
export async function recordTexts(driver: WebDriver, selector: string): Promise<() => Promise<string[]>> {
  // A key of its own: an earlier recorder of the same element in this page keeps recording too.
  const key = `e2e.texts ${selector} ${randomUUID()}`;
  await driver.executeScript(
    `const [selector, key] = arguments;
     sessionStorage.setItem(key, '[]');
     const now = () => document.querySelector(selector)?.textContent ?? null;
     let last = now();
     new MutationObserver(() => {
       const text = now();
       if (text === last) return;
       last = text;
       if (text) sessionStorage.setItem(key, JSON.stringify([...JSON.parse(sessionStorage.getItem(key) ?? '[]'), text]));
     }).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });`,
    selector,
    key,
  );
  return async () => JSON.parse((await driver.executeScript<string | null>('return sessionStorage.getItem(arguments[0])', key)) ?? '[]');
}

// The text of the first element `selector` finds in the page, or null.
export function textOf(driver: WebDriver, selector: string): Promise<string | null> {
  return driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
}

// Clicks the first element `selector` finds (holding `withText`, when given), once there is one.
export async function clickOn(driver: WebDriver, selector: string, withText?: string): Promise<void> {
  const element = await driver.wait(async () => {
    for (const candidate of await driver.findElements(By.css(selector))) {
      if (!withText || (await candidate.getAttribute('textContent'))?.includes(withText)) return candidate;
    }
    return undefined;
  }, 10_000, `${selector} ${withText ?? ''}`);
  await element!.click();
}

// Puts `keys` in a field in place of its text, as a person does: all of it selected and deleted,
// then the keys typed, each step an input event the page follows; resolves once the field holds
// them. (WebDriver's clear() empties a field without an input event, so a page that keeps the
// field's text in its own state puts the old text back on its next render, and the keys then
// land after it.)
export async function typeInto(driver: WebDriver, field: WebElement, keys: string): Promise<void> {
  // (Three calls: a modifier is let go only at the end of a call.)
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(Key.BACK_SPACE);
  await field.sendKeys(keys);
  const holds = async () => (await field.getAttribute('value')) === keys;
  await driver.wait(holds, 10_000).catch(async () => {
    throw new Error(`the field does not hold ${JSON.stringify(keys)} but ${JSON.stringify(await field.getAttribute('value'))}`);
  });
}
