// The Profile page's domain: the passport's theme (remembered in local storage) and palettes,
// the texts of the page, and the two pictures made for sharing (the passport and an unlocked
// achievement), laid out here as drawing operations and painted on a canvas at twice the
// screen's pixel density.

import { drawPelloryMark, PELLORY_WEB_ADDRESS } from '../../bitcoin/mark';
import { roundedRect } from '../../kit/canvas';
import { canvasMeasure, cssFont, fitLabel, type CardFont, type MeasureText } from '../../bitcoin/shareCard';
import type { AchievementDef } from '../notifications/achievements';

export type PassportTheme = 'light' | 'dark';

export const PASSPORT_THEME_KEY = 'pellory_passport_theme';

type ThemeStorage = Pick<Storage, 'getItem' | 'setItem'> | null;

export function themeStorage(): ThemeStorage {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// "dark" when stored so; anything else, or a storage that fails, is "light".
export function readPassportTheme(storage: ThemeStorage): PassportTheme {
  try {
    return storage?.getItem(PASSPORT_THEME_KEY) === 'dark' ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

export function writePassportTheme(storage: ThemeStorage, theme: PassportTheme): void {
  try {
    storage?.setItem(PASSPORT_THEME_KEY, theme);
  } catch {
    // Ignored: the theme then lasts for this visit only.
  }
}

export interface Palette {
  face: string;
  edge: string;
  ink: string;
  ink2: string;
  ink3: string;
  hair: string;
  accent: string;
  pos: string;
}

export const PASSPORT_PALETTES: Record<PassportTheme, Palette> = {
  dark: {
    face: '#1A1714',
    edge: 'rgba(255, 255, 255, 0.10)',
    ink: '#F6F1E9',
    ink2: '#B7AD9D',
    ink3: '#857C6E',
    hair: 'rgba(255, 255, 255, 0.10)',
    accent: '#F7931A',
    pos: '#7DC79C',
  },
  light: {
    face: '#FFFFFF',
    edge: 'rgba(26, 23, 20, 0.09)',
    ink: '#1A1714',
    ink2: '#57534C',
    ink3: '#9C968C',
    hair: 'rgba(26, 23, 20, 0.09)',
    accent: '#F7931A',
    pos: '#1F8A5B',
  },
};

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const validDate = (iso: unknown): Date | null => {
  if (typeof iso !== 'string' || iso === '') return null;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
};

// "Jun 2025", or "—" when there is no valid date.
export function memberSinceText(iso: unknown): string {
  const date = validDate(iso);
  return date ? `${MONTHS[date.getMonth()]} ${date.getFullYear()}` : '—';
}

// "Unlocked Jun 2", or just "Unlocked" when the stored time is not a valid date.
export function unlockedText(iso: unknown): string {
  const date = validDate(iso);
  return date ? `Unlocked ${MONTHS[date.getMonth()]} ${date.getDate()}` : 'Unlocked';
}

// The locked Whole-coiner tile's progress towards one bitcoin.
export const wholeCoinerPercent = (btc: number): number =>
  Math.min(100, Math.max(0, Math.round((Number.isFinite(btc) ? btc : 0) * 100)));

export const SHARE_TEXT =
  'Check out Pellory, the money app that measures your whole financial life in Bitcoin. Track your net worth, master your spending, and watch your savings grow in sats. ' +
  PELLORY_WEB_ADDRESS;

export const PASSPORT_FILE_NAME = 'pellory-passport.png';
export const ACHIEVEMENT_FILE_NAME = 'pellory-achievement.png';

// ---- The pictures

// Fonts, measuring and fitting text are the share card's.
export type PictureFont = CardFont;
export type { MeasureText };

export type PictureOp =
  | { kind: 'rrect'; x: number; y: number; w: number; h: number; r: number; fill: string; stroke?: string }
  | { kind: 'circle'; cx: number; cy: number; r: number; fill: string }
  | { kind: 'line'; x1: number; x2: number; y: number; color: string }
  // On the alphabetic baseline; x is the left end, the centre or the right end by `align`.
  | { kind: 'text'; text: string; x: number; y: number; font: PictureFont; color: string; align: 'left' | 'center' | 'right' }
  | { kind: 'mark'; cx: number; cy: number; size: number };

export interface PictureLayout {
  width: number;
  height: number;
  ops: PictureOp[];
}

const text = (
  value: string,
  x: number,
  y: number,
  font: PictureFont,
  color: string,
  align: 'left' | 'center' | 'right' = 'left',
): PictureOp => ({ kind: 'text', text: value, x, y, font, color, align });

// The footer both pictures share: the mark, the web address, and the tagline at the right.
function footer(ops: PictureOp[], p: Palette, width: number, y: number, measure: MeasureText): void {
  ops.push({ kind: 'mark', cx: 56, cy: y, size: 30 });
  ops.push(text(PELLORY_WEB_ADDRESS, 80, y + 6, { size: 16, weight: 600 }, p.ink));
  const bitcoinFont: PictureFont = { size: 14, weight: 700, italic: true };
  const right = width - 40;
  const bitcoinWidth = measure('Bitcoin', bitcoinFont);
  ops.push(text('Bitcoin', right, y + 5, bitcoinFont, p.accent, 'right'));
  ops.push(text('Your Financial Life, in ', right - bitcoinWidth, y + 5, { size: 14, weight: 500, italic: true }, p.ink3, 'right'));
}

export interface PassportInput {
  theme: PassportTheme;
  name: string;
  initial: string;
  memberSince: string;
  unlockedCount: number;
}

export const PASSPORT_SIZE = { width: 640, height: 400 };

export function passportLayout(input: PassportInput, measure: MeasureText): PictureLayout {
  const p = PASSPORT_PALETTES[input.theme];
  const { width: W, height: H } = PASSPORT_SIZE;
  const ops: PictureOp[] = [{ kind: 'rrect', x: 0, y: 0, w: W, h: H, r: 24, fill: p.face, stroke: p.edge }];
  ops.push(text('PELLORY PASSPORT', 40, 58, { size: 13, weight: 700 }, p.ink3));
  ops.push({ kind: 'circle', cx: 76, cy: 122, r: 36, fill: p.accent });
  ops.push(text(input.initial, 76, 133, { size: 30, weight: 700 }, '#FFFFFF', 'center'));
  const nameFont: PictureFont = { size: 26, weight: 700 };
  ops.push(text(fitLabel(input.name, W - 132 - 40, nameFont, measure), 132, 118, nameFont, p.ink));
  ops.push(text('Bitcoin holder', 132, 146, { size: 15, weight: 500 }, p.ink2));
  ops.push({ kind: 'line', x1: 40, x2: W - 40, y: 190, color: p.hair });
  const labelFont: PictureFont = { size: 11, weight: 700 };
  const valueFont: PictureFont = { size: 22, weight: 700 };
  ops.push(text('MEMBER SINCE', 40, 232, labelFont, p.ink3));
  ops.push(text(input.memberSince, 40, 264, valueFont, p.ink));
  ops.push(text('ACHIEVEMENTS', 330, 232, labelFont, p.ink3));
  ops.push(text(`${input.unlockedCount} unlocked`, 330, 264, valueFont, p.ink));
  ops.push({ kind: 'line', x1: 40, x2: W - 40, y: 310, color: p.hair });
  footer(ops, p, W, 350, measure);
  return { width: W, height: H, ops };
}

export interface AchievementPictureInput {
  achievement: Pick<AchievementDef, 'icon' | 'title' | 'description'>;
  name: string;
}

export const ACHIEVEMENT_SIZE = { width: 640, height: 340 };

// "Ada on Pellory · pellory.app" (it begins with " on Pellory" when there is no name).
export const achievementFooter = (name: string): string => `${name} on Pellory · ${PELLORY_WEB_ADDRESS}`;

export function achievementLayout(input: AchievementPictureInput, measure: MeasureText): PictureLayout {
  const p = PASSPORT_PALETTES.light;
  const { width: W, height: H } = ACHIEVEMENT_SIZE;
  const ops: PictureOp[] = [{ kind: 'rrect', x: 0, y: 0, w: W, h: H, r: 24, fill: '#FEF3E4', stroke: p.edge }];
  ops.push(text('ACHIEVEMENT UNLOCKED', 40, 58, { size: 13, weight: 700 }, '#B96C08'));
  ops.push({ kind: 'circle', cx: 82, cy: 140, r: 42, fill: '#FFFFFF' });
  ops.push(text(input.achievement.icon, 82, 156, { size: 44, weight: 400 }, p.ink, 'center'));
  const titleFont: PictureFont = { size: 30, weight: 700 };
  const room = W - 148 - 40;
  ops.push(text(fitLabel(input.achievement.title, room, titleFont, measure), 148, 134, titleFont, p.ink));
  const descFont: PictureFont = { size: 17, weight: 500 };
  ops.push(text(fitLabel(input.achievement.description, room, descFont, measure), 148, 164, descFont, p.ink2));
  ops.push({ kind: 'line', x1: 40, x2: W - 40, y: 224, color: 'rgba(26, 23, 20, 0.12)' });
  const footFont: PictureFont = { size: 15, weight: 600 };
  ops.push(text(fitLabel(achievementFooter(input.name), W - 80, footFont, measure), 40, 262, footFont, p.ink2));
  footer(ops, p, W, 300, measure);
  return { width: W, height: H, ops };
}

// ---- Painting

export function paintPicture(ctx: CanvasRenderingContext2D, layout: PictureLayout): void {
  ctx.save();
  ctx.textBaseline = 'alphabetic';
  for (const op of layout.ops) {
    switch (op.kind) {
      case 'rrect':
        roundedRect(ctx, op.x, op.y, op.w, op.h, op.r);
        ctx.fillStyle = op.fill;
        ctx.fill();
        if (op.stroke) {
          ctx.lineWidth = 1.5;
          ctx.strokeStyle = op.stroke;
          ctx.stroke();
        }
        break;
      case 'circle':
        ctx.beginPath();
        ctx.arc(op.cx, op.cy, op.r, 0, 2 * Math.PI);
        ctx.fillStyle = op.fill;
        ctx.fill();
        break;
      case 'line':
        ctx.beginPath();
        ctx.moveTo(op.x1, op.y);
        ctx.lineTo(op.x2, op.y);
        ctx.lineWidth = 1;
        ctx.strokeStyle = op.color;
        ctx.stroke();
        break;
      case 'text':
        ctx.font = cssFont(op.font);
        ctx.fillStyle = op.color;
        ctx.textAlign = op.align;
        ctx.fillText(op.text, op.x, op.y);
        break;
      case 'mark':
        drawPelloryMark(ctx, op.cx, op.cy, op.size);
        break;
    }
  }
  ctx.restore();
}

export type CanvasSource = (width: number, height: number) => HTMLCanvasElement | null;

export const newCanvas: CanvasSource = (width, height) => {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
};

// Twice the screen's pixel density, so the picture stays sharp when viewed larger.
export const pictureScale = (): number => 2 * (typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1);

// A picture as a PNG image, or null when no canvas (or no 2D context) can be had. Drawn anew
// each time: nothing is taken from an earlier rendering.
export async function renderPicture(
  layoutOf: (measure: MeasureText) => PictureLayout,
  size: { width: number; height: number },
  scale = pictureScale(),
  makeCanvas: CanvasSource = newCanvas,
): Promise<Blob | null> {
  const canvas = makeCanvas(Math.round(size.width * scale), Math.round(size.height * scale));
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas?.getContext('2d') ?? null;
  } catch {
    ctx = null;
  }
  if (!canvas || !ctx) return null;
  const context = ctx;
  const measure = canvasMeasure(context);
  context.scale(scale, scale);
  paintPicture(context, layoutOf(measure));
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob), 'image/png');
    } catch {
      resolve(null);
    }
  });
}
