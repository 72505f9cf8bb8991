import { describe, expect, it } from 'vitest';

import { DOWN, PATHS, shapes } from '../../e2e/fakes/market-shapes';
import { createHistory, dailyBuckets, MERGE_CUTOFF_MS, rangeWindow, type PricePoint } from './history';
import { standIn, testBase } from './testing';

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 11, 15, 12);
const CHARTS = `${testBase('explorerCharts')}${PATHS.charts}`;
const RECENT = `${testBase('explorer')}/v1/historical-price`;

// Daily points (seconds, USD) from `days` ago to now, priced by `price`.
function daily(days: number, price: (i: number) => number): [number, number][] {
  return Array.from({ length: days + 1 }, (_, i) => [(NOW - (days - i) * DAY) / 1000, price(i)]);
}

function setup() {
  const net = standIn();
  let now = NOW;
  const history = createHistory(net, () => now, testBase);
  return { net, history, setNow: (t: number) => (now = t) };
}

describe('merging the two histories', () => {
  it('takes the older source before 32 days ago and the newer one from then on', async () => {
    const { net, history } = setup();
    net.routes.set(CHARTS, shapes.charts(daily(400, () => 1)));
    net.routes.set(RECENT, shapes.explorerHistory(daily(90, () => 2)));
    const merged = await history.fetchPriceHistory();
    const cutoff = NOW - MERGE_CUTOFF_MS;
    expect(merged.filter((p) => p.usd === 1).every((p) => p.t < cutoff)).toBe(true);
    expect(merged.filter((p) => p.usd === 2).every((p) => p.t >= cutoff)).toBe(true);
    expect(merged.filter((p) => p.usd === 2)).toHaveLength(33);
    expect(merged.map((p) => p.t)).toEqual([...merged.map((p) => p.t)].sort((a, b) => a - b));
    expect(net.calls.every((c) => c.options?.revalidate === 3600)).toBe(true);
    expect(new URL(net.calls.find((c) => c.url.startsWith(CHARTS))!.url).search).toBe('?timespan=all&format=json&sampled=false');
    expect(history.lastPriceHistory()).toBe(merged);
  });

  it('uses the one source that answers, and fails with the older source’s error when neither does', async () => {
    const { net, history } = setup();
    net.routes.set(CHARTS, DOWN);
    net.routes.set(RECENT, shapes.explorerHistory(daily(10, () => 2)));
    expect(await history.fetchPriceHistory()).toHaveLength(11);
    net.routes.set(RECENT, { json: { prices: [{ time: 0, USD: 5 }, { time: 1000, USD: 0 }] } });
    await expect(history.fetchPriceHistory()).rejects.toThrow('blockchain.info history 503');
  });

  it('reuses a history for under an hour, then refetches, keeping the old one when that fails', async () => {
    const { net, history, setNow } = setup();
    net.routes.set(CHARTS, shapes.charts(daily(100, () => 1)));
    net.routes.set(RECENT, DOWN);
    const first = await history.refresh();
    expect(first).toHaveLength(101);

    setNow(NOW + 59 * 60_000);
    expect(history.fresh()).toBe(first);
    setNow(NOW + 61 * 60_000);
    expect(history.fresh()).toBeNull();
    net.routes.set(CHARTS, { body: 'not json' });
    const calls = net.calls.length;
    expect(await history.refresh()).toBe(first);
    expect(net.calls.length).toBe(calls + 2);
  });
});

describe('hostile answers', () => {
  // Three good points around one that cannot be right, in the older source's own JSON text.
  const T = NOW / 1000 - 40 * 86_400;
  it.each([
    ['an infinite price (1e999)', `{"x": ${T + 1}, "y": 1e999}`],
    ['a price of "1e309"', `{"x": ${T + 1}, "y": "1e309"}`],
    ['a price of 1e308', `{"x": ${T + 1}, "y": 1e308}`],
    ['a negative price', `{"x": ${T + 1}, "y": -5}`],
    ['a price of "NaN"', `{"x": ${T + 1}, "y": "NaN"}`],
    ['an infinite time', `{"x": 1e999, "y": 50000}`],
    ['a time of "1e309"', `{"x": "1e309", "y": 50000}`],
    ['a time before the first block', `{"x": 1000, "y": 50000}`],
    ['a time in the year 3000', `{"x": 32503680000, "y": 50000}`],
    ['a time that is no number', `{"x": null, "y": 50000}`],
  ])('%s: that point is dropped', async (_, hostile) => {
    const { net, history } = setup();
    const good = [0, 2, 3].map((d) => `{"x": ${T + d * 86_400}, "y": ${60_000 + d}}`);
    net.routes.set(CHARTS, { body: `{"values": [${good[0]}, ${hostile}, ${good[1]}, ${good[2]}]}` });
    net.routes.set(RECENT, DOWN);
    expect((await history.fetchPriceHistory()).map((p) => p.usd)).toEqual([60_000, 60_002, 60_003]);
    expect(net.calls.every((c) => c.options?.timeoutMs === 30_000 && c.options.maxBytes === 16 * 1024 * 1024)).toBe(true);
  });
});

describe('chart windows', () => {
  const p = (t: number, usd: number): PricePoint => ({ t, usd });

  it('daily buckets keep the last point of each UTC day', () => {
    const d0 = Date.UTC(2026, 0, 1);
    expect(dailyBuckets([p(d0 + 1, 1), p(d0 + 5000, 2), p(d0 + DAY, 3), p(d0 + 2 * DAY - 1, 4), p(d0 + 2 * DAY, 5)])).toEqual([
      p(d0 + 5000, 2),
      p(d0 + 2 * DAY - 1, 4),
      p(d0 + 2 * DAY, 5),
    ]);
  });

  it('ranges cut at now − duration; 1Y and ALL are daily', () => {
    const hourly = Array.from({ length: 24 * 400 }, (_, i) => p(NOW - (24 * 400 - 1 - i) * 3_600_000, i));
    const day = rangeWindow(hourly, '24H', NOW);
    expect(day[0]!.t).toBe(NOW - DAY);
    expect(day).toHaveLength(25);
    expect(rangeWindow(hourly, '7D', NOW)).toHaveLength(7 * 24 + 1);
    const year = rangeWindow(hourly, '1Y', NOW);
    expect(year[0]!.t).toBeGreaterThanOrEqual(NOW - 365 * DAY);
    expect(new Set(year.map((x) => Math.floor(x.t / DAY))).size).toBe(year.length);
    expect(rangeWindow(hourly, 'ALL', NOW)).toEqual(dailyBuckets(hourly));
    expect(rangeWindow([], '7D', NOW)).toEqual([]);
  });
});
