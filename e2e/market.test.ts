// The live price in the real window, from the loopback fakes of the market services.
import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { DOWN, MarketFakes, PATHS, pricesAt, shapes } from './fakes/market';
import { launch, makeHome, useServices, type AppHome, type RunningApp } from './harness';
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

async function shownPrice(): Promise<[string, string, string]> {
  const driver = app!.driver;
  await driver.wait(async () => (await driver.findElements(By.css('.live-price-value'))).length === 1, 10_000);
  return [
    await driver.findElement(By.css('.live-price-value')).getText(),
    await driver.findElement(By.css('.live-price-change')).getText(),
    await driver.findElement(By.css('.price-pill')).getText(),
  ];
}

describe('the live price', () => {
  it('shows the aggregator’s price and change, and the next source when it goes down', async () => {
    fakes.spot(97_000, 2.5);
    seedStore(home, wrapper({ onboardingCompleted: true }));
    app = await launch(home);
    expect(await shownPrice()).toEqual(['$97,000', '▲ 2.50%', '1 BTC = $97,000']);
    const [asked] = fakes.servers.marketData.requests(PATHS.simplePrice);
    expect(asked!.query).toEqual({ ids: 'bitcoin', vs_currencies: 'usd,cad,aud,eur,gbp,inr,jpy,chf', include_24hr_change: 'true' });
    expect(fakes.servers.explorerTicker.log).toHaveLength(0);

    fakes.answer('marketData', PATHS.simplePrice, DOWN);
    fakes.answer('explorerTicker', PATHS.ticker, shapes.ticker(pricesAt(90_000)));
    await app.driver.navigate().refresh(); // a new page polls at once
    await app.driver.wait(async () => (await shownPrice())[0] === '$90,000', 10_000);
    expect(await shownPrice()).toEqual(['$90,000', '▲ 0.00%', '1 BTC = $90,000']);
  });

  it('shows the price in the stored currency, and placeholders while no source answers', async () => {
    for (const service of ['marketData', 'explorerTicker', 'explorer', 'exchange'] as const) {
      fakes.answer(service, { marketData: PATHS.simplePrice, explorerTicker: PATHS.ticker, explorer: PATHS.explorerPrices, exchange: PATHS.spot }[service], { status: 500, json: {} });
    }
    seedStore(home, wrapper({ onboardingCompleted: true, preferredCurrency: 'EUR' }));
    app = await launch(home);
    await fakes.servers.exchange.waitFor(() => fakes.servers.exchange.log.length > 0);
    await app.driver.sleep(300);
    expect(await app.driver.findElements(By.css('.live-price .placeholder'))).toHaveLength(1);
    expect(await app.driver.findElements(By.css('.price-pill .placeholder'))).toHaveLength(1);

    fakes.spot(100_000, -0.5);
    await app.driver.navigate().refresh();
    expect(await shownPrice()).toEqual(['€90,000', '▼ 0.50%', '1 BTC = €90,000']);
  });
});
