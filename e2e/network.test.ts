// Every request of a run through the proxy the user chose, against loopback proxies and fakes
// named as outside services are (market.localhost and so on): prices, the price history, a
// wallet scan, a bank sync and an update check reach the fakes only through the proxy, which is
// given the names to resolve itself. With the proxy gone, the pages say so and nothing goes
// direct, at once and after a reload.
import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { BankFake } from './fakes/bank';
import { EsploraFake } from './fakes/esplora';
import { MarketFakes, PATHS, shapes } from './fakes/market';
import { HttpProxy, Socks5Proxy } from './fakes/proxies';
import { ReleaseFake } from './fakes/release';
import type { FakeServer } from './fakes/server';
import { clickOn, launch, makeHome, ORIGIN, textOf, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

// The native segwit account key of the standard test phrase ("abandon … about").
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const STAMP = '2026-01-01T00:00:00.000Z';

let home: AppHome;
let app: RunningApp | undefined;
let market: MarketFakes;
let explorer: EsploraFake;
let bank: BankFake;
let release: ReleaseFake;
let proxy: Socks5Proxy | HttpProxy;

// A fake's address under a name of its own, which only the proxy resolves (to 127.0.0.1).
const named = (server: FakeServer, name: string, path = '') => `http://${name}.localhost:${new URL(server.url).port}${path}`;

beforeEach(async () => {
  home = makeHome();
  market = await MarketFakes.start();
  market.spot(97_000, 1.2);
  const now = Math.floor(Date.now() / 1000);
  const days: [number, number][] = Array.from({ length: 60 }, (_, i) => [now - (59 - i) * 86_400, 60_000 + i * 100]);
  market.answer('explorerCharts', PATHS.charts, shapes.charts(days));
  market.answer('explorer', PATHS.explorerHistory, shapes.explorerHistory(days.slice(-40)));
  explorer = await EsploraFake.start();
  bank = await BankFake.start();
  release = await ReleaseFake.start();
  const m = market.servers;
  useServices(home, {
    marketData: named(m.marketData, 'market'),
    explorerTicker: named(m.explorerTicker, 'ticker'),
    explorerCharts: named(m.explorerCharts, 'charts'),
    // The primary explorer's prices and history come from the market fakes; its address
    // lookups from the explorer fake, on the same name.
    explorer: named(m.explorer, 'explorer', '/api'),
    explorerSecondary: named(explorer.server, 'explorer2', '/api'),
    exchange: named(m.exchange, 'exchange'),
    bankLink: named(bank.server, 'bank'),
    release: named(release.server, 'release'),
  });
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await proxy?.stop().catch(() => undefined);
  await Promise.all([market.stop(), explorer.stop(), bank.stop(), release.stop()]);
  home.remove();
});

const servers = (): FakeServer[] => [...Object.values(market.servers), explorer.server, bank.server, release.server];
const seen = () => servers().flatMap((s) => s.log);

const text = (selector: string) => textOf(app!.driver, selector);
const click = (selector: string, withText?: string) => clickOn(app!.driver, selector, withText);

async function until(what: string, test: () => boolean | Promise<boolean>, ms = 20_000) {
  await app!.driver.wait(async () => await test(), ms, what);
}

// The wallet's primary explorer answers prices and history (market fakes); for its address
// lookups, the scan is pointed at the explorer fake by the user's own setting.
function seed(mode: 'socks5' | 'http') {
  seedStore(
    home,
    wrapper(
      { onboardingCompleted: true, connection: { mode, host: '127.0.0.1', port: proxy.port }, btcEndpoint: named(explorer.server, 'explorer2', '/api') },
      {
        wallet: { mode: 'xpub', xpub: ZPUB, balanceBtc: 0, lastScanAt: null, updatedAt: STAMP },
        plaidItems: [
          { id: '0190a000-0000-7000-8000-000000000001', itemId: 'item-1', institutionId: null, institutionName: 'Test Bank', status: 'active', lastSyncedAt: null, createdAt: STAMP, updatedAt: STAMP },
        ],
      },
    ),
  );
}

async function rescan() {
  await app!.driver.executeScript(`window.__pelloryOpenModal('wallet')`);
  await click('.wallet-dialog .btn-primary', 'Re-sync balance');
}

async function checkConnection(): Promise<string> {
  const before = await text('.set-connection-check .set-row-sub');
  await click('.set-connection-check button');
  let shown = '';
  await until('the check to end', async () => {
    shown = (await text('.set-connection-check .set-row-sub')) ?? '';
    return shown !== before && !shown.startsWith('One request');
  });
  return shown;
}

describe.each([
  ['a SOCKS5 proxy', 'socks5', () => Socks5Proxy.start()],
  ['an HTTP proxy', 'http', () => HttpProxy.start()],
] as const)('through %s', (_, mode, start) => {
  it('every request goes through the proxy by name; with the proxy gone, the error and nothing direct', async () => {
    proxy = await start();
    seed(mode);
    app = await launch(home);
    const driver = app.driver;

    // The price, the daily bank sync and the update check at launch; then the history on the
    // Bitcoin page.
    await until('the live price', async () => (await text('.live-price-value')) === '$97,000');
    await until('the bank sync', () => bank.callsOf('sync').length === 1);
    await until('the update check', () => release.server.requests('/releases/latest.json').length === 1);
    await driver.get(`${ORIGIN}/bitcoin`);
    await until('the history', async () => (await driver.findElements(By.css('.chart-svg'))).length === 1);
    // A wallet scan: 40 lookups of a zpub with no history.
    await rescan();
    await until('the scan', () => explorer.lookups().length === 40);

    const asked = new Set(proxy.asked.map((a) => `${a.host}:${a.port}`));
    const port = (s: FakeServer) => new URL(s.url).port;
    for (const expected of [
      `market.localhost:${port(market.servers.marketData)}`,
      `charts.localhost:${port(market.servers.explorerCharts)}`,
      `explorer.localhost:${port(market.servers.explorer)}`,
      `explorer2.localhost:${port(explorer.server)}`,
      `bank.localhost:${port(bank.server)}`,
      `release.localhost:${port(release.server)}`,
    ])
      expect(asked).toContain(expected);
    expect(proxy.asked.every((a) => a.kind === 'name')).toBe(true);
    expect(seen().length).toBeGreaterThan(0);
    expect(proxy.carried(seen().map((r) => r.remotePort))).toBe(true);

    // The proxy goes away: the pages say so, and nothing reaches a fake.
    await proxy.stop();
    for (const server of servers()) server.log.length = 0;
    const error = `Couldn't reach the proxy at ${proxy.address}.`;
    await driver.get(`${ORIGIN}/settings`);
    expect(await checkConnection()).toMatch(new RegExp(`^Failed after \\d+\\.\\d s: ${error.replace(/\./g, '\\.')}$`));
    await click('.set-update');
    await until('the update check to fail', async () => (await text('.set-update .set-row-sub')) === 'Check failed — try again later');
    await rescan();
    await until('the scan to fail', async () => (await text('.wallet-dialog .notice-error')) === error, 30_000);
    // A new page load gives the setting again before anything goes.
    await driver.navigate().refresh();
    await until('the settings page', async () => (await driver.findElements(By.css('.set-connection-check button'))).length === 1);
    expect(await checkConnection()).toContain(error);
    // The group fits the smallest window, the proxy's fields shown.
    await driver.manage().window().setRect({ width: 900, height: 640 });
    const misfits = await driver.executeScript<string[]>(`
      const card = document.querySelector('[aria-label="NETWORK"] .set-card').getBoundingClientRect();
      return [...document.querySelectorAll('[aria-label="NETWORK"] .set-card *')]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return r.width > 0 && (r.right > card.right + 0.5 || r.left < card.left - 0.5 || el.scrollWidth > el.clientWidth + 1);
        })
        .map((el) => el.className || el.tagName);`);
    expect(misfits).toEqual([]);
    expect(seen()).toEqual([]);
  });
});
