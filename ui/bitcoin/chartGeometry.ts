// The price chart's model: the history of a range reduced to a fixed 240 points ending at the
// live price, the price range that also holds the visible buys, grid, time labels, buy dots and
// the average-price line, all in the units of the frame it is drawn in. Pure and cheap, so it
// can be recomputed whenever its inputs change and only read while the pointer moves.

import type { BuyPoint } from '../market/costBasis';
import { fmtFiatCompact } from '../market/format';
import { rangeWindow, type PricePoint, type RangeKey } from '../market/history';

export const CHART_POINTS = 240;

export interface ChartMargins {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export const NO_MARGINS: ChartMargins = { left: 0, right: 0, top: 0, bottom: 0 };

export interface PlotArea {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface GridLine {
  price: number;
  y: number;
  x1: number;
  x2: number;
  label: string;
  labelX: number;
  labelY: number;
}

export interface TimeLabel {
  t: number;
  x: number;
  text: string;
  anchor: 'start' | 'middle' | 'end';
}

// One dot on the chart: a single buy, or the buys that fall within one cell of a few pixels
// (years of weekly buys would otherwise draw thousands of dots on top of each other).
export interface BuyDot {
  // The newest buy of the dot: what the dot stands for when it is chosen.
  buy: BuyPoint;
  // The oldest buy of the dot, and how many it holds.
  first: BuyPoint;
  count: number;
  usd: number;
  sats: number;
  x: number;
  y: number;
  r: number;
}

// Buys whose positions fall in the same cell of a few pixels share a dot: cells of 4 pixels,
// or larger ones while that would draw more than MAX_DOTS dots (years of weekly buys at prices
// all over the chart), so that what is drawn stays a few hundred elements whatever the history.
export const DOT_CELLS = [4, 6, 8, 12, 16, 24, 32] as const;
export const MAX_DOTS = 300;

export interface AverageLine {
  price: number;
  y: number;
  label: string;
  pillWidth: number;
}

export interface ChartModel {
  width: number;
  height: number;
  plot: PlotArea;
  // The resampled line: times and prices, and where they are drawn.
  times: Float64Array;
  prices: Float64Array;
  xs: Float64Array;
  ys: Float64Array;
  t0: number;
  t1: number;
  // The price range of the vertical axis.
  bottom: number;
  top: number;
  grid: GridLine[];
  timeLabels: TimeLabel[];
  dots: BuyDot[];
  // The index in `dots` of each visible buy's dot, by buy id.
  dotOf: DotLookup;
  visibleBuys: number;
  // The average buy price line, when it is drawn.
  average: AverageLine | null;
  xOf(t: number): number;
  yOf(price: number): number;
}

// ---------------------------------------------------------------------------------------------
// Dates as the chart writes them, in US English.

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "Jan 5, 2024", in the viewer's time zone.
export function fmtChartDate(ms: number): string {
  const d = new Date(ms);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}`;
}

// "Jan 5", in the viewer's time zone.
export function fmtChartShortDate(ms: number): string {
  const d = new Date(ms);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

// "9:05 PM", in the viewer's time zone.
export function fmtChartTime(ms: number): string {
  const d = new Date(ms);
  const hours = d.getHours();
  const minutes = d.getMinutes();
  return `${hours % 12 || 12}:${minutes < 10 ? '0' : ''}${minutes} ${hours < 12 ? 'AM' : 'PM'}`;
}

// A buy's calendar date ("Jan 5, 2024") exactly as stored, whatever the viewer's time zone.
export function fmtBuyDate(iso: string): string {
  const year = Number(iso.slice(0, 4));
  const month = Number(iso.slice(5, 7));
  const day = Number(iso.slice(8, 10));
  if (!(month >= 1 && month <= 12 && day >= 1)) return iso;
  return `${MONTHS[month - 1]} ${day}, ${year}`;
}

// ---------------------------------------------------------------------------------------------
// Resampling to a fixed number of points.

export interface Series {
  times: Float64Array;
  prices: Float64Array;
}

// Exactly `count` points (count ≥ 3): copied when the window has that many, stretched by linear
// interpolation when it has fewer, reduced by Largest-Triangle-Three-Buckets when it has more.
// Null for an empty window.
export function resample(window: readonly PricePoint[], count = CHART_POINTS): Series | null {
  const n = window.length;
  if (n === 0) return null;
  const times = new Float64Array(count);
  const prices = new Float64Array(count);
  if (n === count) {
    for (let i = 0; i < n; i++) {
      times[i] = window[i]!.t;
      prices[i] = window[i]!.usd;
    }
  } else if (n < count) {
    for (let i = 0; i < count; i++) {
      const position = (i / (count - 1)) * (n - 1);
      const lo = Math.floor(position);
      const hi = Math.min(lo + 1, n - 1);
      const f = position - lo;
      const a = window[lo]!;
      const b = window[hi]!;
      times[i] = a.t + (b.t - a.t) * f;
      prices[i] = a.usd + (b.usd - a.usd) * f;
    }
  } else {
    largestTriangles(window, count, times, prices);
  }
  return { times, prices };
}

function largestTriangles(window: readonly PricePoint[], count: number, times: Float64Array, prices: Float64Array): void {
  const n = window.length;
  const every = (n - 2) / (count - 2);
  // Times are taken relative to the first point so that the areas keep their precision.
  const origin = window[0]!.t;
  let chosen = 0;
  times[0] = window[0]!.t;
  prices[0] = window[0]!.usd;
  for (let bucket = 0; bucket < count - 2; bucket++) {
    // The average of the next bucket (the last point for the last bucket).
    const nextStart = Math.floor((bucket + 1) * every) + 1;
    const nextEnd = Math.min(Math.floor((bucket + 2) * every) + 1, n);
    let avgT = 0;
    let avgP = 0;
    for (let j = nextStart; j < nextEnd; j++) {
      avgT += window[j]!.t - origin;
      avgP += window[j]!.usd;
    }
    const nextCount = nextEnd - nextStart;
    avgT /= nextCount;
    avgP /= nextCount;

    const start = Math.floor(bucket * every) + 1;
    const end = Math.floor((bucket + 1) * every) + 1;
    const aT = window[chosen]!.t - origin;
    const aP = window[chosen]!.usd;
    let best = start;
    let bestArea = -1;
    for (let j = start; j < end; j++) {
      const p = window[j]!;
      const area = Math.abs((aT - avgT) * (p.usd - aP) - (aT - (p.t - origin)) * (avgP - aP));
      // Strictly larger only: on equal areas the earlier point stays.
      if (area > bestArea) {
        bestArea = area;
        best = j;
      }
    }
    chosen = best;
    times[bucket + 1] = window[best]!.t;
    prices[bucket + 1] = window[best]!.usd;
  }
  times[count - 1] = window[n - 1]!.t;
  prices[count - 1] = window[n - 1]!.usd;
}

// ---------------------------------------------------------------------------------------------
// Scales.

// The grid step for a span: for a quarter of it, the first of 1, 2, 2.5, 5 and 10 times the
// power of ten not above the quarter that is not below the quarter.
export function gridStep(span: number): number {
  const quarter = span / 4;
  if (!(quarter > 0) || !Number.isFinite(quarter)) return 1;
  let power = 10 ** Math.floor(Math.log10(quarter));
  // log10 can land a hair off for exact powers of ten.
  if (power > quarter) power /= 10;
  else if (power * 10 <= quarter) power *= 10;
  for (const factor of [1, 2, 2.5, 5, 10]) {
    const step = factor * power;
    if (step >= quarter * (1 - 1e-12)) return step;
  }
  return 10 * power;
}

// The dot radius of a buy on the page's chart.
export function dotRadius(usd: number): number {
  return Math.min(11, 3.5 + Math.sqrt(Math.max(0, usd)) / 9);
}

// Which dot a buy (by id) is drawn in.
export interface DotLookup {
  get(id: string): number | undefined;
}

// The lookup of `dotAt` (the dot of each of `buys`, by position) by id, made at the first
// question: most models are drawn and replaced without one.
function lazyLookup(buys: readonly BuyPoint[], dotAt: Int32Array): DotLookup {
  let byId: Map<string, number> | null = null;
  return {
    get(id) {
      if (!byId) {
        byId = new Map();
        for (let i = 0; i < buys.length; i++) byId.set(buys[i]!.id, dotAt[i]!);
      }
      return byId.get(id);
    },
  };
}

// The dots of the visible buys (in date order): one per cell of `cell` pixels that holds any,
// at the mean position of its buys and sized by what they cost together. A cell is keyed by its
// column and row, so the cost follows the buys, not the chart's size.
export function clusterDots(
  buys: readonly BuyPoint[],
  xOf: (t: number) => number,
  yOf: (price: number) => number,
  cell: number = DOT_CELLS[0],
): { dots: BuyDot[]; dotOf: DotLookup } {
  const dots: BuyDot[] = [];
  // The dot of each buy, by position; looked up by id only when a buy is selected.
  const dotAt = new Int32Array(buys.length);
  let at = 0;
  const cells = new Map<number, { index: number; sx: number; sy: number }>();
  for (const buy of buys) {
    const x = xOf(buy.t);
    const y = yOf(buy.priceUsd);
    const key = Math.floor(x / cell) * 100_000 + Math.floor(y / cell);
    const found = cells.get(key);
    if (!found) {
      cells.set(key, { index: dots.length, sx: x, sy: y });
      dotAt[at++] = dots.length;
      dots.push({ buy, first: buy, count: 1, usd: buy.usd, sats: buy.sats, x, y, r: dotRadius(buy.usd) });
      continue;
    }
    const dot = dots[found.index]!;
    found.sx += x;
    found.sy += y;
    dot.count += 1;
    dot.usd += buy.usd;
    dot.sats += buy.sats;
    if (buy.t >= dot.buy.t) dot.buy = buy;
    if (buy.t < dot.first.t) dot.first = buy;
    dot.x = found.sx / dot.count;
    dot.y = found.sy / dot.count;
    dot.r = dotRadius(dot.usd);
    dotAt[at++] = found.index;
  }
  return { dots, dotOf: lazyLookup(buys, dotAt) };
}

// The smallest cell size at which the buys make at most MAX_DOTS dots (the largest when none
// does). Only the cells are counted, each count stopping once it is over, so that years of buys
// are clustered once.
export function dotCell(buys: readonly BuyPoint[], xOf: (t: number) => number, yOf: (price: number) => number): number {
  const xs = new Float64Array(buys.length);
  const ys = new Float64Array(buys.length);
  for (let i = 0; i < buys.length; i++) {
    xs[i] = xOf(buys[i]!.t);
    ys[i] = yOf(buys[i]!.priceUsd);
  }
  for (const cell of DOT_CELLS) {
    const seen = new Set<number>();
    for (let i = 0; i < xs.length && seen.size <= MAX_DOTS; i++) {
      seen.add(Math.floor(xs[i]! / cell) * 100_000 + Math.floor(ys[i]! / cell));
    }
    if (seen.size <= MAX_DOTS) return cell;
  }
  return DOT_CELLS[DOT_CELLS.length - 1]!;
}

// The label of the average line, and the width of its pill.
export function averageLabel(price: number): { label: string; pillWidth: number } {
  const label = `Avg ${fmtFiatCompact(price)}`;
  return { label, pillWidth: 6.4 * label.length + 16 };
}

function timeText(range: RangeKey, t: number): string {
  if (range === '24H') return fmtChartTime(t);
  if (range === '1Y' || range === 'ALL') return fmtChartDate(t);
  return fmtChartShortDate(t);
}

// ---------------------------------------------------------------------------------------------
// The model.

export function priceChartGeometry(
  history: readonly PricePoint[],
  buys: readonly BuyPoint[],
  range: RangeKey,
  width: number,
  height: number,
  margins: ChartMargins,
  livePrice: number,
  averagePrice: number | null,
  now: number = Date.now(),
): ChartModel | null {
  const series = resample(rangeWindow(history as PricePoint[], range, now));
  if (!series) return null;
  const { times, prices } = series;
  const last = CHART_POINTS - 1;
  // The line always ends at the live price, now.
  times[last] = now;
  prices[last] = livePrice;
  const t0 = times[0]!;
  const t1 = times[last]!;

  const visible = buys.filter((b) => b.t >= t0 && b.t <= t1);

  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < CHART_POINTS; i++) {
    const p = prices[i]!;
    if (p < min) min = p;
    if (p > max) max = p;
  }
  for (const buy of visible) {
    if (buy.priceUsd < min) min = buy.priceUsd;
    if (buy.priceUsd > max) max = buy.priceUsd;
  }
  const span = max - min;
  const margin = span > 0 ? span * 0.06 : max * 0.01;
  const bottom = Math.max(0, min - margin);
  let top = max + margin;
  if (!(top > bottom)) top = bottom + 1;
  // A price that is no finite number (a stored record's, say) has no place on any axis.
  if (!Number.isFinite(top) || !Number.isFinite(bottom)) return null;

  const plot: PlotArea = {
    left: margins.left,
    top: margins.top,
    right: width - margins.right,
    bottom: height - margins.bottom,
    width: width - margins.left - margins.right,
    height: height - margins.top - margins.bottom,
  };
  const duration = t1 - t0;
  const xOf = (t: number) => plot.left + (duration > 0 ? ((t - t0) / duration) * plot.width : 0);
  const yOf = (price: number) => plot.top + (1 - (price - bottom) / (top - bottom)) * plot.height;

  const xs = new Float64Array(CHART_POINTS);
  const ys = new Float64Array(CHART_POINTS);
  for (let i = 0; i < CHART_POINTS; i++) {
    xs[i] = xOf(times[i]!);
    ys[i] = yOf(prices[i]!);
  }

  const grid: GridLine[] = [];
  const step = gridStep(top - bottom);
  // A quarter of the range per step: five lines or so, and never more than a dozen tries, even
  // where the range is too wide for its steps to add up exactly.
  for (let k = Math.ceil(bottom / step), tries = 0; k * step <= top && tries < 12; k++, tries++) {
    const price = k * step;
    const y = yOf(price);
    if (y < plot.top - 2 || y > plot.bottom + 2) continue;
    grid.push({
      price,
      y,
      x1: margins.left,
      x2: plot.right + 6,
      label: fmtFiatCompact(price),
      labelX: plot.right + 10,
      labelY: y + 3.5,
    });
  }

  const timeLabels: TimeLabel[] = [];
  for (let k = 0; k <= 4; k++) {
    const t = t0 + (k / 4) * duration;
    timeLabels.push({ t, x: xOf(t), text: timeText(range, t), anchor: k === 0 ? 'start' : k === 4 ? 'end' : 'middle' });
  }

  const { dots, dotOf } = clusterDots(visible, xOf, yOf, dotCell(visible, xOf, yOf));

  let average: AverageLine | null = null;
  if (averagePrice !== null && averagePrice > 0) {
    const y = yOf(averagePrice);
    if (y > plot.top + 4 && y < plot.bottom - 4) average = { price: averagePrice, y, ...averageLabel(averagePrice) };
  }

  return {
    width,
    height,
    plot,
    times,
    prices,
    xs,
    ys,
    t0,
    t1,
    bottom,
    top,
    grid,
    timeLabels,
    dots,
    dotOf,
    visibleBuys: visible.length,
    average,
    xOf,
    yOf,
  };
}

// ---------------------------------------------------------------------------------------------
// Reading the drawing back.

// The price drawn at a vertical position, found by 40 steps of geometric bisection between
// 0.005 and 2,000,000, so that it follows whatever scale `yOf` draws with.
export function priceAtY(yOf: (price: number) => number, y: number): number {
  let lo = 0.005;
  let hi = 2_000_000;
  for (let i = 0; i < 40; i++) {
    const mid = Math.sqrt(lo * hi);
    // Higher prices are drawn higher up, at smaller y.
    if (yOf(mid) > y) lo = mid;
    else hi = mid;
  }
  return Math.sqrt(lo * hi);
}

// The index of the drawn point nearest to x horizontally; the first one on a tie.
export function nearestIndex(xs: ArrayLike<number>, x: number): number {
  let best = 0;
  let bestDistance = Infinity;
  for (let i = 0; i < xs.length; i++) {
    const distance = Math.abs(xs[i]! - x);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// SVG path data of the line through the points, and of the area below it down to `baseY`.
export function linePath(xs: ArrayLike<number>, ys: ArrayLike<number>): string {
  let d = '';
  for (let i = 0; i < xs.length; i++) d += `${i === 0 ? 'M' : 'L'}${xs[i]!.toFixed(2)},${ys[i]!.toFixed(2)}`;
  return d;
}

export function areaPath(xs: ArrayLike<number>, ys: ArrayLike<number>, baseY: number): string {
  if (xs.length === 0) return '';
  const base = baseY.toFixed(2);
  return `${linePath(xs, ys)}L${xs[xs.length - 1]!.toFixed(2)},${base}L${xs[0]!.toFixed(2)},${base}Z`;
}
