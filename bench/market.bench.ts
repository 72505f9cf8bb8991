// Chart windows over a long daily history and a dense one, and the JavaScript cost of one
// price poll (the answer arrives at once, so only our own work is timed). Prints figures.
import { bench, describe } from 'vitest';

import { pricesAt, shapes, PATHS } from '../e2e/fakes/market-shapes';
import { dailyBuckets, rangeWindow, type PricePoint } from '../ui/market/history';
import { createMarket } from '../ui/market/prices';
import { standIn, testBase } from '../ui/market/testing';

const NOW = Date.UTC(2026, 11, 15);
const DAY = 86_400_000;

const daily: PricePoint[] = Array.from({ length: 6_000 }, (_, i) => ({ t: NOW - (6_000 - i) * DAY, usd: 100 + i }));
// 500,000 points about a minute apart (almost a year).
const dense: PricePoint[] = Array.from({ length: 500_000 }, (_, i) => ({ t: NOW - (500_000 - i) * 60_000, usd: 60_000 + (i % 977) }));

for (const [name, series] of [['6,000 daily points', daily], ['500,000 dense points', dense]] as const) {
  describe(name, () => {
    bench('dailyBuckets', () => void dailyBuckets(series));
    bench('rangeWindow 24H', () => void rangeWindow(series, '24H', NOW));
    bench('rangeWindow 30D', () => void rangeWindow(series, '30D', NOW));
    bench('rangeWindow 1Y', () => void rangeWindow(series, '1Y', NOW));
    bench('rangeWindow ALL', () => void rangeWindow(series, 'ALL', NOW));
  });
}

describe('price polling', () => {
  const net = standIn();
  net.routes.set(`${testBase('marketData')}${PATHS.simplePrice}`, shapes.simplePrice(pricesAt(97_000), 1.2));
  const market = createMarket(net, testBase);
  bench('one tick: ask the chain and store the quote', async () => {
    market.setBtcPrice(await market.fetchBtcPriceUpstream());
  });
});
