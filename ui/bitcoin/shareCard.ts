// The spending-breakdown card: a 1080-pixel-wide picture of a period's spending (a donut and a
// ranked list) drawn locally for sharing, with a text caption to paste beside it.
//
// Drawing happens in two steps. `layoutShareCard` decides everything (what is written where,
// in which font and colour, which arcs and dots are drawn) as a flat list of operations, given
// only a way to measure text; `paintShareCard` replays that list on a 2D canvas. The layout is
// what the tests read; the painter is kept too thin to be wrong in interesting ways.

import type { Denomination } from '../data/document';
import { fmtBtc, fmtFiat, fmtSats } from '../market/format';
import { SATS_PER_BTC } from '../market/units';
import { GROUPS, iconColor, isGroupCode } from '../spending/categories';
import { drawPelloryMark, PELLORY_WEB_ADDRESS } from './mark';
import { THEME_COLORS } from '../kit/themeColors';

export type SliceNoun = 'category' | 'icon';

// One segment of the spending breakdown: a category group (code "b", "n", "d" or "f") or an
// icon (its key). `color` is a literal colour or a theme colour name ("--neg", "var(--neg)").
export interface ShareSlice {
  code: string;
  label: string;
  usd: number;
  sats: number;
  color: string;
}

export interface ShareCardInput {
  periodLabel: string;
  // Largest first for icons, in category order for categories, as the breakdown shows them.
  slices: readonly ShareSlice[];
  totalUsd: number;
  totalSats: number;
  denom: Denomination;
  // Percentages in place of amounts.
  hideAmounts: boolean;
  sliceNoun?: SliceNoun;
}

// ---- Drawing constants ----

export const CARD_WIDTH = 1080;
const CENTER_X = CARD_WIDTH / 2;
const LIST_TOP = 810;
const ROW_HEIGHT = 96;
const MAX_ROWS = 8;
const MORE_HEIGHT = 54;
const FOOTER_HEIGHT = 150;
const LEFT = 84;
const RIGHT = 996;
const RULE_WIDTH = RIGHT - LEFT;
const RULE_THICKNESS = 2;
const TEXT_LEFT = 130;
const LABEL_ROOM = 866;
const LABEL_GAP = 40;

const DONUT = { cx: CENTER_X, cy: 524, r: 207, width: 46, gapDegrees: 3, minLength: 2 };

export const CARD_COLORS = {
  paper: THEME_COLORS.paper,
  card: THEME_COLORS.card,
  ink: THEME_COLORS.ink,
  ink2: THEME_COLORS.ink2,
  ink3: THEME_COLORS.ink3,
  accent: THEME_COLORS.btc,
  accentText: THEME_COLORS.btcInk,
  pos: THEME_COLORS.pos,
  neg: THEME_COLORS.neg,
  hair: 'rgba(26, 23, 20, 0.09)',
  track: THEME_COLORS.paperSink,
} as const;

export const CARD_FONT_FAMILY = '"Helvetica Neue", Helvetica, Arial, system-ui, -apple-system, sans-serif';

// The theme's colour names as the card knows them; any other name becomes the muted ink.
const THEME_TONES: Record<string, string> = {
  '--neg': CARD_COLORS.neg,
  '--pos': CARD_COLORS.pos,
  '--btc': CARD_COLORS.accent,
  '--ink': CARD_COLORS.ink,
  '--ink-2': CARD_COLORS.ink2,
  '--ink-3': CARD_COLORS.ink3,
};

// A slice colour as the canvas can use it: a theme colour name, bare or inside var(), becomes
// its hex value; an unknown name or an empty colour the muted ink; a literal colour stays.
export function cardColor(color: string | null | undefined): string {
  const value = (color ?? '').trim();
  if (value === '') return CARD_COLORS.ink3;
  if (value.startsWith('var(')) {
    const name = /^var\(\s*(--[\w-]+)/.exec(value)?.[1];
    return (name && THEME_TONES[name]) || CARD_COLORS.ink3;
  }
  if (value.startsWith('--')) return THEME_TONES[value] ?? CARD_COLORS.ink3;
  return value;
}

// The breakdown colour of a category group or of an icon, for whoever builds the slices.
export function sliceColor(noun: SliceNoun, code: string): string {
  if (noun === 'icon') return iconColor(code);
  return (isGroupCode(code) && GROUPS[code].breakdownColor) || CARD_COLORS.ink3;
}

// ---- Texts ----

// Only slices with something spent are drawn.
export function drawnSlices(slices: readonly ShareSlice[]): ShareSlice[] {
  return slices.filter((slice) => slice.usd > 0);
}

export function shareCardSize(drawn: number): { width: number; height: number } {
  const rows = Math.min(drawn, MAX_ROWS);
  return {
    width: CARD_WIDTH,
    height: Math.round(LIST_TOP + ROW_HEIGHT * rows + (drawn > MAX_ROWS ? MORE_HEIGHT : 0) + FOOTER_HEIGHT),
  };
}

export function btcAmountText(sats: number, denom: Denomination): string {
  return denom === 'btc' ? `${fmtBtc(sats / SATS_PER_BTC)} BTC` : `${fmtSats(sats)} sats`;
}

export function pctText(amount: number, total: number): string {
  if (!(total > 0)) return '0%';
  const p = (amount / total) * 100;
  if (p > 0 && p < 0.5) return '<1%';
  return `${Math.round(p)}%`;
}

function moreText(left: number): string {
  return `+ ${left} more`;
}

function nounText(noun: SliceNoun, count: number): string {
  if (count === 1) return noun;
  return noun === 'category' ? 'categories' : `${noun}s`;
}

function sliceName(slice: ShareSlice): string {
  return slice.code === 'b' ? 'Bitcoin stacked' : slice.label;
}

export function buildShareCaption(input: ShareCardInput): string {
  const drawn = drawnSlices(input.slices);
  const lines = [`My spending breakdown for ${input.periodLabel}`, ''];
  for (const slice of drawn.slice(0, MAX_ROWS)) {
    const amount = input.hideAmounts
      ? pctText(slice.usd, input.totalUsd)
      : `${fmtFiat(slice.usd)} (${btcAmountText(slice.sats, input.denom)})`;
    lines.push(`${sliceName(slice)}: ${amount}`);
  }
  if (drawn.length > MAX_ROWS) lines.push(moreText(drawn.length - MAX_ROWS));
  lines.push('', `See yours today at ${PELLORY_WEB_ADDRESS}`, '', '#YourFinancialLifeInBitcoin');
  return lines.join('\n');
}

export function shareFileName(periodLabel: string): string {
  const slug = periodLabel
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return `pellory-breakdown-${slug || 'spending'}.png`;
}

// ---- Layout ----

export interface CardFont {
  size: number;
  weight: 400 | 500 | 600 | 700;
  italic?: boolean;
}

// The width of a text in a font, without letter spacing.
export type MeasureText = (text: string, font: CardFont) => number;

export type CardOp =
  | { kind: 'rect'; x: number; y: number; w: number; h: number; color: string }
  // A stroked arc with flat ends; angles in radians, clockwise from three o'clock.
  | { kind: 'arc'; cx: number; cy: number; r: number; width: number; start: number; end: number; color: string }
  | { kind: 'dot'; cx: number; cy: number; r: number; color: string }
  // On the alphabetic baseline; x is the left end, the centre or the right end by `align`.
  | {
      kind: 'text';
      text: string;
      x: number;
      y: number;
      font: CardFont;
      color: string;
      align: 'left' | 'center' | 'right';
      spacing: number;
    }
  | { kind: 'mark'; cx: number; cy: number; size: number };

export type TextOp = Extract<CardOp, { kind: 'text' }>;

export interface CardRow {
  top: number;
  slice: ShareSlice;
  color: string;
  label: string;
  // Percentages mode.
  pct?: string;
  // Amounts mode.
  fiat?: string;
  btc?: string;
}

export interface CardLayout {
  width: number;
  height: number;
  drawn: ShareSlice[];
  rows: CardRow[];
  more: string | null;
  ops: CardOp[];
}

const FONTS = {
  kicker: { size: 25, weight: 700 },
  period: { size: 58, weight: 700 },
  ringPeriod: { size: 24, weight: 700 },
  ringCount: { size: 76, weight: 700 },
  ringNoun: { size: 27, weight: 700 },
  ringFiat: { size: 72, weight: 700 },
  ringBtc: { size: 29, weight: 700 },
  rowLabel: { size: 36, weight: 500 },
  rowFigure: { size: 36, weight: 700 },
  rowBtc: { size: 26, weight: 600 },
  more: { size: 30, weight: 500 },
  address: { size: 30, weight: 600 },
  tagline: { size: 27, weight: 500, italic: true },
  taglineBitcoin: { size: 27, weight: 700, italic: true },
} satisfies Record<string, CardFont>;

// Shortens a label from the end, one character at a time and keeping at least one, until it
// and an ellipsis fit the room.
export function fitLabel(label: string, room: number, font: CardFont, measure: MeasureText): string {
  if (measure(label, font) <= room) return label;
  const chars = Array.from(label);
  while (chars.length > 1 && measure(`${chars.join('')}…`, font) > room) chars.pop();
  return `${chars.join('')}…`;
}

function text(
  value: string,
  x: number,
  y: number,
  font: CardFont,
  color: string,
  align: TextOp['align'] = 'left',
  spacing = 0,
): TextOp {
  return { kind: 'text', text: value, x, y, font, color, align, spacing };
}

function rule(y: number): CardOp {
  return { kind: 'rect', x: LEFT, y, w: RULE_WIDTH, h: RULE_THICKNESS, color: CARD_COLORS.hair };
}

function donutOps(drawn: ShareSlice[]): CardOp[] {
  const { cx, cy, r, width } = DONUT;
  const ops: CardOp[] = [{ kind: 'arc', cx, cy, r, width, start: 0, end: 2 * Math.PI, color: CARD_COLORS.track }];
  const total = drawn.reduce((sum, slice) => sum + slice.usd, 0) || 1;
  const circumference = 2 * Math.PI * r;
  const gap = (DONUT.gapDegrees / 360) * circumference;
  let at = -Math.PI / 2;
  for (const slice of drawn) {
    const share = slice.usd / total;
    const length = Math.max(share * circumference - gap, DONUT.minLength);
    ops.push({ kind: 'arc', cx, cy, r, width, start: at, end: at + length / r, color: cardColor(slice.color) });
    at += share * 2 * Math.PI;
  }
  return ops;
}

export function layoutShareCard(input: ShareCardInput, measure: MeasureText): CardLayout {
  const drawn = drawnSlices(input.slices);
  const { width, height } = shareCardSize(drawn.length);
  const noun = input.sliceNoun ?? 'category';
  const c = CARD_COLORS;
  const ops: CardOp[] = [{ kind: 'rect', x: 0, y: 0, w: width, h: height, color: c.paper }];

  ops.push(text('MY SPENDING BREAKDOWN', CENTER_X, 130, FONTS.kicker, c.ink3, 'center', 3.2));
  ops.push(text(input.periodLabel, CENTER_X, 206, FONTS.period, c.ink, 'center', -1.6));

  ops.push(...donutOps(drawn));
  ops.push(text(input.periodLabel.toUpperCase(), CENTER_X, 480, FONTS.ringPeriod, c.ink3, 'center', 2.4));
  if (input.hideAmounts) {
    ops.push(text(String(drawn.length), CENTER_X, 558, FONTS.ringCount, c.ink, 'center', -2.5));
    ops.push(text(nounText(noun, drawn.length), CENTER_X, 602, FONTS.ringNoun, c.accentText, 'center'));
  } else {
    ops.push(text(fmtFiat(input.totalUsd), CENTER_X, 550, FONTS.ringFiat, c.ink, 'center', -2.5));
    ops.push(text(btcAmountText(input.totalSats, input.denom), CENTER_X, 598, FONTS.ringBtc, c.accentText, 'center'));
  }

  const slicesTotal = drawn.reduce((sum, slice) => sum + slice.usd, 0);
  const rows: CardRow[] = [];
  drawn.slice(0, MAX_ROWS).forEach((slice, i) => {
    const top = LIST_TOP + ROW_HEIGHT * i;
    const color = cardColor(slice.color);
    ops.push(rule(top), { kind: 'dot', cx: LEFT + 13, cy: top + 48, r: 13, color });
    if (input.hideAmounts) {
      const pct = pctText(slice.usd, slicesTotal);
      const room = LABEL_ROOM - measure(pct, FONTS.rowFigure) - LABEL_GAP;
      const label = fitLabel(slice.label, room, FONTS.rowLabel, measure);
      ops.push(text(pct, RIGHT, top + 61, FONTS.rowFigure, c.ink, 'right'));
      ops.push(text(label, TEXT_LEFT, top + 61, FONTS.rowLabel, c.ink2));
      rows.push({ top, slice, color, label, pct });
    } else {
      const fiat = fmtFiat(slice.usd);
      const btc = btcAmountText(slice.sats, input.denom);
      const widest = Math.max(measure(fiat, FONTS.rowFigure), measure(btc, FONTS.rowBtc));
      const label = fitLabel(slice.label, LABEL_ROOM - widest - LABEL_GAP, FONTS.rowLabel, measure);
      ops.push(text(fiat, RIGHT, top + 44, FONTS.rowFigure, c.ink, 'right'));
      ops.push(text(btc, RIGHT, top + 80, FONTS.rowBtc, c.accentText, 'right'));
      ops.push(text(label, TEXT_LEFT, top + 52, FONTS.rowLabel, c.ink2));
      rows.push({ top, slice, color, label, fiat, btc });
    }
  });

  let bottom = LIST_TOP + ROW_HEIGHT * rows.length;
  let more: string | null = null;
  if (drawn.length > MAX_ROWS) {
    more = moreText(drawn.length - MAX_ROWS);
    ops.push(rule(bottom), text(more, TEXT_LEFT, bottom + 38, FONTS.more, c.ink3));
    bottom += MORE_HEIGHT;
  }

  const footerRule = bottom + 40;
  const markY = footerRule + 46;
  ops.push(rule(footerRule), { kind: 'mark', cx: 106, cy: markY, size: 44 });
  ops.push(text(PELLORY_WEB_ADDRESS, 140, markY + 11, FONTS.address, c.ink, 'left', -0.4));
  const bitcoinWidth = measure('Bitcoin', FONTS.taglineBitcoin);
  ops.push(text('Your Financial Life, in ', RIGHT - bitcoinWidth, markY + 10, FONTS.tagline, c.ink3, 'right'));
  ops.push(text('Bitcoin', RIGHT, markY + 10, FONTS.taglineBitcoin, c.accent, 'right'));

  return { width, height, drawn, rows, more, ops };
}

// ---- Painting ----

export function cssFont(font: CardFont): string {
  return `${font.italic ? 'italic ' : ''}${font.weight} ${font.size}px ${CARD_FONT_FAMILY}`;
}

export function canvasMeasure(ctx: CanvasRenderingContext2D): MeasureText {
  return (value, font) => {
    ctx.font = cssFont(font);
    return ctx.measureText(value).width;
  };
}

// Letter spacing is laid out here rather than left to the canvas, which not every web view
// supports: each character goes where the unspaced prefix ends, plus the spacing so far.
function spacedText(ctx: CanvasRenderingContext2D, op: TextOp): void {
  const chars = Array.from(op.text);
  const widthOf = (s: string) => ctx.measureText(s).width;
  const total = widthOf(op.text) + op.spacing * Math.max(chars.length - 1, 0);
  const left = op.align === 'left' ? op.x : op.align === 'center' ? op.x - total / 2 : op.x - total;
  ctx.textAlign = 'left';
  let prefix = '';
  chars.forEach((ch, i) => {
    ctx.fillText(ch, left + widthOf(prefix) + op.spacing * i, op.y);
    prefix += ch;
  });
}

export function paintShareCard(ctx: CanvasRenderingContext2D, layout: CardLayout): void {
  ctx.textBaseline = 'alphabetic';
  ctx.lineCap = 'butt';
  for (const op of layout.ops) {
    switch (op.kind) {
      case 'rect':
        ctx.fillStyle = op.color;
        ctx.fillRect(op.x, op.y, op.w, op.h);
        break;
      case 'arc':
        ctx.beginPath();
        ctx.arc(op.cx, op.cy, op.r, op.start, op.end);
        ctx.lineWidth = op.width;
        ctx.strokeStyle = op.color;
        ctx.stroke();
        break;
      case 'dot':
        ctx.beginPath();
        ctx.arc(op.cx, op.cy, op.r, 0, 2 * Math.PI);
        ctx.fillStyle = op.color;
        ctx.fill();
        break;
      case 'text':
        ctx.font = cssFont(op.font);
        ctx.fillStyle = op.color;
        if (op.spacing === 0) {
          ctx.textAlign = op.align;
          ctx.fillText(op.text, op.x, op.y);
        } else {
          spacedText(ctx, op);
        }
        break;
      case 'mark':
        drawPelloryMark(ctx, op.cx, op.cy, op.size);
        break;
    }
  }
}

// Makes a canvas of the given size, or null where none can be had.
export type CanvasSource = (width: number, height: number) => HTMLCanvasElement | null;

export const newCanvas: CanvasSource = (width, height) => {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
};

// The card as a PNG image, or null when no canvas (or no 2D context) can be had.
export async function renderShareCard(input: ShareCardInput, makeCanvas: CanvasSource = newCanvas): Promise<Blob | null> {
  const { width, height } = shareCardSize(drawnSlices(input.slices).length);
  const canvas = makeCanvas(width, height);
  const ctx = canvas?.getContext('2d');
  if (!canvas || !ctx) return null;
  paintShareCard(ctx, layoutShareCard(input, canvasMeasure(ctx)));
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
}
