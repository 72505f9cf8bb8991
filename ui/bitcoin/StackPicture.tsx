// The stack picture: the Bitcoin page's chart with the user's buys, the stack and the cost
// basis as a 1200 × 630 image to share, drawn locally and never uploaded. Drawing is two steps:
// `stackPictureLayout` decides every text, position and value (pure, and the place where hiding
// fiat amounts takes effect), and `paintStackPicture` puts that layout on a 2D canvas.

import { useEffect, useRef, useState } from 'preact/hooks';

import { downloadBlob } from '../data/download';
import { roundedRect } from '../kit/canvas';
import { Modal, ModalHead } from '../kit/Modal';
import type { BuyPoint, CostBasis } from '../market/costBasis';
import { fmtFiat, fmtPercentSize, fmtSats } from '../market/format';
import type { PricePoint, RangeKey } from '../market/history';
import { fmtChartDate, NO_MARGINS, priceChartGeometry } from './chartGeometry';
import { drawPelloryMark, PELLORY_WEB_ADDRESS } from './mark';
import { THEME_COLORS } from '../kit/themeColors';

export const PICTURE_WIDTH = 1200;
export const PICTURE_HEIGHT = 630;
export const PICTURE_FILE_NAME = 'my-bitcoin-stack.png';

export const PICTURE_COLORS = {
  paper: THEME_COLORS.paper,
  card: THEME_COLORS.card,
  ink: THEME_COLORS.ink,
  ink2: THEME_COLORS.ink2,
  ink3: THEME_COLORS.ink3,
  accent: THEME_COLORS.btc,
  accentText: THEME_COLORS.btcInk,
  pos: THEME_COLORS.pos,
  neg: THEME_COLORS.neg,
  hair: 'rgba(26, 23, 20, 0.075)',
  grid: 'rgba(26, 23, 20, 0.06)',
} as const;

const FAMILY = '"Helvetica Neue", Helvetica, Arial, sans-serif';

export function pictureFont(size: number, weight: number | 'bold', italic = false): string {
  return `${italic ? 'italic ' : ''}${weight} ${size}px ${FAMILY}`;
}

export interface PictureText {
  text: string;
  x: number;
  y: number;
  font: string;
  color: string;
  align: 'left' | 'right' | 'center';
}

export interface PictureChart {
  box: { left: number; top: number; right: number; bottom: number };
  gridYs: number[];
  xs: number[];
  ys: number[];
  dots: { x: number; y: number; r: number }[];
  average: { y: number; text: PictureText } | null;
  end: { x: number; y: number };
}

export interface StackLayout {
  width: number;
  height: number;
  texts: PictureText[];
  mark: { x: number; y: number; size: number };
  hairline: { x1: number; x2: number; y: number };
  chart: PictureChart | null;
}

export interface StackPictureInput {
  history: readonly PricePoint[];
  buys: readonly BuyPoint[];
  basis: CostBasis;
  range: RangeKey;
  livePrice: number;
  hideFiat: boolean;
  now: number;
}

export type MeasureText = (text: string, font: string) => number;

// "+12.3%" / "−4.0%" style sign for the picture's figures; 0 counts as up.
function signOf(up: boolean): string {
  return up ? '+' : '−';
}

export function stackPictureLayout(input: StackPictureInput, measure: MeasureText): StackLayout {
  const { basis, hideFiat } = input;
  const W = PICTURE_WIDTH;
  const C = PICTURE_COLORS;
  const texts: PictureText[] = [];
  const text = (t: string, x: number, y: number, font: string, color: string, align: PictureText['align'] = 'left') => {
    const item = { text: t, x, y, font, color, align };
    texts.push(item);
    return item;
  };

  text('M Y   B I T C O I N   S T A C K', 72, 84, pictureFont(17, 'bold'), C.ink3);
  text(hideFiat ? `${fmtSats(basis.totalSats)} sats` : fmtFiat(basis.currentValueUsd), 70, 140, pictureFont(52, 'bold'), C.ink);
  const pct = basis.unrealizedPct;
  const up = (pct ?? 0) >= 0;
  if (pct !== null) {
    text(`${up ? '▲' : '▼'} ${fmtPercentSize(pct)}% on cost basis`, 72, 172, pictureFont(19, 500), up ? C.pos : C.neg);
  }

  const brandFont = pictureFont(16, 'bold');
  text('PELLORY', W - 72, 86, brandFont, C.ink3, 'right');
  text(fmtChartDate(input.now), W - 72, 110, pictureFont(14, 500), C.ink3, 'right');
  const mark = { x: W - 72 - measure('PELLORY', brandFont) - 22, y: 79, size: 30 };

  const chart = pictureChart(input);

  const hairline = { x1: 72, x2: W - 72, y: 498 };
  const columnWidth = (W - 144) / 4;
  const pl = hideFiat
    ? `${signOf(up)}${fmtPercentSize(pct ?? 0)}%`
    : `${signOf(up)}${fmtFiat(Math.abs(basis.unrealizedUsd))}`;
  const columns: [string, string, string][] = [
    ['SATS STACKED', fmtSats(basis.totalSats), C.ink],
    ['AVG BUY PRICE', basis.avgPriceUsd !== null ? fmtFiat(basis.avgPriceUsd) : '—', C.ink],
    hideFiat ? ['BUYS', String(basis.buyCount), C.ink] : ['INVESTED', fmtFiat(basis.totalUsd), C.ink],
    ['P/L', pl, up ? C.pos : C.neg],
  ];
  columns.forEach(([label, value, color], i) => {
    const x = 72 + i * columnWidth;
    text(label, x, 530, pictureFont(13, 'bold'), C.ink3);
    text(value, x, 560, pictureFont(24, 'bold'), color);
  });

  const leadFont = pictureFont(15, 500);
  const addressFont = pictureFont(15, 'bold');
  const lead = 'See yours today at ';
  const leadWidth = measure(lead, leadFont);
  const start = W / 2 - (leadWidth + measure(PELLORY_WEB_ADDRESS, addressFont)) / 2;
  text(lead, start, 592, leadFont, C.ink3);
  text(PELLORY_WEB_ADDRESS, start + leadWidth, 592, addressFont, C.accentText);

  return { width: W, height: PICTURE_HEIGHT, texts, mark, hairline, chart };
}

// The page's chart model at 1000 × 400 without margins, mapped into the picture's chart box.
function pictureChart(input: StackPictureInput): PictureChart | null {
  const model = priceChartGeometry(
    input.history,
    input.buys,
    input.range,
    1000,
    400,
    NO_MARGINS,
    input.livePrice,
    input.basis.avgPriceUsd,
    input.now,
  );
  if (!model) return null;
  const box = { left: 72, top: 200, right: PICTURE_WIDTH - 72, bottom: 450 };
  const sx = (box.right - box.left) / 1000;
  const sy = (box.bottom - box.top) / 400;
  const X = (x: number) => box.left + x * sx;
  const Y = (y: number) => box.top + y * sy;
  const boxHeight = box.bottom - box.top;
  const xs = Array.from(model.xs, X);
  const ys = Array.from(model.ys, Y);
  let average: PictureChart['average'] = null;
  if (model.average) {
    const y = Y(model.average.y);
    average = {
      y,
      text: {
        text: model.average.label,
        x: box.right - 8,
        y: y - 9,
        font: pictureFont(15, 'bold'),
        color: PICTURE_COLORS.accentText,
        align: 'right',
      },
    };
  }
  return {
    box,
    gridYs: [0, 1, 2, 3].map((k) => box.top + (k * boxHeight) / 3),
    xs,
    ys,
    dots: model.dots.map((dot) => ({ x: X(dot.x), y: Y(dot.y), r: Math.min(15, 5 + Math.sqrt(dot.buy.usd) / 7) })),
    average,
    end: { x: xs[xs.length - 1]!, y: ys[ys.length - 1]! },
  };
}

function paintText(ctx: CanvasRenderingContext2D, t: PictureText): void {
  ctx.font = t.font;
  ctx.fillStyle = t.color;
  ctx.textAlign = t.align;
  ctx.fillText(t.text, t.x, t.y);
}

export function paintStackPicture(ctx: CanvasRenderingContext2D, layout: StackLayout): void {
  const C = PICTURE_COLORS;
  const { width: W, height: H } = layout;
  ctx.save();
  ctx.textBaseline = 'alphabetic';
  ctx.fillStyle = C.paper;
  ctx.fillRect(0, 0, W, H);
  roundedRect(ctx, 26, 26, W - 52, H - 52, 30);
  ctx.fillStyle = C.card;
  ctx.fill();
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = C.hair;
  ctx.stroke();

  const chart = layout.chart;
  if (chart) {
    const { box } = chart;
    ctx.lineWidth = 1;
    ctx.strokeStyle = C.grid;
    for (const y of chart.gridYs) {
      ctx.beginPath();
      ctx.moveTo(box.left, y);
      ctx.lineTo(box.right, y);
      ctx.stroke();
    }

    const trace = () => {
      ctx.beginPath();
      chart.xs.forEach((x, i) => (i === 0 ? ctx.moveTo(x, chart.ys[i]!) : ctx.lineTo(x, chart.ys[i]!)));
    };
    trace();
    ctx.lineTo(chart.xs[chart.xs.length - 1]!, box.bottom);
    ctx.lineTo(chart.xs[0]!, box.bottom);
    ctx.closePath();
    const area = ctx.createLinearGradient(0, box.top, 0, box.bottom);
    area.addColorStop(0, 'rgba(247, 147, 26, 0.18)');
    area.addColorStop(1, 'rgba(247, 147, 26, 0)');
    ctx.fillStyle = area;
    ctx.fill();

    trace();
    ctx.strokeStyle = C.accent;
    ctx.lineWidth = 3;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.stroke();

    if (chart.average) {
      ctx.save();
      ctx.globalAlpha = 0.75;
      ctx.setLineDash([7, 7]);
      ctx.strokeStyle = C.accentText;
      ctx.lineWidth = 2;
      ctx.lineCap = 'butt';
      ctx.beginPath();
      ctx.moveTo(box.left, chart.average.y);
      ctx.lineTo(box.right, chart.average.y);
      ctx.stroke();
      ctx.restore();
      paintText(ctx, chart.average.text);
    }

    ctx.fillStyle = C.accent;
    ctx.strokeStyle = C.card;
    ctx.lineWidth = 2.2;
    for (const dot of chart.dots) {
      ctx.beginPath();
      ctx.arc(dot.x, dot.y, dot.r, 0, 2 * Math.PI);
      ctx.fill();
      ctx.stroke();
    }

    ctx.beginPath();
    ctx.arc(chart.end.x, chart.end.y, 10, 0, 2 * Math.PI);
    ctx.fillStyle = 'rgba(247, 147, 26, 0.22)';
    ctx.fill();
    ctx.beginPath();
    ctx.arc(chart.end.x, chart.end.y, 4.5, 0, 2 * Math.PI);
    ctx.fillStyle = C.accent;
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = C.card;
    ctx.stroke();
  }

  ctx.strokeStyle = C.hair;
  ctx.lineWidth = 1.5;
  ctx.setLineDash([]);
  ctx.beginPath();
  ctx.moveTo(layout.hairline.x1, layout.hairline.y);
  ctx.lineTo(layout.hairline.x2, layout.hairline.y);
  ctx.stroke();

  for (const t of layout.texts) paintText(ctx, t);
  drawPelloryMark(ctx, layout.mark.x, layout.mark.y, layout.mark.size);
  ctx.restore();
}

function canvasBlob(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob), 'image/png');
    } catch {
      resolve(null);
    }
  });
}

function canShareFiles(): boolean {
  try {
    const probe = new File([new Uint8Array(0)], 'stack.png', { type: 'image/png' });
    return typeof navigator.canShare === 'function' && typeof navigator.share === 'function' && navigator.canShare({ files: [probe] });
  } catch {
    return false;
  }
}

export interface StackPictureProps {
  open: boolean;
  onClose(): void;
  history: readonly PricePoint[] | null;
  buys: readonly BuyPoint[];
  basis: CostBasis;
  range: RangeKey;
  livePrice: number;
  now?: () => number;
}

type DrawState = 'waiting' | 'drawn' | 'no-canvas';

// The "Share" dialog of the Bitcoin page. Stays mounted while the page is open, so the choice to
// hide fiat amounts (ticked at first) is kept between openings.
export function StackPicture(props: StackPictureProps) {
  const [hideFiat, setHideFiat] = useState(true);
  if (!props.open) return null;
  return <StackDialog {...props} hideFiat={hideFiat} setHideFiat={setHideFiat} />;
}

function StackDialog(props: StackPictureProps & { hideFiat: boolean; setHideFiat(hide: boolean): void }) {
  const { onClose, history, buys, basis, range, livePrice, hideFiat, setHideFiat, now = Date.now } = props;
  const canvas = useRef<HTMLCanvasElement>(null);
  const [state, setState] = useState<DrawState>('waiting');
  const [shareable, setShareable] = useState(false);

  useEffect(() => {
    const element = canvas.current;
    if (!element || !history) return;
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = element.getContext('2d');
    } catch {
      ctx = null;
    }
    if (!ctx) {
      setState('no-canvas');
      return;
    }
    const context = ctx;
    const measure: MeasureText = (text, font) => {
      context.font = font;
      return context.measureText(text).width;
    };
    const layout = stackPictureLayout({ history, buys, basis, range, livePrice, hideFiat, now: now() }, measure);
    context.clearRect(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
    paintStackPicture(context, layout);
    setState('drawn');
    setShareable(canShareFiles());
  }, [history, buys, basis, range, livePrice, hideFiat]);

  const save = async () => {
    const element = canvas.current;
    const blob = element && (await canvasBlob(element));
    if (blob) downloadBlob(PICTURE_FILE_NAME, blob);
  };

  const share = async () => {
    const element = canvas.current;
    const blob = element && (await canvasBlob(element));
    if (!blob) return;
    const file = new File([blob], PICTURE_FILE_NAME, { type: 'image/png' });
    try {
      await navigator.share({ files: [file], title: 'My Bitcoin stack' });
    } catch {
      // Dismissed or refused: nothing to tell.
    }
  };

  return (
    <Modal onClose={onClose} label="Share your stack" width={680} class="stack-picture">
      <ModalHead title="Share your stack" />
      <p class="stack-picture-hint">Saves a picture of this chart — nothing leaves your device until you send it.</p>
      <div class="stack-picture-frame">
        <canvas ref={canvas} width={PICTURE_WIDTH} height={PICTURE_HEIGHT} class="stack-picture-canvas" />
        {state === 'no-canvas' && (
          <p class="stack-picture-unavailable" role="status">
            This window can’t draw pictures, so there is no image to save.
          </p>
        )}
      </div>
      <label class="stack-picture-option">
        <input type="checkbox" checked={hideFiat} onChange={(event) => setHideFiat(event.currentTarget.checked)} />
        {' Hide fiat amounts (sats & % only)'}
      </label>
      <div class="stack-picture-actions">
        <button type="button" class="btn btn-secondary pill" onClick={onClose}>
          Close
        </button>
        {shareable && (
          <button type="button" class="btn btn-secondary pill" onClick={share}>
            Share…
          </button>
        )}
        <button type="button" class="btn btn-primary pill" disabled={state !== 'drawn'} onClick={save}>
          Save image
        </button>
      </div>
    </Modal>
  );
}
