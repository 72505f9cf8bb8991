// The Bitcoin page's price chart: the history of the chosen range as an orange line over a
// faint area, the user's buys as dots sized by what they cost, the average buy price as a
// dashed line, and a tooltip that reads what is under the pointer. The model is recomputed only
// when its inputs change; pointer movement only reads it.

import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

import { memoLast } from '../data/memo';

import { stackSatsAt, type BuyPoint } from '../market/costBasis';
import { fmtFiat, fmtSats } from '../market/format';
import type { PricePoint, RangeKey } from '../market/history';
import {
  areaPath,
  fmtBuyDate,
  fmtChartDate,
  fmtChartShortDate,
  fmtChartTime,
  linePath,
  nearestIndex,
  priceAtY,
  priceChartGeometry,
  type BuyDot,
  type ChartMargins,
  type ChartModel,
} from './chartGeometry';

export const CHART_HEIGHT = 340;
export const CHART_MARGINS: ChartMargins = { left: 10, right: 62, top: 18, bottom: 30 };
export const CHART_MIN_WIDTH = 320;
const MORPH_MS = 350;
const TOOLTIP_ROOM = 235;

export interface TooltipContent {
  head: string;
  rows: [label: string, value: string][];
}

// "0.00125" from 125,000 sats: up to eight decimals, no trailing zeros or point.
export function btcAmountText(sats: number): string {
  return (sats / 1e8).toFixed(8).replace(/0+$/, '').replace(/\.$/, '');
}

export function buyTooltip(buy: BuyPoint): TooltipContent {
  return {
    head: `${fmtBuyDate(buy.iso).toUpperCase()} — YOUR BUY`,
    rows: [
      ['Amount', fmtFiat(buy.usd)],
      ['Price', fmtFiat(buy.priceUsd)],
      ['Acquired', `+${btcAmountText(buy.sats)} BTC`],
      ['', `${fmtSats(buy.sats)} sats`],
      ['Stack after', `${fmtSats(buy.cumSats)} sats`],
    ],
  };
}

// The tooltip of a dot: its buy, or what the buys it holds add up to.
export function dotTooltip(dot: BuyDot): TooltipContent {
  if (dot.count === 1) return buyTooltip(dot.buy);
  return {
    head: `${dot.count} BUYS — ${fmtBuyDate(dot.first.iso).toUpperCase()} TO ${fmtBuyDate(dot.buy.iso).toUpperCase()}`,
    rows: [
      ['Amount', fmtFiat(dot.usd)],
      ['Acquired', `+${btcAmountText(dot.sats)} BTC`],
      ['', `${fmtSats(dot.sats)} sats`],
      ['Stack after', `${fmtSats(dot.buy.cumSats)} sats`],
    ],
  };
}

export function lineTooltip(range: RangeKey, moment: number, price: number, buys: readonly BuyPoint[]): TooltipContent {
  const head =
    range === '24H' || range === '7D' ? `${fmtChartShortDate(moment)} · ${fmtChartTime(moment)}` : fmtChartDate(moment);
  const rows: TooltipContent['rows'] = [['Price', fmtFiat(price)]];
  const stack = stackSatsAt(buys, moment);
  if (stack > 0) {
    rows.push(['Your stack', `${fmtSats(stack)} sats`]);
    rows.push(['Worth then', fmtFiat((stack / 1e8) * price)]);
  }
  return { head: head.toUpperCase(), rows };
}

export function dotLabel(dot: BuyDot): string {
  const buy = dot.buy;
  if (dot.count === 1) return `Buy on ${fmtBuyDate(buy.iso)}: ${fmtFiat(buy.usd)} at ${fmtFiat(buy.priceUsd)}`;
  return `${dot.count} buys from ${fmtBuyDate(dot.first.iso)} to ${fmtBuyDate(buy.iso)}: ${fmtFiat(dot.usd)}`;
}

interface DotsProps {
  dots: readonly BuyDot[];
  // The index of the dot that holds the chosen buy, or -1.
  selected: number;
}

// The dots, drawn again only when they or the choice change: not on every pointer move or frame
// of the line's morph. Their events are handled by the layer (see `data-dot`).
const Dots = memo(function Dots({ dots, selected }: DotsProps) {
  return (
    <>
      {dots.map((dot, i) => (
        <circle
          key={dot.buy.id}
          class={`chart-dot${i === selected ? ' selected' : ''}`}
          cx={dot.x}
          cy={dot.y}
          r={i === selected ? dot.r + 2 : dot.r}
          tabindex={0}
          role="button"
          aria-pressed={i === selected}
          aria-label={dotLabel(dot)}
          data-buy={dot.buy.id}
          data-dot={i}
        />
      ))}
    </>
  );
});

// What the chart shows, as one sentence for assistive technology: where the line starts and
// ends, its low and high, the buys it marks and the average buy line.
export function chartSummary(model: ChartModel, range: RangeKey, average: number | null): string {
  const when = (t: number) => (range === '24H' || range === '7D' ? `${fmtChartShortDate(t)} ${fmtChartTime(t)}` : fmtChartDate(t));
  let low = Infinity;
  let high = -Infinity;
  for (const price of model.prices) {
    low = Math.min(low, price);
    high = Math.max(high, price);
  }
  const first = model.prices[0]!;
  const last = model.prices[model.prices.length - 1]!;
  const parts = [
    `The price went from ${fmtFiat(first)} on ${when(model.t0)} to ${fmtFiat(last)} now`,
    `its low was ${fmtFiat(low)} and its high ${fmtFiat(high)}`,
    `${model.visibleBuys} of your buys ${model.visibleBuys === 1 ? 'is' : 'are'} marked`,
  ];
  if (model.average && average !== null) parts.push(`the dashed line is your average buy price, ${fmtFiat(average)}`);
  return `${parts.join('; ')}.`;
}

// Where the tooltip box goes for a point with `rows` rows in a chart `width` wide.
export function tooltipPosition(x: number, y: number, rows: number, width: number): { left: number; top: number } {
  return { left: Math.max(4, Math.min(x + 14, width - TOOLTIP_ROOM)), top: Math.max(6, y - (12 + 26 * rows)) };
}

const easeInOutCubic = (p: number) => (p < 0.5 ? 4 * p * p * p : 1 - (-2 * p + 2) ** 3 / 2);

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

interface Shape {
  xs: Float64Array;
  ys: Float64Array;
}

type Hover =
  | { kind: 'buy'; dot: BuyDot }
  | { kind: 'line'; index: number };

// The chart's width follows its container: the container's width less 20, at least 320.
// The width last measured, which a new visit starts from (so its first model is the right one).
let lastWidth = CHART_MIN_WIDTH;

function useChartWidth(container: { current: HTMLElement | null }): number {
  const [width, setWidth] = useState(lastWidth);
  useLayoutEffect(() => {
    const element = container.current;
    if (!element) return;
    const measure = () => {
      lastWidth = Math.max(CHART_MIN_WIDTH, Math.round(element.clientWidth - 20));
      setWidth(lastWidth);
    };
    measure();
    if (typeof ResizeObserver === 'function') {
      const observer = new ResizeObserver(measure);
      observer.observe(element);
      return () => observer.disconnect();
    }
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);
  return width;
}

let gradientIds = 0;

// The last model, kept across visits of the page.
const geometryOf = memoLast(
  (history: readonly PricePoint[], buys: readonly BuyPoint[], range: RangeKey, width: number, livePrice: number, average: number | null, minute: number) =>
    priceChartGeometry(history, buys, range, width, CHART_HEIGHT, CHART_MARGINS, livePrice, average, minute * 60_000 + 59_999),
);

export interface PriceChartProps {
  history: readonly PricePoint[] | null;
  buys: readonly BuyPoint[];
  range: RangeKey;
  livePrice: number;
  average: number | null;
  selectedId: string | null;
  onSelect(id: string | null): void;
  onVisibleCount(count: number): void;
  now?: () => number;
}

export function PriceChart(props: PriceChartProps) {
  const { history, buys, range, livePrice, average, selectedId, onSelect, onVisibleCount, now = Date.now } = props;
  const container = useRef<HTMLDivElement>(null);
  const width = useChartWidth(container);
  const gradientId = useMemo(() => `price-area-${++gradientIds}`, []);

  // The clock is read once a minute at most, so that a new visit can reuse the last model.
  const minute = Math.floor(now() / 60_000);
  const model = history ? geometryOf(history, buys, range, width, livePrice, average, minute) : null;

  const summary = useMemo(() => (model ? chartSummary(model, range, average) : null), [model]);

  // Before paint: the caption never shows a count from the previous range for a frame.
  useLayoutEffect(() => {
    onVisibleCount(model?.visibleBuys ?? 0);
  }, [model]);

  // The drawn shape: the model's own, or an in-between one while the line morphs to a new range.
  const [morph, setMorph] = useState<Shape | null>(null);
  const drawn = useRef<Shape | null>(null);
  const drawnRange = useRef(range);
  useLayoutEffect(() => {
    const from = drawn.current;
    const rangeChanged = drawnRange.current !== range;
    drawnRange.current = range;
    if (!model) {
      drawn.current = null;
      setMorph(null);
      return;
    }
    const to: Shape = { xs: model.xs, ys: model.ys };
    if (!rangeChanged || !from || prefersReducedMotion() || typeof requestAnimationFrame !== 'function') {
      drawn.current = to;
      setMorph(null);
      return;
    }
    setMorph(from);
    let frame = 0;
    let start: number | null = null;
    const step = (time: number) => {
      start ??= time;
      const p = Math.min(1, (time - start) / MORPH_MS);
      if (p >= 1) {
        drawn.current = to;
        setMorph(null);
        return;
      }
      const e = easeInOutCubic(p);
      const xs = new Float64Array(to.xs.length);
      const ys = new Float64Array(to.ys.length);
      for (let i = 0; i < xs.length; i++) {
        xs[i] = from.xs[i]! + (to.xs[i]! - from.xs[i]!) * e;
        ys[i] = from.ys[i]! + (to.ys[i]! - from.ys[i]!) * e;
      }
      drawn.current = { xs, ys };
      setMorph(drawn.current);
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [model]);

  const [hover, setHover] = useState<Hover | null>(null);
  useEffect(() => setHover(null), [range]);

  if (!history) {
    return (
      <div class="price-chart" ref={container}>
        <div class="chart-loading" style={{ height: `${CHART_HEIGHT}px` }}>
          Loading price history…
        </div>
      </div>
    );
  }

  const shape: Shape | null = model ? morph ?? { xs: model.xs, ys: model.ys } : null;

  // What lies under a point of the chart, in chart units.
  const under = (x: number, y: number): Hover | null => {
    if (!model || !shape) return null;
    for (let i = model.dots.length - 1; i >= 0; i--) {
      const dot = model.dots[i]!;
      if (Math.hypot(dot.x - x, dot.y - y) <= dot.r + 2) return { kind: 'buy', dot };
    }
    if (x < model.plot.left || x > model.plot.right) return null;
    return { kind: 'line', index: nearestIndex(shape.xs, x) };
  };

  const local = (event: MouseEvent): [number, number] => {
    const svg = event.currentTarget as SVGSVGElement;
    const rect = svg.getBoundingClientRect();
    const sx = rect.width > 0 ? width / rect.width : 1;
    const sy = rect.height > 0 ? CHART_HEIGHT / rect.height : 1;
    return [(event.clientX - rect.left) * sx, (event.clientY - rect.top) * sy];
  };

  const selectedDot = selectedId !== null && model ? (model.dotOf.get(selectedId) ?? -1) : -1;
  const toggle = (dot: BuyDot) => onSelect(model && selectedDot >= 0 && model.dots[selectedDot] === dot ? null : dot.buy.id);
  // The dot an event of the dots layer came from.
  const dotAt = (event: Event): BuyDot | null => {
    const index = (event.target as Element | null)?.getAttribute?.('data-dot');
    return index == null || !model ? null : (model.dots[Number(index)] ?? null);
  };
  const onPointer = (event: MouseEvent) => setHover(under(...local(event)));
  const onClick = (event: MouseEvent) => {
    const found = under(...local(event));
    setHover(found);
    if (found?.kind === 'buy') toggle(found.dot);
  };

  let tooltip: { content: TooltipContent; left: number; top: number } | null = null;
  let crosshair: number | null = null;
  if (model && shape && hover) {
    if (hover.kind === 'buy') {
      const content = dotTooltip(hover.dot);
      tooltip = { content, ...tooltipPosition(hover.dot.x, hover.dot.y, content.rows.length, width) };
    } else {
      const x = shape.xs[hover.index]!;
      const y = shape.ys[hover.index]!;
      const moment = model.t0 + ((x - model.plot.left) / model.plot.width) * (model.t1 - model.t0);
      const content = lineTooltip(range, moment, priceAtY(model.yOf, y), buys);
      tooltip = { content, ...tooltipPosition(x, y, content.rows.length, width) };
      crosshair = x;
    }
  }

  const last = shape ? shape.xs.length - 1 : 0;
  return (
    <div class="price-chart" ref={container}>
      <svg
        class="chart-svg"
        width={width}
        height={CHART_HEIGHT}
        viewBox={`0 0 ${width} ${CHART_HEIGHT}`}
        role="group"
        aria-label="Bitcoin price chart with your purchases marked"
        aria-describedby={summary ? `${gradientId}-summary` : undefined}
        onMouseMove={onPointer}
        onClick={onClick}
        onMouseLeave={() => setHover(null)}
      >
        {model && shape && (
          <>
            <defs>
              <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" stop-color="#F7931A" stop-opacity="0.18" />
                <stop offset="100%" stop-color="#F7931A" stop-opacity="0" />
              </linearGradient>
            </defs>
            <g class="chart-layer" key={range}>
              {model.grid.map((line) => (
                <g class="chart-grid" key={line.price}>
                  <line x1={line.x1} x2={line.x2} y1={line.y} y2={line.y} />
                  <text x={line.labelX} y={line.labelY}>
                    {line.label}
                  </text>
                </g>
              ))}
              {model.timeLabels.map((label) => (
                <text
                  class="chart-time"
                  key={label.t}
                  x={label.x}
                  y={CHART_HEIGHT - CHART_MARGINS.bottom + 20}
                  text-anchor={label.anchor}
                >
                  {label.text}
                </text>
              ))}
            </g>
            <path class="chart-area" d={areaPath(shape.xs, shape.ys, model.plot.bottom)} fill={`url(#${gradientId})`} />
            <path class="chart-line" d={linePath(shape.xs, shape.ys)} />
            {model.average && (
              <g class="chart-layer chart-average" key={`avg-${range}`}>
                <line x1={model.plot.left} x2={model.plot.right} y1={model.average.y} y2={model.average.y} />
                <rect
                  x={model.plot.right - model.average.pillWidth}
                  y={model.average.y - 10}
                  width={model.average.pillWidth}
                  height={20}
                  rx={10}
                />
                <text x={model.plot.right - model.average.pillWidth / 2} y={model.average.y + 4} text-anchor="middle">
                  {model.average.label}
                </text>
              </g>
            )}
            {crosshair !== null && (
              <line class="chart-crosshair" x1={crosshair} x2={crosshair} y1={model.plot.top} y2={model.plot.bottom} />
            )}
            <g
              class="chart-layer chart-dots"
              key={`dots-${range}`}
              onClick={(event) => {
                const dot = dotAt(event);
                if (!dot) return;
                event.stopPropagation();
                setHover({ kind: 'buy', dot });
                toggle(dot);
              }}
              onFocusIn={(event) => {
                const dot = dotAt(event);
                if (dot) setHover({ kind: 'buy', dot });
              }}
              onFocusOut={() => setHover(null)}
              onKeyDown={(event) => {
                const dot = dotAt(event);
                if (dot && (event.key === 'Enter' || event.key === ' ')) {
                  event.preventDefault();
                  toggle(dot);
                }
              }}
            >
              <Dots dots={model.dots} selected={selectedDot} />
            </g>
            <circle class="chart-live-halo" cx={shape.xs[last]} cy={shape.ys[last]} r={8} />
            <circle class="chart-live-dot" cx={shape.xs[last]} cy={shape.ys[last]} r={3.4} />
          </>
        )}
      </svg>
      {summary && (
        <p class="sr-only" id={`${gradientId}-summary`}>
          {summary}
        </p>
      )}
      {tooltip && (
        <div
          class="chart-tooltip"
          role="status"
          style={{ left: `${tooltip.left}px`, top: `${tooltip.top}px` }}
        >
          <div class="chart-tooltip-head">{tooltip.content.head}</div>
          {tooltip.content.rows.map(([label, value], i) => (
            <div class="chart-tooltip-row" key={i}>
              <span>{label}</span>
              <span class="num">{value}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
