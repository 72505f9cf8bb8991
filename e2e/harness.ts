// Starts the real application under WebKitWebDriver and hands back a driver for its window.
// The run as a whole sits inside scripts/with-keyring under Xvfb; each app home below gets its
// own XDG directories, so every test has its own store file.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { Capabilities, WebDriver } from 'selenium-webdriver';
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
  remove(): void;
}

// Every outside service the application knows, and a loopback address where nothing listens:
// unless a test says otherwise, no request of the application leaves the machine.
const SERVICE_NAMES = ['marketData', 'explorerTicker', 'explorerCharts', 'explorer', 'explorerSecondary', 'exchange'];
const NOWHERE = 'http://127.0.0.1:9';

// Points the named services of the next launch at `bases` (the others stay nowhere).
export function useServices(home: AppHome, bases: Record<string, string>): void {
  const current = JSON.parse(readFileSync(home.services, 'utf8')) as Record<string, string>;
  writeFileSync(home.services, JSON.stringify({ ...current, ...bases }));
}

export function makeHome(): AppHome {
  const root = mkdtempSync(join(tmpdir(), 'pellory-e2e-'));
  const dataHome = join(root, 'data');
  const configHome = join(root, 'config');
  const cacheHome = join(root, 'cache');
  for (const dir of [dataHome, configHome, cacheHome]) mkdirSync(dir, { recursive: true });
  const services = join(root, 'services.json');
  writeFileSync(services, JSON.stringify(Object.fromEntries(SERVICE_NAMES.map((name) => [name, NOWHERE]))));
  return {
    root,
    services,
    dataHome,
    configHome,
    cacheHome,
    storeFile: join(dataHome, 'app.pellorybtc.desktop', 'pellory-store.enc'),
    remove: () => rmSync(root, { recursive: true, force: true }),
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

// The application process started for `home` (WebKitWebDriver starts it; we want to see it end).
function findAppProcess(home: AppHome): number | undefined {
  const marker = `XDG_DATA_HOME=${home.dataHome}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== BINARY) continue;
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

async function waitForExit(pid: number, ms: number): Promise<boolean> {
  for (let waited = 0; waited < ms; waited += 50) {
    if (!isRunning(pid)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return !isRunning(pid);
}

export interface RunningApp {
  driver: WebDriver;
  pid: number;
  // Ends the session, which closes the window and ends the application.
  quit(): Promise<void>;
}

export async function launch(home: AppHome, extraEnv: Record<string, string> = {}): Promise<RunningApp> {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const server = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      XDG_DATA_HOME: home.dataHome,
      XDG_CONFIG_HOME: home.configHome,
      XDG_CACHE_HOME: home.cacheHome,
      PELLORY_SERVICES: home.services,
      // The web process's sandbox cannot reach a cache under /tmp; keep Mesa from trying.
      MESA_SHADER_CACHE_DISABLE: 'true',
      ...extraEnv,
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    await waitForDriver(url, server);
    const capabilities = new Capabilities({
      'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation'] },
    });
    const driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 10_000);
    const pid = findAppProcess(home);
    if (pid === undefined) throw new Error('the application process was not found');
    return {
      driver,
      pid,
      async quit() {
        try {
          await driver.quit();
        } catch {
          // Ending the session closes the window; the driver may then report "no such window".
        }
        // Closing the window ends the application; make sure it is gone before the next start.
        if (!(await waitForExit(pid, 10_000))) {
          process.kill(pid, 'SIGKILL');
          await waitForExit(pid, 2_000);
        }
        server.kill();
      },
    };
  } catch (error) {
    server.kill();
    throw error;
  }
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

const KEY_ATTRIBUTES = ['service', 'app.pellorybtc.desktop', 'account', 'store-key'];

// The store key as the secret store holds it (Base64), or null.
export function storedKey(): string | null {
  try {
    return execFileSync('secret-tool', ['lookup', ...KEY_ATTRIBUTES], { encoding: 'utf8' }) || null;
  } catch {
    return null;
  }
}

export function clearStoredKey(): void {
  try {
    execFileSync('secret-tool', ['clear', ...KEY_ATTRIBUTES], { stdio: 'ignore' });
  } catch {
    // secret-tool fails when there was nothing to clear
  }
  if (storedKey() !== null) throw new Error('the store key could not be cleared');
}
