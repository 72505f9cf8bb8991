// Helpers of the accessibility tests: a document that fills every page, axe-core run in the real
// window, what a page cuts off, and the fonts the Debian package brings.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';

import type { WebDriver } from 'selenium-webdriver';

import { bigDocument } from '../bench/bigDocument';
import { MarketFakes, PATHS, shapes } from './fakes/market';
import { useServices, type AppHome } from './harness';
import { wrapper } from './store-fixture';

const ROOT = join(import.meta.dirname, '..');

// A small document that leaves no page empty: a year of transactions with buys, recurring
// charges, accounts and debts, goals, a manual wallet of 1.2 BTC (three achievements), balance
// snapshots, notifications, a bank link and a backup long overdue (the reminder shows).
export function fullDocument(now = new Date()): string {
  const doc = bigDocument(90, 20261216, now.getTime());
  const at = now.toISOString();
  const goal = (id: string, name: string, unit: string, target: number, saved: number, monthly: number, isPrimary: boolean) => ({
    id: `0193c1a2-aaaa-7abc-8def-00000000000${id}`,
    name,
    unit,
    type: 'custom',
    target,
    saved,
    monthly,
    isPrimary,
    createdAt: at,
    updatedAt: at,
  });
  const notification = (n: number, type: string, title: string, icon: string, deepLink: string, read: boolean) => ({
    id: `0193c1a2-bbbb-7abc-8def-00000000000${n}`,
    type,
    title,
    subtitle: 'Steady progress. Keep going.',
    icon,
    deepLink,
    read,
    dedupeKey: `a11y:${n}`,
    createdAt: new Date(now.getTime() - n * 3 * 86_400_000).toISOString(),
  });
  // The month the spending page opens on, filled: spending in every group, income, a buy.
  const recent = [
    ['Whole Foods', 'necessary', 'grocery', 84.2],
    ['Blue Bottle Coffee', 'wasteful', 'coffee', 6.5],
    ['Cinema', 'discretionary', 'games', 24],
    ['River', 'bitcoin', 'bitcoin', 250],
    ['Acme Payroll', 'income', 'salary', 3200],
    ['Shell', 'necessary', 'fuel', 61.9],
  ].map(([merchant, category, icon, amountUsd], i) => ({
    ...doc.transactions[0]!,
    id: `0193c1a2-dddd-7abc-8def-00000000000${i}`,
    date: new Date(now.getTime() - i * 86_400_000).toISOString().slice(0, 10),
    merchant: merchant as string,
    category: category as string,
    icon: icon as string,
    amountUsd: amountUsd as number,
    note: i === 0 ? 'Weekly shop' : null,
    btcPriceUsd: 95_000,
  }));
  return wrapper(
    {
      onboardingCompleted: true,
      displayName: 'Ada',
      notificationsInitializedAt: at,
      lastBackupAt: new Date(now.getTime() - 90 * 86_400_000).toISOString(),
    },
    {
      transactions: [...doc.transactions, ...recent],
      recurring: doc.recurring,
      accounts: doc.accounts.slice(0, 5),
      snapshots: doc.snapshots.slice(-3),
      goals: [goal('1', 'Stack 1 BTC', 'btc', 1, 0.4, 0.02, true), goal('2', 'Japan trip', 'usd', 5_000, 1_250, 250, false)],
      wallet: { mode: 'manual', xpub: null, balanceBtc: 1.2, lastScanAt: null, updatedAt: at },
      notifications: [
        notification(0, 'goal_milestone', 'Halfway to Japan trip', 'goal', 'goals', false),
        notification(1, 'btc_move', 'Bitcoin is up 12.4% this week', 'up', 'bitcoin', false),
        notification(4, 'bank_issue', 'First Bank needs you to sign in again', 'bank', 'banks', true),
      ],
      plaidItems: [
        {
          id: '0193c1a2-cccc-7abc-8def-000000000001',
          itemId: 'item-1',
          institutionId: 'ins_1',
          institutionName: 'First Bank',
          status: 'login_required',
          lastSyncedAt: at,
          createdAt: at,
          updatedAt: at,
        },
      ],
    },
  );
}

// The market services for `home`: the price at $97,000 and a year of daily history.
export async function startMarket(home: AppHome): Promise<MarketFakes> {
  const fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
  fakes.spot(97_000, 1.2);
  const now = Math.floor(Date.now() / 1000);
  const days: [number, number][] = Array.from({ length: 366 }, (_, i) => [now - (365 - i) * 86_400, 60_000 + i * 100]);
  fakes.answer('explorerCharts', PATHS.charts, shapes.charts(days));
  fakes.answer('explorer', PATHS.explorerHistory, shapes.explorerHistory(days.slice(-40)));
  return fakes;
}

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export interface Violation {
  rule: string;
  impact: string;
  target: string;
  message: string;
  // For colour contrast: the colours axe measured, as #rrggbb.
  fg?: string;
  bg?: string;
  // The first of the scopes given to axeScan that holds the element, if any.
  scope?: string;
}

// Runs axe-core over the window's document as it stands (injected by the test through WebDriver,
// as a script of the automation; the pages' own policy allows no script but their own).
export async function axeScan(driver: WebDriver, scopes: string[] = []): Promise<Violation[]> {
  await driver.executeScript(`if (!window.axe) { ${AXE_SOURCE}\n }`);
  const result = await driver.executeAsyncScript<Violation[] | string>(`
    const done = arguments[arguments.length - 1];
    axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.flatMap((v) => v.nodes.map((n) => {
        const check = [...n.any, ...n.all, ...n.none][0];
        return {
          rule: v.id, impact: v.impact, target: n.target.join(' '), message: check ? check.message : v.help,
          fg: check && check.data && check.data.fgColor, bg: check && check.data && check.data.bgColor,
          scope: arguments[0].find((s) => document.querySelector(n.target[0])?.closest(s)),
        };
      }))),
      (e) => done(String(e)));`, scopes);
  if (typeof result === 'string') throw new Error(`axe-core failed: ${result}`);
  return result;
}

// What the window cuts off: a page wider than the window, and elements that hide part of their
// text (clipped or ellipsed) rather than wrap or scroll it.
export async function cutOff(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>(`
    const found = [];
    const root = document.scrollingElement;
    if (root.scrollWidth > innerWidth + 1) found.push('the page is ' + root.scrollWidth + ' px wide');
    const main = document.querySelector('.main');
    if (main && main.scrollWidth > main.clientWidth + 1) found.push('the main column scrolls sideways (' + main.scrollWidth + ' px)');
    for (const element of document.querySelectorAll('body *')) {
      if (element.closest('.sr-only, svg, [aria-hidden="true"]') || !element.getClientRects().length) continue;
      const style = getComputedStyle(element);
      if (style.overflowX === 'visible' || style.overflowX === 'auto' || style.overflowX === 'scroll') continue;
      if (element.scrollWidth > element.clientWidth + 1 && (element.textContent || '').trim() !== '') {
        const name = element.tagName.toLowerCase() + (element.className && typeof element.className === 'string' ? '.' + element.className.trim().split(/\\s+/).join('.') : '');
        found.push(name + ' cuts off "' + element.textContent.trim().slice(0, 60) + '"');
      }
    }
    return found;`);
}

// The characters the window shows (its drawn text, not what assistive technology alone reads).
export async function shownCharacters(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>('return document.body.innerText');
}

// The characters of `text` that none of the fonts of the Debian package's Depends (the font
// packages desktop/debian/control names, as installed here) can draw.
export function undrawable(text: string, work: string): string[] {
  const control = readFileSync(join(ROOT, 'desktop/debian/control'), 'utf8');
  const packages = [...control.matchAll(/\b(fonts-[a-z0-9-]+)/g)].map((m) => m[1]!);
  const dir = join(work, 'fonts');
  mkdirSync(dir, { recursive: true });
  for (const pkg of new Set(packages)) {
    const files = execFileSync('dpkg', ['-L', pkg], { encoding: 'utf8' }).split('\n').filter((f) => /\.(ttf|otf|ttc)$/.test(f));
    for (const file of files) {
      try {
        symlinkSync(file, join(dir, basename(file)));
      } catch {
        // already linked
      }
    }
  }
  const config = join(work, 'fonts.conf');
  writeFileSync(
    config,
    `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig><dir>${dir}</dir><cachedir>${join(work, 'fc-cache')}</cachedir></fontconfig>`,
  );
  const env = { ...process.env, FONTCONFIG_FILE: config };
  const missing: string[] = [];
  for (const char of new Set(text)) {
    const code = char.codePointAt(0)!;
    if (code < 0x80 || /\s/.test(char)) continue;
    const fonts = execFileSync('fc-list', [`:charset=${code.toString(16)}`, 'family'], { encoding: 'utf8', env }).trim();
    if (!fonts) missing.push(`${char} (U+${code.toString(16).toUpperCase().padStart(4, '0')})`);
  }
  return missing;
}
