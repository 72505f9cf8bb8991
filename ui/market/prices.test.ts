import { beforeEach, describe, expect, it } from 'vitest';

import { DOWN, PATHS, pricesAt, shapes } from '../../e2e/fakes/market-shapes';
import { ANSWER_LIMITS } from '../data/http';
import { CURRENCY_CODES, FALLBACK_FX } from './currencies';
import { createMarket, type Market } from './prices';
import { standIn, testBase, type StandIn } from './testing';

const AGGREGATOR = `${testBase('marketData')}${PATHS.simplePrice}`;
const TICKER = `${testBase('explorerTicker')}${PATHS.ticker}`;
const EXPLORER = `${testBase('explorer')}/v1/prices`;
const SPOT = `${testBase('exchange')}${PATHS.spot}`;

let net: StandIn;
let market: Market;

// One poll as the application does it: ask the chain, store what it gives.
async function poll() {
  market.setBtcPrice(await market.fetchBtcPriceUpstream());
}

function rates() {
  return Object.fromEntries(CURRENCY_CODES.map((c) => [c, market.getFxRate(c)]));
}

beforeEach(() => {
  net = standIn();
  market = createMarket(net, testBase);
  for (const url of [AGGREGATOR, TICKER, EXPLORER, SPOT]) net.routes.set(url, DOWN);
});

describe('the spot source chain', () => {
  it('starts from the defaults', () => {
    expect([market.getBtcPrice(), market.getBtcChange(), market.isBtcPriceReady(), market.getFxRate('EUR')]).toEqual([
      64000, 0.6, false, 0.87,
    ]);
  });

  it('asks the aggregator first, with its exact query and a 60 s hint, and takes price, change and rates', async () => {
    net.routes.set(AGGREGATOR, shapes.simplePrice(pricesAt(100_000), -2.25));
    await poll();
    expect(net.calls).toHaveLength(1);
    expect(net.calls[0]!.url).toBe(
      `${AGGREGATOR}?ids=bitcoin&vs_currencies=usd,cad,aud,eur,gbp,inr,jpy,chf&include_24hr_change=true`,
    );
    expect(net.calls[0]!.options).toEqual({ revalidate: 60, ...ANSWER_LIMITS.market });
    expect([market.getBtcPrice(), market.getBtcChange(), market.isBtcPriceReady()]).toEqual([100_000, -2.25, true]);
    expect(market.getFxRate('EUR')).toBeCloseTo(0.9);
    expect(market.getFxRate('JPY')).toBeCloseTo(150);
  });

  it('falls to the ticker when the aggregator is down: change drops to 0, rates from the ticker', async () => {
    net.routes.set(AGGREGATOR, shapes.simplePrice(pricesAt(100_000), 3));
    await poll();
    net.routes.set(AGGREGATOR, DOWN);
    const tickerPrices = { ...pricesAt(90_000), EUR: 90_000 * 0.8 };
    net.routes.set(TICKER, shapes.ticker(tickerPrices));
    await poll();
    expect([market.getBtcPrice(), market.getBtcChange()]).toEqual([90_000, 0]);
    expect(market.getFxRate('EUR')).toBeCloseTo(0.8);
  });

  it('fills a thin quote from the last complete set, keeping that set’s rates', async () => {
    net.routes.set(AGGREGATOR, shapes.simplePrice(pricesAt(100_000), 1));
    await poll();
    const before = rates();
    net.routes.set(AGGREGATOR, DOWN);
    net.routes.set(SPOT, shapes.spot(50_000));
    const quote = await market.fetchBtcPriceUpstream();
    expect(Object.keys(quote.prices!).sort()).toEqual([...CURRENCY_CODES].sort());
    expect(quote.prices!.EUR).toBeCloseTo(50_000 * 0.9);
    market.setBtcPrice(quote);
    expect(market.getBtcPrice()).toBe(50_000);
    for (const code of CURRENCY_CODES) expect(rates()[code]).toBeCloseTo(before[code]!);
  });

  it('uses the fallback rates when only the exchange has ever answered', async () => {
    net.routes.set(SPOT, shapes.spot(70_000));
    await poll();
    expect(market.getBtcPrice()).toBe(70_000);
    expect(rates()).toEqual(FALLBACK_FX);
  });

  it('skips a source without a usable dollar price or with malformed JSON, in order', async () => {
    net.routes.set(AGGREGATOR, { json: { bitcoin: { eur: 90_000 } } });
    net.routes.set(TICKER, { body: '{"USD": {"last": 9' });
    net.routes.set(EXPLORER, shapes.explorerPrices(pricesAt(80_000)));
    await poll();
    expect(market.getBtcPrice()).toBe(80_000);
    expect(net.calls.map((c) => new URL(c.url).hostname)).toEqual(['marketdata.test', 'explorerticker.test', 'explorer.test']);
  });

  it('when every source fails, fails with the last error and keeps the previous values', async () => {
    net.routes.set(AGGREGATOR, shapes.simplePrice(pricesAt(100_000), 1));
    await poll();
    net.routes.set(AGGREGATOR, DOWN);
    net.routes.set(SPOT, { json: { data: { amount: '0' } } });
    await expect(poll()).rejects.toThrow('coinbase missing usd');
    net.routes.set(SPOT, DOWN);
    await expect(poll()).rejects.toThrow('coinbase 503');
    expect([market.getBtcPrice(), market.getBtcChange()]).toEqual([100_000, 1]);
  });
});

// Answers no market service should give. Each counts as missing: the source is skipped (or the
// one figure dropped) and the state keeps what it had.
describe('hostile answers', () => {
  const HUGE = { json: { bitcoin: { usd: 1e308, eur: 9e307 } } };
  it.each<[string, unknown]>([
    ['an infinite price (1e999 in the JSON)', '{"bitcoin": {"usd": 1e999}}'],
    ['a price of 1e308', HUGE.json],
    ['a price of 1e-300', { bitcoin: { usd: 1e-300 } }],
    ['a price of "1e309"', { bitcoin: { usd: '1e309' } }],
    ['a price of "NaN"', { bitcoin: { usd: 'NaN' } }],
    ['a price of "Infinity"', { bitcoin: { usd: 'Infinity' } }],
    ['a negative price', { bitcoin: { usd: -97_000 } }],
    ['a price in a list', { bitcoin: { usd: [97_000] } }],
    ['a price of true', { bitcoin: { usd: true } }],
    ['an empty string', { bitcoin: { usd: '' } }],
  ])('%s skips the source', async (_, answer) => {
    net.routes.set(AGGREGATOR, typeof answer === 'string' ? { body: answer } : { json: answer });
    net.routes.set(TICKER, shapes.ticker(pricesAt(90_000)));
    await poll();
    expect([market.getBtcPrice(), market.getBtcChange()]).toEqual([90_000, 0]);
  });

  it('drops a rate or a change that cannot be right and keeps the rest of the quote', async () => {
    net.routes.set(AGGREGATOR, shapes.simplePrice({ ...pricesAt(100_000), EUR: 1e-300, JPY: 1e308, GBP: 80_000 }, 1e308));
    await poll();
    expect([market.getBtcPrice(), market.getBtcChange()]).toEqual([100_000, 0]);
    expect(market.getFxRate('EUR')).toBe(FALLBACK_FX.EUR);
    expect(market.getFxRate('JPY')).toBe(FALLBACK_FX.JPY);
    expect(market.getFxRate('GBP')).toBeCloseTo(0.8);
    net.routes.set(AGGREGATOR, shapes.simplePrice(pricesAt(100_000), 2.5));
    await poll();
    net.routes.set(AGGREGATOR, shapes.simplePrice(pricesAt(100_000), -250));
    await poll();
    expect(market.getBtcChange()).toBe(0);
  });

  it('a quote stored directly is checked the same way', () => {
    market.setBtcPrice({ usd: Infinity, change24h: NaN, prices: { USD: 1e-300, EUR: 5 } });
    expect([market.getBtcPrice(), market.getBtcChange(), market.isBtcPriceReady(), market.getFxRate('EUR')]).toEqual([
      64000, 0.6, false, 0.87,
    ]);
  });
});
