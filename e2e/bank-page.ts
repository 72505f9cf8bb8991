// What the bank end-to-end tests do in the window and around it: read texts, click (a button
// found by its text, looked for afresh when the page draws it again), read the stored records,
// and install the desktop entry that makes gio hand pellory: links to the running window.
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';

import { By, type WebDriver } from 'selenium-webdriver';

import { BINARY, type AppHome } from './harness';

const ROOT = join(import.meta.dirname, '..');

export function bankPage(driver: WebDriver) {
  return {
    text: (selector: string) =>
      driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector),
    texts: (selector: string) =>
      driver.executeScript<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector),
    async click(selector: string, withText?: string) {
      const element = await driver.wait(async () => {
        for (const candidate of await driver.findElements(By.css(selector))) {
          const label = await candidate.getAttribute('textContent').catch(() => null);
          if (label !== null && (!withText || label.includes(withText))) return candidate;
        }
        return undefined;
      }, 10_000, `${selector} ${withText ?? ''}`);
      await element!.click();
    },
    // The stored records as the pages' store provider holds them.
    storedList: <T>(collection: string) => driver.executeScript<T[]>(`return window.__pellory.provider[arguments[0]].list()`, collection),
  };
}

// Installs the application under a prefix in `home` and registers it for pellory: links; answers
// the environment in which gio finds it.
export function installDesktopEntry(home: AppHome): Record<string, string> {
  const prefix = join(home.root, 'prefix');
  const env = { ...process.env, ...home.env, XDG_DATA_DIRS: `${prefix}/share:/usr/local/share:/usr/share` } as Record<string, string>;
  for (const [command, args] of [
    ['cmake', ['--install', dirname(BINARY), '--prefix', prefix]],
    [join(ROOT, 'scripts/desktop-integration'), ['register', prefix]],
  ] as const) {
    const run = spawnSync(command, args, { encoding: 'utf8', env });
    if (run.status !== 0) throw new Error(run.stderr);
  }
  return env;
}
