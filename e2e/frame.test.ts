// The frame in the real window: page paths, the store behind them, widths, navigation.
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

import { By, Key, until } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { launch, makeHome, ORIGIN, type AppHome, type RunningApp } from './harness';
import { putStoreKey, seedStore, wrapper } from './store-fixture';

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

const path = () => app!.driver.executeScript<string>('return location.pathname');
const waitForPath = (expected: string) => app!.driver.wait(async () => (await path()) === expected, 10_000, `path ${expected}`);
// The section's title once the frame has drawn it (a new page draws after its data loads).
async function headerTitle(): Promise<string> {
  const title = await app!.driver.wait(until.elementLocated(By.css('.header-title')), 10_000, 'the header');
  return title.getText();
}

describe('page paths', () => {
  it('a first run goes to /welcome and writes nothing', async () => {
    app = await launch(home);
    await waitForPath('/welcome');
    await app.driver.sleep(500);
    expect(() => readFileSync(home.storeFile)).toThrow();
  });

  it('an onboarded user lands on the overview; unknown paths lead there; a reload at /goals shows goals', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true, displayName: 'Ada' }));
    app = await launch(home);
    await waitForPath('/overview');
    expect(await headerTitle()).toMatch(/^Good (morning|afternoon|evening), Ada$/);

    await app.driver.get(`${ORIGIN}/nowhere`);
    await waitForPath('/overview');

    await app.driver.get(`${ORIGIN}/goals`);
    await waitForPath('/goals');
    expect(await headerTitle()).toBe('Goals');
    await app.driver.navigate().refresh();
    await waitForPath('/goals');
    expect(await headerTitle()).toBe('Goals');
  });
});

describe('layout and navigation', () => {
  it('keeps the rail at 1000 and 900 pixels, never the tab bar', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    await waitForPath('/overview');
    const layout = () =>
      app!.driver.executeScript<[number, boolean, boolean]>(`return [
        document.querySelector('.sidebar').getBoundingClientRect().width,
        getComputedStyle(document.querySelector('.nav-label')).display !== 'none',
        getComputedStyle(document.querySelector('.tab-bar')).display !== 'none']`);
    // [sidebar width, labels shown, tab bar shown]
    expect(await layout()).toEqual([250, true, false]);
    for (const width of [1000, 900]) {
      await app.driver.manage().window().setRect({ width, height: 700 });
      await app.driver.wait(async () => (await layout())[0] === 76, 5_000, `rail at ${width}`);
      expect(await layout(), `at ${width}`).toEqual([76, false, false]);
    }
  });

  it('cards wear their shadows as pictures: a shadow around the box, nothing inside it', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    await waitForPath('/overview');
    await app.driver.wait(until.elementLocated(By.css('.card')), 10_000, 'a card');
    await app.driver.manage().setTimeouts({ script: 10_000 });
    // The alpha of the card's picture at its middle (inside the box) and a few pixels below its
    // bottom edge's middle (the shadow), and the card's own box shadow.
    const [boxShadow, inside, below] = await app.driver.executeAsyncScript<[string, number, number]>(`
      const done = arguments[arguments.length - 1];
      const style = getComputedStyle(document.querySelector('.card'));
      const found = style.borderImageSource.match(/data:image[^")]+/);
      const source = found && found[0].startsWith('data:image/png') ? [null, found[0]] : null;
      if (!document.documentElement.classList.contains('image-shadows') || !source) return done([style.boxShadow, -1, -1]);
      const outset = parseFloat(style.borderImageOutset);
      const image = new Image();
      image.onload = () => {
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const g = canvas.getContext('2d');
        g.drawImage(image, 0, 0);
        const scale = window.devicePixelRatio || 1;
        const alpha = (x, y) => g.getImageData(Math.floor(x), Math.floor(y), 1, 1).data[3];
        const size = image.height;
        done([style.boxShadow, alpha(size / 2, size / 2), alpha(size / 2, size - (outset - 6) * scale)]);
      };
      image.src = source[1];`);
    expect(boxShadow).toBe('none');
    expect(inside).toBe(0);
    expect(below).toBeGreaterThan(0);
  });

  it('going to a section closes the notifications panel and scrolls to the top', async () => {
    // With the panel open the page behind it is dimmed: an entry leading to a section is the way
    // there.
    const entry = {
      id: '0193c1a2-0000-7abc-8def-000000000001',
      type: 'txn_sync',
      title: 'New transactions',
      subtitle: null,
      icon: 'sync',
      deepLink: 'spending',
      read: false,
      dedupeKey: 'e2e:1',
      createdAt: new Date().toISOString(),
    };
    seedStore(
      home,
      wrapper({ onboardingCompleted: true, notificationsInitializedAt: new Date().toISOString() }, { notifications: [entry] }),
    );
    app = await launch(home);
    await waitForPath('/overview');
    // Give the page something to scroll. WebKit delivers the scroll event of a scroll made by a
    // script only at its next rendering update, which a page at rest may not have for seconds
    // (a user's wheel always brings one); the event is sent here as that update would send it.
    await app.driver.executeScript(`
      const tall = document.createElement('div'); tall.style.height = '3000px';
      document.querySelector('.content').append(tall);
      const main = document.querySelector('.main');
      main.scrollTop = 800;
      main.dispatchEvent(new Event('scroll'));`);
    await app.driver.wait(async () => (await app!.driver.findElements(By.css('.header.scrolled'))).length === 1, 5_000);
    await app.driver.findElement(By.css('button[aria-label="Notifications"]')).click();
    expect(await app.driver.findElements(By.css('.notif-panel'))).toHaveLength(1);

    await app.driver.wait(until.elementLocated(By.css('.notif-panel.shown .notif-row')), 10_000);
    // In place once it has slid in.
    await app.driver.wait(
      () => app!.driver.executeScript<boolean>(`return Math.abs(document.querySelector('.notif-panel').getBoundingClientRect().right - document.documentElement.clientWidth) < 1`),
      10_000,
      'the panel in place',
    );
    await app.driver.findElement(By.css('.notif-row')).click();
    await waitForPath('/spending');
    expect(await app.driver.findElements(By.css('.notif-panel'))).toHaveLength(0);
    expect(await app.driver.executeScript('return document.querySelector(".main").scrollTop')).toBe(0);
    expect(await headerTitle()).toBe('Spending');

    await app.driver.navigate().back();
    await waitForPath('/overview');
  });
});

describe('a store that cannot be opened', () => {
  it('shows what went wrong, and the file is byte-for-byte unchanged after the window is used and closed', async () => {
    // A store file written under another key.
    putStoreKey(home, randomBytes(32));
    mkdirSync(dirname(home.storeFile), { recursive: true });
    const foreign = Buffer.concat([randomBytes(12), randomBytes(200)]);
    writeFileSync(home.storeFile, foreign);

    app = await launch(home);
    const message = await app.driver.wait(
      async () => (await app!.driver.findElements(By.css('.load-error-text')))[0],
      10_000,
    );
    expect(await message!.getText()).toBe('could not decrypt store (wrong keychain key?)');
    expect(await app.driver.findElement(By.css('.load-error')).getText()).toContain('this store file does not open with it');

    // Use the window: type, click, go elsewhere, try to change data through the data layer.
    await app.driver.findElement(By.css('body')).sendKeys('hello', Key.ESCAPE);
    await app.driver.findElement(By.css('.load-error h1')).click();
    await app.driver.executeScript(`window.__pellory.provider.settings.patch({ displayName: 'overwrite?' });
      document.dispatchEvent(new Event('visibilitychange'));
      window.dispatchEvent(new Event('pagehide'));`);
    await app.driver.get(`${ORIGIN}/settings`);
    await app.driver.sleep(700);
    await app.quit();
    app = undefined;

    expect(readFileSync(home.storeFile).equals(foreign)).toBe(true);
  });
});

describe('saving through the data layer', () => {
  it('a burst of changes reaches the store file in one save that carries them all', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    await waitForPath('/overview');
    const saves = await app.driver.executeAsyncScript<number>(`
      const done = arguments[arguments.length - 1];
      const { provider } = window.__pellory;
      // Each save the page sends the host is a save under way.
      let saves = 0;
      provider.onSaveStatus(() => {
        if (provider.saveStatus().saving) saves++;
      });
      for (let i = 1; i <= 10; i++) provider.settings.patch({ displayName: 'name ' + i });
      setTimeout(() => provider.whenSaved().then(() => done(saves)), 800);`);
    expect(saves).toBe(1);
    await app.quit();
    app = await launch(home);
    await waitForPath('/overview');
    expect(await headerTitle()).toMatch(/, name 10$/);
  });
});
