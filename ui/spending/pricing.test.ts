import { describe, expect, it } from 'vitest';

import { DOWN, PATHS, shapes } from '../../e2e/fakes/market-shapes';
import { createHistory } from '../market/history';
import { standIn, testBase } from '../market/testing';
import { localToday, priceForDate, priceOnDay } from './pricing';

const DAY = 86_400_000;
const NOW = new Date(2026, 11, 15, 15, 0);

describe('price for a date', () => {
  it('today is the live price; another day is that UTC day’s last price in the history', async () => {
    const net = standIn();
    const march = Date.UTC(2026, 2, 3);
    net.routes.set(`${testBase('explorerCharts')}${PATHS.charts}`, shapes.charts([
      [(march - DAY) / 1000, 80_000],
      [march / 1000 + 3600, 81_000],
      [march / 1000 + 7200, 82_000],
      [(march + DAY) / 1000, 83_000],
    ]));
    net.routes.set(`${testBase('explorer')}/v1/historical-price`, DOWN);
    const history = createHistory(net, () => NOW.getTime(), testBase);
    const options = { now: NOW, history, livePrice: () => 97_000 };

    expect(await priceForDate(localToday(NOW), options)).toBe(97_000);
    expect(net.calls).toHaveLength(0);
    expect(await priceForDate('2026-03-03', options)).toBe(82_000);
    expect(await priceForDate('2026-03-05', options)).toBeNull();
    // The history is fetched once and reused for the next lookups.
    expect(net.calls).toHaveLength(2);
  });

  it('gives nothing when no history can be had', async () => {
    const net = standIn();
    const history = createHistory(net, () => NOW.getTime(), testBase);
    expect(await priceForDate('2026-01-01', { now: NOW, history })).toBeNull();
  });

  it('finds the day by binary search at the edges', () => {
    const points = [0, 1, 2].map((d) => ({ t: Date.UTC(2026, 0, 1) + d * DAY, usd: d + 1 }));
    expect([priceOnDay(points, '2025-12-31'), priceOnDay(points, '2026-01-01'), priceOnDay(points, '2026-01-03'), priceOnDay(points, 'x')]).toEqual([
      null, 1, 3, null,
    ]);
  });
});
