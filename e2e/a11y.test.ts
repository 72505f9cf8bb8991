// Every page and dialog in the real window, scanned with axe-core: by default nothing but the
// contrast of the theme's own colours where the product's look names them (listed below); with
// the desktop's high-contrast theme, large text (1.25×) and the smallest window, nothing at all,
// and nothing cut off. Every character the window shows is drawn by a font the package brings.
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { axeScan, cutOff, fullDocument, shownCharacters, startMarket, undrawable, type Violation } from './a11y';
import type { MarketFakes } from './fakes/market';
import { launch, makeHome, ORIGIN, type AppHome, type RunningApp } from './harness';
import { seedStore } from './store-fixture';

// The contrast the default look keeps: text in the theme's own colours where the product names
// them for that text. Each entry: the text colour, the surfaces it sits on, and why it stays.
const THEME_CONTRAST: { fg: string; bg: string[]; scope?: string; why: string }[] = [
  { fg: '#f7931a', bg: ['#ffffff', '#faf8f5', '#fef3e4', '#f2efea'], why: '`btc`: bitcoin figures and accent text' },
  { fg: '#b96c08', bg: ['#ffffff', '#faf8f5', '#fef3e4', '#f2efea'], why: '`btc-ink`: orange text on light backgrounds' },
  { fg: '#1f8a5b', bg: ['#ffffff', '#faf8f5', '#e8f3ec', '#f2efea'], why: '`pos`: income, gains' },
  { fg: '#c2453a', bg: ['#fbe9e6', '#f2efea'], why: '`neg`: the wasteful group, losses' },
  { fg: '#ffffff', bg: ['#1f8a5b', '#f7931a', '#c2453a'], why: 'white on `pos` ("Saved ✓"), `btc` and `neg` buttons' },
  { fg: '#9c968c', bg: ['#ffffff'], scope: '.passport', why: 'the passport’s light palette: its labels in “ink 3”' },
];
const SCOPES = ['.passport'];

const allowedByTheme = (v: Violation) =>
  v.rule === 'color-contrast' && THEME_CONTRAST.some((c) => c.fg === v.fg && c.bg.includes(v.bg ?? '') && (!c.scope || c.scope === v.scope));

interface Target {
  name: string;
  path: string;
  // What is on screen once the target has drawn.
  ready: string;
  open?: (driver: WebDriver) => Promise<void>;
  // A first-run page, outside the frame.
  firstRun?: boolean;
}

const click = async (driver: WebDriver, selector: string) => {
  const element = await driver.wait(async () => (await driver.findElements(By.css(selector)))[0], 10_000, selector);
  await element!.click();
};
const openDialog = (id: string) => async (driver: WebDriver) => {
  await driver.executeScript(`window.__pelloryOpenModal(arguments[0])`, id);
};

const SECTIONS: Target[] = [
  { name: 'overview', path: '/overview', ready: '.ov-networth' },
  { name: 'spending', path: '/spending', ready: '.spending-row' },
  { name: 'finances', path: '/finances', ready: '.nw-table' },
  { name: 'goals', path: '/goals', ready: '.goal-card' },
  { name: 'bitcoin', path: '/bitcoin', ready: '.chart-dot' },
  { name: 'profile', path: '/profile', ready: '.achievement-tiles' },
  { name: 'settings', path: '/settings', ready: '.set-update' },
  { name: 'account', path: '/account', ready: '#account-name' },
  { name: 'support', path: '/support', ready: '#support-subject' },
];

// The welcome page, and each step of the first run (resumed at it from the run kept in local
// storage), but the building moment, which moves on by itself.
const FIRST_RUN: Target[] = [
  { name: 'welcome', path: '/welcome', ready: '.welcome-title', firstRun: true },
  { name: 'welcome: restore', path: '/welcome', ready: '.restore-panel', firstRun: true, open: (d) => click(d, '.restore-open') },
  ...['intro', 'name', 'currency', 'denom', 'goal', 'notifs', 'wallet', 'accounts', 'reveal'].map((step) => ({
    name: `first run: ${step}`,
    path: '/welcome',
    ready: `.onboarding[data-step="${step}"]`,
    firstRun: true,
    open: async (driver: WebDriver) => {
      const index = ['intro', 'name', 'currency', 'denom', 'goal', 'notifs', 'building', 'wallet', 'accounts', 'reveal'].indexOf(step);
      await driver.executeScript(
        `localStorage.setItem('pellory.web.onboarding.v3', JSON.stringify({ name: 'Ada', goal: { type: 'btc', unit: 'btc', name: 'Stack 1 BTC', target: '1', monthly: '0.01' } }));
         localStorage.setItem('pellory.web.onboarding.v3.ts', String(Date.now()));
         localStorage.setItem('pellory.web.onboarding.v3.idx', String(arguments[0]));`,
        index,
      );
      await driver.get(`${ORIGIN}/onboarding`);
    },
  })),
];

const DIALOG = '[role="dialog"]';
const OVERLAYS: Target[] = [
  ...['wallet', 'addtxn', 'addgoal', 'plaid', 'csv', 'import', 'export-txns', 'export-networth'].map((id) => ({
    name: `dialog ${id}`,
    path: '/overview',
    ready: DIALOG,
    open: openDialog(id),
  })),
  { name: 'account menu', path: '/overview', ready: '.account-menu', open: (d) => click(d, '.avatar-button') },
  { name: 'notifications', path: '/overview', ready: '.notif-panel.shown .notif-row', open: (d) => click(d, '.header button[aria-label="Notifications"]') },
  { name: 'transaction detail', path: '/spending', ready: DIALOG, open: (d) => click(d, '.spending-row .spending-merchant') },
  { name: 'custom range', path: '/spending', ready: DIALOG, open: (d) => click(d, '.chips [role="radio"]:last-child') },
  {
    name: 'bulk edit',
    path: '/spending',
    ready: DIALOG,
    open: async (d) => {
      await (await d.findElement(By.css('.spending-search input'))).sendKeys('River');
      await click(d, '.spending-search .btn');
    },
  },
  // Once the card is drawn: its buttons are off until then, and come on with a transition.
  {
    name: 'breakdown share',
    path: '/spending',
    ready: '.share-card-actions .btn-primary:enabled',
    open: (d) => click(d, '.breakdown-head .btn'),
  },
  { name: 'recurring editor', path: '/spending', ready: DIALOG, open: (d) => click(d, '.recurring-row') },
  { name: 'stack picture', path: '/bitcoin', ready: DIALOG, open: (d) => click(d, '.price-card-side .btn') },
  { name: 'add accounts', path: '/finances', ready: DIALOG, open: (d) => click(d, '.nw-add-button') },
  { name: 'remove account', path: '/finances', ready: DIALOG, open: (d) => click(d, '.nw-remove') },
  {
    name: 'goal menu and delete',
    path: '/goals',
    ready: DIALOG,
    open: async (d) => {
      await click(d, '.goal-menu-button');
      await click(d, '.goal-menu-item.danger');
    },
  },
  { name: 'account: delete', path: '/account', ready: '.account-danger input', open: (d) => click(d, '.btn-danger') },
  { name: 'backup', path: '/settings', ready: DIALOG, open: (d) => click(d, '.set-backup') },
  { name: 'restore', path: '/settings', ready: DIALOG, open: (d) => click(d, '.set-restore') },
];

let fakes: MarketFakes;
let work: string;

beforeAll(() => {
  work = mkdtempSync(join(tmpdir(), 'pellory-a11y-'));
});
afterAll(() => rmSync(work, { recursive: true, force: true }));

let home: AppHome;
let app: RunningApp | undefined;

beforeEach(async () => {
  home = makeHome();
  fakes = await startMarket(home);
  seedStore(home, fullDocument());
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

// Shows each target in turn and hands it to `check`; answers the targets that did not show.
async function visit(driver: WebDriver, targets: Target[], check: (target: Target) => Promise<void>): Promise<string[]> {
  const failed: string[] = [];
  for (const target of targets) {
    try {
      await driver.get(`${ORIGIN}${target.path}`);
      const loaded = target.firstRun ? 'main' : '.header-title';
      await driver.wait(async () => (await driver.findElements(By.css(loaded))).length > 0, 10_000, 'the page');
      await target.open?.(driver);
      await driver.wait(async () => (await driver.findElements(By.css(target.ready))).length > 0, 10_000, target.ready);
    } catch (error) {
      failed.push(`${target.name}: ${error instanceof Error ? `${error.name} ${error.message}` : String(error)}`);
      continue;
    }
    // Transitions and other finite animations end first: their colours are on the way.
    await driver.wait(
      () => driver.executeScript<boolean>(`return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)`),
      10_000,
      `${target.name}: animations`,
    );
    await check(target);
  }
  return failed;
}

const report = (found: Record<string, Violation[]>) =>
  Object.entries(found)
    .filter(([, list]) => list.length > 0)
    .map(([name, list]) => `${name}:\n${list.map((v) => `  ${v.impact} ${v.rule} ${v.target}: ${v.message}`).join('\n')}`)
    .join('\n');

describe('accessibility of every page and dialog', () => {
  it('by default leaves only the theme’s own contrast, and every glyph has a font', async () => {
    app = await launch(home);
    const found: Record<string, Violation[]> = {};
    const kept = new Set<string>();
    let shown = '';
    const failed = await visit(app.driver, [...SECTIONS, ...OVERLAYS, ...FIRST_RUN], async (target) => {
      const violations = await axeScan(app!.driver, SCOPES);
      found[target.name] = violations.filter((v) => !allowedByTheme(v));
      for (const v of violations.filter(allowedByTheme)) kept.add(`${v.fg} on ${v.bg}`);
      shown += await shownCharacters(app!.driver);
    });
    expect({ failed, violations: report(found) }).toEqual({ failed: [], violations: '' });
    // What stays, for the record (the closing note lists it).
    console.log(`theme contrast kept: ${[...kept].sort().join(', ')}`);
    mkdirSync(work, { recursive: true });
    expect(undrawable(shown, work)).toEqual([]);
  }, 300_000);

  it('with high contrast, large text and the smallest window: no violation, nothing cut off', async () => {
    // GNOME's high-contrast switch selects GTK's HighContrast theme and its large text raises
    // GTK's font resolution; GTK_THEME and GDK_DPI_SCALE set the same for this session.
    app = await launch(home, { GTK_THEME: 'HighContrast', GDK_DPI_SCALE: '1.25' });
    const { driver } = app;
    expect(await driver.executeScript('return matchMedia("(prefers-contrast: more)").matches')).toBe(true);
    await driver.manage().window().setRect({ width: 900, height: 640 });
    await driver.wait(async () => (await driver.executeScript<number>('return innerWidth')) === 900, 5_000, 'the smallest window');
    // The text really is larger: the section title at 1.25 × its 22 px.
    const title = await driver.wait(until.elementLocated(By.css('.header-title')), 10_000, 'the overview');
    expect(await title.getCssValue('font-size')).toBe('27.5px');
    const found: Record<string, Violation[]> = {};
    const cut: Record<string, string[]> = {};
    const failed = await visit(driver, [...SECTIONS, ...OVERLAYS, ...FIRST_RUN], async (target) => {
      found[target.name] = await axeScan(driver);
      cut[target.name] = await cutOff(driver);
    });
    expect({ failed, violations: report(found) }).toEqual({ failed: [], violations: '' });
    expect(Object.fromEntries(Object.entries(cut).filter(([, list]) => list.length > 0))).toEqual({});
  }, 300_000);
});
