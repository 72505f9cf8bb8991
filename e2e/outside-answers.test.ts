// Market services that answer badly, in the real window: figures beyond anything a price can be
// are taken as missing and never shown, a history with an infinite value draws, and a first
// source that is huge, slow or redirects in a loop gives way to the next source.
import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes, PATHS, shapes, type MarketService } from './fakes/market';
import type { Answer } from './fakes/server';
import { launch, makeHome, ORIGIN, textOf, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;

beforeEach(async () => {
  home = makeHome();
  fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

const text = (selector: string) => textOf(app!.driver, selector);

// What no page may show: an infinity, a NaN, or a figure in exponent form.
const NOT_A_FIGURE = /∞|NaN|Infinity|\de[+-]?\d/;

// A buy a month ago, so that the Bitcoin page has a cost basis, a dot and a buy list to show.
const bought = new Date(Date.now() - 30 * 86_400_000).toISOString().slice(0, 10);
const BUY = {
  id: '019000000000700080000000000000b1',
  date: bought,
  merchant: 'River',
  amountUsd: 250,
  category: 'bitcoin',
  icon: 'other',
  note: null,
  source: 'manual',
  recurringId: null,
  btcPriceUsd: 95_000,
  createdAt: `${bought}T12:00:00.000Z`,
  updatedAt: `${bought}T12:00:00.000Z`,
};

// A history of 60 days around one hostile point, in the older source's own JSON text.
function historyWith(hostile: string): Answer {
  const now = Math.floor(Date.now() / 1000);
  const days = Array.from({ length: 60 }, (_, i) => `{"x": ${now - (59 - i) * 86_400}, "y": ${60_000 + i * 100}}`);
  days.splice(30, 0, hostile);
  return { body: `{"status": "ok", "values": [${days.join(', ')}]}` };
}

describe('figures no price can be', () => {
  it('are taken as missing: the next source’s price shows, the history draws, and nothing reads ∞, NaN or an exponent', async () => {
    fakes.answer('marketData', PATHS.simplePrice, { body: '{"bitcoin": {"usd": 1e308, "eur": 1e-300, "usd_24h_change": 1e999}}' });
    fakes.answer('explorerTicker', PATHS.ticker, shapes.ticker({ USD: 1e-300, EUR: 1e-300 }));
    fakes.answer('explorer', PATHS.explorerPrices, { json: { USD: '1e309', EUR: 'Infinity' } });
    fakes.answer('exchange', PATHS.spot, shapes.spot(97_000));
    fakes.answer('explorerCharts', PATHS.charts, historyWith('{"x": 1700000000, "y": 1e999}'));
    fakes.answer('explorer', PATHS.explorerHistory, { body: '{"prices": [{"time": 1700000000, "USD": "1e309"}]}' });
    seedStore(
      home,
      wrapper({ onboardingCompleted: true }, { transactions: [BUY] }),
    );
    app = await launch(home);
    const driver = app.driver;
    await driver.wait(async () => (await text('.live-price-value')) === '$97,000', 20_000, 'the exchange’s price');
    expect(await text('.live-price-change')).toBe('▲ 0.00%');
    expect(await driver.executeScript<string>('return document.body.innerText')).not.toMatch(NOT_A_FIGURE);

    await driver.get(`${ORIGIN}/bitcoin`);
    await driver.wait(async () => (await driver.findElements(By.css('.chart-svg'))).length === 1, 20_000, 'the chart');
    await driver.wait(async () => (await text('.price-card-figure')) === '$97,000', 20_000, 'the price on the page');
    expect(await driver.executeScript<string>('return document.body.innerText')).not.toMatch(NOT_A_FIGURE);
    expect(await driver.executeScript<string>('return document.querySelector(".chart-svg").outerHTML')).not.toMatch(/NaN|Infinity/);
  });
});

describe('a first source that answers badly', () => {
  const loop = (): Answer => ({ status: 302, headers: { location: `${PATHS.simplePrice}?again=1` } });
  it.each<[string, Answer]>([
    ['50 MB', { json: { bitcoin: { usd: 90_000 }, pad: 'x'.repeat(50_000_000) } }],
    ['dripping its answer', { drip: true }],
    ['redirecting in a loop', loop()],
  ])('%s gives way to the next', async (_, answer) => {
    fakes.answer('marketData', PATHS.simplePrice, answer);
    fakes.answer('explorerTicker', PATHS.ticker, shapes.ticker({ USD: 97_000 }));
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    await app.driver.wait(async () => (await text('.live-price-value')) === '$97,000', 30_000, 'the next source’s price');
    const ticker = fakes.servers.explorerTicker.requests(PATHS.ticker).length;
    const first = fakes.servers.marketData.requests(PATHS.simplePrice);
    // Each poll that gave way: the request and at most five redirects.
    if (answer.status === 302) expect(first.length).toBe(6 * ticker);
    else expect(first.length).toBe(ticker);
    for (const service of ['explorer', 'exchange'] as MarketService[]) expect(fakes.servers[service].log).toEqual([]);
  });
});
