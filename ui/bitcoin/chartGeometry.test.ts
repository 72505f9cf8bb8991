import { describe, expect, it } from 'vitest';

import type { BuyPoint } from '../market/costBasis';
import type { PricePoint, RangeKey } from '../market/history';
import {
  MAX_DOTS,
  fmtBuyDate,
  gridStep,
  nearestIndex,
  NO_MARGINS,
  priceAtY,
  priceChartGeometry,
  resample,
  type ChartMargins,
} from './chartGeometry';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const NOW = Date.UTC(2026, 11, 15, 12);
const MARGINS: ChartMargins = { left: 10, right: 62, top: 18, bottom: 30 };

function buy(iso: string, priceUsd: number, usd = 100): BuyPoint {
  return { id: iso, t: Date.parse(`${iso}T00:00:00Z`), usd, priceUsd, sats: Math.round((usd / priceUsd) * 1e8), cumSats: 0, iso, merchant: null };
}

// n points a day apart ending `endDaysAgo` days before NOW, at the given hour of the UTC day.
function daily(n: number, price: (i: number) => number, hourUtc = 0, endDaysAgo = 1): PricePoint[] {
  const lastDay = Date.UTC(2026, 11, 15) - endDaysAgo * DAY;
  return Array.from({ length: n }, (_, i) => ({ t: lastDay - (n - 1 - i) * DAY + hourUtc * HOUR, usd: price(i) }));
}

describe('resampling to 240 points', () => {
  it('gives nothing for an empty window and copies a window of exactly 240', () => {
    expect(resample([])).toBeNull();
    const exact = daily(240, (i) => 1000 + ((i * 37) % 101));
    const out = resample(exact)!;
    expect([...out.prices]).toEqual(exact.map((p) => p.usd));
    expect([...out.times]).toEqual(exact.map((p) => p.t));
  });

  it('stretches fewer points by linear interpolation in time and price', () => {
    const out = resample([
      { t: 0, usd: 100 },
      { t: 239_000, usd: 339 },
    ])!;
    expect(out.times.length).toBe(240);
    for (const i of [0, 1, 100, 238, 239]) {
      expect(out.times[i]).toBeCloseTo(i * 1000, 6);
      expect(out.prices[i]).toBeCloseTo(100 + i, 9);
    }
    // Three points: i = 119.5 ÷ 239 × 2 lies exactly on the middle one.
    const three = resample([
      { t: 0, usd: 10 },
      { t: 10, usd: 50 },
      { t: 30, usd: 20 },
    ])!;
    expect(three.prices[0]).toBe(10);
    expect(three.prices[239]).toBe(20);
    expect(three.prices[60]).toBeCloseTo(10 + 40 * ((60 / 239) * 2), 9);
    expect(three.times[180]).toBeCloseTo(10 + 20 * ((180 / 239) * 2 - 1), 9);
  });

  it('reduces more points with largest triangles: ends kept, peaks kept, one point per bucket', () => {
    const n = 1000;
    const series = daily(n, (i) => (i === 500 ? 9000 : i === 777 ? 10 : 1000 + (i % 7)));
    const out = resample(series)!;
    expect(out.times.length).toBe(240);
    expect(out.times[0]).toBe(series[0]!.t);
    expect(out.times[239]).toBe(series[n - 1]!.t);
    expect([...out.prices]).toContain(9000);
    expect([...out.prices]).toContain(10);
    // Every chosen point comes from its own bucket of (n − 2) ÷ 238 points.
    const every = (n - 2) / 238;
    const index = new Map(series.map((p, i) => [p.t, i]));
    for (let b = 0; b < 238; b++) {
      const i = index.get(out.times[b + 1]!)!;
      expect(i).toBeGreaterThanOrEqual(Math.floor(b * every) + 1);
      expect(i).toBeLessThan(Math.floor((b + 1) * every) + 1);
    }
  });

  it('takes the earlier point of a bucket when the triangles are equal', () => {
    // On a straight line every triangle has no area.
    const n = 1001;
    const out = resample(daily(n, (i) => 500 + 2 * i))!;
    const every = (n - 2) / 238;
    const first = Date.UTC(2026, 11, 14) - (n - 1) * DAY;
    for (let b = 0; b < 238; b++) expect((out.times[b + 1]! - first) / DAY).toBe(Math.floor(b * every) + 1);
  });
});

describe('the chart model', () => {
  const history = daily(400, (i) => 20_000 + 50 * i);

  it('has no model when the range holds no point', () => {
    expect(priceChartGeometry([], [], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)).toBeNull();
    expect(priceChartGeometry(daily(5, () => 100, 0, 3), [], '24H', 800, 340, MARGINS, 64_000, null, NOW)).toBeNull();
  });

  it('ends the line at the live price now and spans the plot area', () => {
    const model = priceChartGeometry(history, [], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)!;
    expect(model.times.length).toBe(240);
    expect(model.t1).toBe(NOW);
    expect(model.prices[239]).toBe(64_000);
    expect(model.xs[0]).toBe(10);
    expect(model.xs[239]).toBe(800 - 62);
    expect(model.ys[239]).toBeCloseTo(model.yOf(64_000), 9);
    // Higher prices higher up; the range has 6 % of the span of room above and below.
    const span = 64_000 - 20_000;
    expect(model.top).toBeCloseTo(64_000 + 0.06 * span, 6);
    expect(model.bottom).toBeCloseTo(20_000 - 0.06 * span, 6);
    expect(model.yOf(model.top)).toBeCloseTo(18, 9);
    expect(model.yOf(model.bottom)).toBeCloseTo(340 - 30, 9);
  });

  it('draws a window of a single point as one straight segment to the live price', () => {
    const one = [{ t: NOW - 3 * DAY, usd: 50_000 }];
    const model = priceChartGeometry(one, [], '7D', 800, 340, MARGINS, 60_000, null, NOW)!;
    expect(model.t0).toBe(NOW - 3 * DAY);
    expect(new Set(model.xs.subarray(0, 239)).size).toBe(1);
    expect(new Set(model.ys.subarray(0, 239)).size).toBe(1);
    expect(model.xs[0]).toBe(10);
    expect(model.xs[239]).toBe(738);
    expect(model.ys[239]).toBeLessThan(model.ys[0]!);
  });

  it('a flat line gets 1 % of its price as room', () => {
    const flat = [{ t: NOW - 3 * DAY, usd: 50_000 }];
    const model = priceChartGeometry(flat, [], '7D', 800, 340, MARGINS, 50_000, null, NOW)!;
    expect(model.bottom).toBeCloseTo(49_500, 6);
    expect(model.top).toBeCloseTo(50_500, 6);
  });

  it('widens the price range to a visible buy far above the market, but not to one outside the window', () => {
    const above = buy('2026-12-01', 250_000);
    const before = buy('2020-01-01', 900_000);
    const model = priceChartGeometry(history, [before, above], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)!;
    expect(model.visibleBuys).toBe(1);
    expect(model.top).toBeCloseTo(250_000 + 0.06 * (250_000 - 20_000), 6);
    const dot = model.dots[0]!;
    expect(dot.buy).toBe(above);
    expect(dot.y).toBeGreaterThan(18);
    expect(dot.x).toBeCloseTo(model.xOf(Date.UTC(2026, 11, 1)), 9);
  });

  it.each([
    ['starts at midnight: visible', 0, '2025-11-10', 1],
    ['starts at noon: the midnight of its date is before the first point', 12, '2025-11-10', 0],
    ['a buy dated after now', 0, '2026-12-16', 0],
    ['a buy dated today', 0, '2026-12-15', 1],
  ])('a buy on the first day of the history, %s', (_, hour, iso, count) => {
    // 400 days ending yesterday start on Nov 10, 2025.
    const model = priceChartGeometry(daily(400, () => 30_000, hour), [buy(iso, 30_000)], 'ALL', 800, 340, MARGINS, 30_000, null, NOW)!;
    expect(model.visibleBuys).toBe(count);
    expect(model.dots.length).toBe(count);
  });

  it.each([
    [0, 3.5],
    [81, 4.5],
    [2025, 3.5 + 45 / 9],
    [1_000_000, 11],
  ])('a buy of $%d has a dot of radius %d', (usd, r) => {
    const model = priceChartGeometry(history, [buy('2026-06-01', 40_000, usd)], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)!;
    expect(model.dots[0]!.r).toBeCloseTo(r, 9);
  });
});

describe('grid', () => {
  it.each([
    [3.2, 1],
    [4, 1],
    [4.4, 2],
    [6, 2],
    [8, 2],
    [9, 2.5],
    [10, 2.5],
    [12, 5],
    [40_000, 10_000],
    [44_000, 20_000],
    [0.36, 0.1],
    [400, 100],
  ])('a span of %d steps by %d', (span, step) => {
    expect(gridStep(span)).toBeCloseTo(step, 12);
  });

  it('runs from the first step at or above the bottom up to the top, with labels right of the plot', () => {
    // Prices 20,000 … 64,000: bottom 17,360, top 66,640, quarter 12,320, step 20,000.
    const model = priceChartGeometry(daily(400, (i) => 20_000 + 50 * i), [], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)!;
    expect(model.grid.map((g) => g.price)).toEqual([20_000, 40_000, 60_000]);
    expect(model.grid.map((g) => g.label)).toEqual(['$20k', '$40k', '$60k']);
    const line = model.grid[0]!;
    expect(line).toMatchObject({ x1: 10, x2: 744, labelX: 748 });
    expect(line.labelY).toBeCloseTo(line.y + 3.5, 9);
    expect(line.y).toBeCloseTo(model.yOf(20_000), 9);
  });
});

describe('time labels', () => {
  const end = NOW;
  const cases: [RangeKey, number, RegExp | string[]][] = [
    ['24H', DAY, /^(1[0-2]|[1-9]):\d\d (AM|PM)$/],
    ['7D', 7 * DAY, ['Dec 8', 'Dec 15']],
    ['30D', 30 * DAY, ['Nov 15', 'Dec 15']],
    ['1Y', 365 * DAY, ['Dec 15, 2025', 'Dec 15, 2026']],
    ['ALL', 2000 * DAY, ['Jun 24, 2021', 'Dec 15, 2026']],
  ];
  it.each(cases)('%s', (range, length, expected) => {
    const history = [
      { t: end - length, usd: 100 },
      { t: end - length / 2, usd: 200 },
    ];
    const model = priceChartGeometry(history, [], range, 800, 340, MARGINS, 150, null, end)!;
    const labels = model.timeLabels;
    expect(labels.map((l) => l.anchor)).toEqual(['start', 'middle', 'middle', 'middle', 'end']);
    expect(labels[0]!.x).toBe(10);
    expect(labels[4]!.x).toBe(738);
    expect(labels[2]!.t).toBe(end - length / 2);
    if (expected instanceof RegExp) {
      for (const label of labels) expect(label.text).toMatch(expected);
      // A day apart: the first and the last read the same clock time, six hours from the next.
      expect(labels[0]!.text).toBe(labels[4]!.text);
      expect(labels[1]!.text).not.toBe(labels[0]!.text);
    } else {
      expect([labels[0]!.text, labels[4]!.text]).toEqual(expected);
    }
  });

  it('a buy date is written as stored, not shifted by the time zone', () => {
    expect(fmtBuyDate('2024-01-05')).toBe('Jan 5, 2024');
    expect(fmtBuyDate('2024-12-31')).toBe('Dec 31, 2024');
  });
});

describe('the average line', () => {
  // Prices 100 … 200: range 94 … 206 over a plot 112 high, one unit per dollar, y = 206 − price.
  const history = [
    { t: NOW - 10 * DAY, usd: 100 },
    { t: NOW - 5 * DAY, usd: 150 },
  ];
  it.each([
    [null, false],
    [0, false],
    [202.05, false],
    [201.95, true],
    [150, true],
    [98.05, true],
    [97.95, false],
    [500, false],
  ])('at %s is drawn: %s', (average, drawn) => {
    const model = priceChartGeometry(history, [], '30D', 500, 112, NO_MARGINS, 200, average, NOW)!;
    expect(model.yOf(150)).toBeCloseTo(56, 9);
    expect(model.average !== null).toBe(drawn);
    if (model.average) expect(model.average.y).toBeCloseTo(206 - average!, 9);
  });

  it('carries its pill label and width', () => {
    const model = priceChartGeometry(history, [], '30D', 500, 112, NO_MARGINS, 200, 150, NOW)!;
    expect(model.average).toMatchObject({ label: 'Avg $150', pillWidth: 6.4 * 8 + 16 });
  });
});

describe('reading the drawing back', () => {
  it('finds the price drawn at a height by geometric bisection', () => {
    const model = priceChartGeometry(daily(400, (i) => 20_000 + 50 * i), [], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)!;
    for (const price of [17_500, 31_234.5, 66_000]) {
      expect(priceAtY(model.yOf, model.yOf(price)) / price).toBeCloseTo(1, 8);
    }
    // Outside the searched span it stops at its ends.
    expect(priceAtY(model.yOf, model.yOf(5_000_000))).toBeCloseTo(2_000_000, 0);
  });

  it('the nearest point horizontally, the first one on a tie', () => {
    expect(nearestIndex([0, 10, 20, 30], 14)).toBe(1);
    expect(nearestIndex([0, 10, 20, 30], 15)).toBe(1);
    expect(nearestIndex([0, 10, 20, 30], 99)).toBe(3);
    expect(nearestIndex([5, 5, 5], 5)).toBe(0);
  });
});

describe('buy dots', () => {
  const tenYears = daily(3650, (i) => 8_000 + i * 25);

  it('gives each buy of a sparse history its own dot, and shares a dot between buys of one cell', () => {
    const a = buy('2026-06-01', 40_000, 100);
    const b = { ...buy('2026-06-01', 40_000, 300), id: 'same-day' };
    const c = buy('2026-09-01', 60_000, 50);
    const model = priceChartGeometry(tenYears, [a, b, c], 'ALL', 800, 340, MARGINS, 64_000, null, NOW)!;
    expect(model.dots).toHaveLength(2);
    const [shared, alone] = model.dots;
    expect([shared!.count, shared!.usd, shared!.buy.id, shared!.first.id]).toEqual([2, 400, 'same-day', '2026-06-01']);
    expect(shared!.r).toBeCloseTo(3.5 + Math.sqrt(400) / 9, 9);
    expect([alone!.count, alone!.buy]).toEqual([1, c]);
    expect([model.dotOf.get(a.id), model.dotOf.get('same-day'), model.dotOf.get(c.id)]).toEqual([0, 0, 1]);
  });

  it('keeps a few hundred dots for ten years of buys at scattered prices, and loses no buy', () => {
    let seed = 7;
    const next = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const buys = Array.from({ length: 16_000 }, (_, i) => {
      const iso = new Date(Date.UTC(2017, 0, 1) + Math.floor(i / 4.4) * DAY).toISOString().slice(0, 10);
      return { ...buy(iso, 8_000 + (i / 16_000) * 90_000 * (0.7 + next() * 0.6), 10 + next() * 400), id: `b${i}` };
    });
    const model = priceChartGeometry(tenYears, buys, 'ALL', 880, 340, MARGINS, 97_000, null, NOW)!;
    expect(model.dots.length).toBeLessThanOrEqual(MAX_DOTS);
    expect(model.dots.reduce((n, d) => n + d.count, 0)).toBe(model.visibleBuys);
    expect(model.dots.reduce((usd, d) => usd + d.usd, 0)).toBeCloseTo(buys.filter((b) => b.t >= model.t0 && b.t <= model.t1).reduce((usd, b) => usd + b.usd, 0), 6);
    for (const b of buys.slice(8_000, 8_050)) expect(model.dots[model.dotOf.get(b.id)!]!.first.t).toBeLessThanOrEqual(b.t);
  });
});

// Figures no chart can draw (a price stored from a bad quote, a range too wide for its steps to
// add up) give no model, or a bounded grid, rather than a page that never answers.
describe('figures beyond any axis', () => {
  it.each<[string, PricePoint[], BuyPoint[], number]>([
    ['an infinite live price', daily(30, () => 60_000), [], Infinity],
    ['a buy recorded at an infinite price', daily(30, () => 60_000), [buy('2026-12-10', Infinity)], 60_000],
  ])('%s gives no model', (_, history, buys, live) => {
    expect(priceChartGeometry(history, buys, 'ALL', 800, 340, MARGINS, live, null, NOW)).toBeNull();
  });

  it.each<[string, PricePoint[], number]>([
    ['a live price of 1e308', daily(30, () => 60_000), 1e308],
    ['a narrow range at a huge price', daily(30, (i) => 1e20 + i * 1e4), 1e20],
  ])('%s draws a bounded grid', (_, history, live) => {
    const model = priceChartGeometry(history, [], 'ALL', 800, 340, MARGINS, live, null, NOW)!;
    expect(model.grid.length).toBeLessThanOrEqual(12);
    for (const line of model.grid) expect(line.label).not.toMatch(/e[+-]?\d|Infinity|NaN|∞/);
  });
});
