// The product mark, and the product's web address that goes with it on every picture made for
// sharing. The mark is an eight-pointed rose in a 100 × 100 box: four long cardinal points (the
// northern one in orange), four short sand diagonals, two faint rings, and a medallion at the
// centre carrying the bitcoin sign. The geometry is data (`PELLORY_MARK`) so that a page can
// redraw the same mark in another medium; `drawPelloryMark` paints it on a canvas.

// The one web address shown on the share pictures and in their captions.
export const PELLORY_WEB_ADDRESS = 'pellory.app';

// The bitcoin sign as a path in a 64-unit box: absolute M, L, C and Z commands only. The glyph
// leans 14° clockwise, as the sign usually does; its centre is (32.1, 32.4). The outline runs
// clockwise and the two counters the other way, so it fills correctly under either fill rule.
export const BTC_GLYPH_PATH =
  'M24.57 12.59L26.02 12.95L27.48 7.13L30.87 7.98L29.42 13.8L33.79 14.89L35.24 9.07L38.63 9.91' +
  'L37.18 15.73L39.61 16.34C43.97 17.43 45.67 20.94 44.59 25.31C43.74 28.71 41.44 30.91 38.65 32.18' +
  'C42.34 34.33 43.92 38.33 42.73 43.09C41.33 48.72 36.48 51.63 31.63 50.42L28.72 49.69L27.26 55.52' +
  'L23.87 54.67L25.32 48.85L20.95 47.76L19.5 53.58L16.11 52.73L17.56 46.91L16.1 46.55Z' +
  'M29.55 19.5L27.73 26.78L35.49 28.71C37.53 29.22 38.91 27.81 39.41 25.82C39.9 23.83 39.35 21.94 37.31 21.43Z' +
  'M26.4 32.11L23.74 42.79L32.47 44.96C34.9 45.57 36.74 43.97 37.59 40.57C38.43 37.17 37.56 34.89 35.13 34.29Z';

type Point = readonly [number, number];

export const PELLORY_MARK = {
  box: 100,
  center: [50, 50] as Point,
  colors: {
    orange: '#F7931A',
    orangeShade: '#D97D0C',
    ink: '#1A1714',
    inkShade: '#5E564D',
    sand: '#B7AD9D',
    medallion: '#FFFDF9',
  },
  // Stroked in ink.
  rings: [
    { radius: 43, width: 0.8, opacity: 0.22 },
    { radius: 24, width: 0.8, opacity: 0.55 },
  ],
  // The diagonal points: one kite, turned about the centre by each angle (degrees, clockwise).
  kite: [[50, 19], [54.4, 50], [50, 52.2], [45.6, 50]] as Point[],
  kiteAngles: [45, 135, 225, 315],
  // A cardinal point as drawn pointing north: its lit half on the right, its shaded half on
  // the left. East, south and west are the same point turned; north is the orange one.
  pointLit: [[50, 10.9], [55.9, 50], [50, 50]] as Point[],
  pointShade: [[50, 10.9], [44.1, 50], [50, 50]] as Point[],
  cardinalAngles: [90, 180, 270],
  medallion: { radius: 13.2, edgeWidth: 0.7 },
  // The glyph is placed on the centre, turned back upright, scaled, and offset by its own
  // centre in the 64-unit box.
  glyph: { rotate: -14, scale: 0.48, offset: [-32.1, -32.4] as Point },
} as const;

export type GlyphCommand =
  | { op: 'M' | 'L'; to: Point }
  | { op: 'C'; c1: Point; c2: Point; to: Point }
  | { op: 'Z' };

// Reads a path made of absolute M, L, C and Z commands (the form of `BTC_GLYPH_PATH`).
export function parseGlyphPath(path: string): GlyphCommand[] {
  const tokens = path.match(/[A-Za-z]|-?\d*\.?\d+/g) ?? [];
  const commands: GlyphCommand[] = [];
  let at = 0;
  const num = (): number => {
    const token = tokens[at++];
    const value = Number(token);
    if (token === undefined || !Number.isFinite(value)) throw new Error(`bad glyph path near ${at}`);
    return value;
  };
  const point = (): Point => [num(), num()];
  while (at < tokens.length) {
    const op = tokens[at++];
    if (op === 'Z') commands.push({ op });
    else if (op === 'M' || op === 'L') commands.push({ op, to: point() });
    else if (op === 'C') commands.push({ op, c1: point(), c2: point(), to: point() });
    else throw new Error(`bad glyph path command ${op}`);
  }
  return commands;
}

const GLYPH = parseGlyphPath(BTC_GLYPH_PATH);

const DEG = Math.PI / 180;

function polygon(ctx: CanvasRenderingContext2D, points: readonly Point[], color: string): void {
  ctx.beginPath();
  points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
  ctx.closePath();
  ctx.fillStyle = color;
  ctx.fill();
}

function turned(ctx: CanvasRenderingContext2D, degrees: number, draw: () => void): void {
  const [cx, cy] = PELLORY_MARK.center;
  ctx.save();
  ctx.translate(cx, cy);
  ctx.rotate(degrees * DEG);
  ctx.translate(-cx, -cy);
  draw();
  ctx.restore();
}

// Draws the mark `size` pixels square, centred on (x, y). The context's state is left as found.
export function drawPelloryMark(ctx: CanvasRenderingContext2D, x: number, y: number, size: number): void {
  const m = PELLORY_MARK;
  const [cx, cy] = m.center;
  ctx.save();
  ctx.translate(x - size / 2, y - size / 2);
  ctx.scale(size / m.box, size / m.box);

  ctx.strokeStyle = m.colors.ink;
  for (const ring of m.rings) {
    ctx.globalAlpha = ring.opacity;
    ctx.lineWidth = ring.width;
    ctx.beginPath();
    ctx.arc(cx, cy, ring.radius, 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;

  for (const angle of m.kiteAngles) turned(ctx, angle, () => polygon(ctx, m.kite, m.colors.sand));
  for (const angle of m.cardinalAngles) {
    turned(ctx, angle, () => {
      polygon(ctx, m.pointLit, m.colors.ink);
      polygon(ctx, m.pointShade, m.colors.inkShade);
    });
  }
  polygon(ctx, m.pointLit, m.colors.orange);
  polygon(ctx, m.pointShade, m.colors.orangeShade);

  ctx.beginPath();
  ctx.arc(cx, cy, m.medallion.radius, 0, 2 * Math.PI);
  ctx.fillStyle = m.colors.medallion;
  ctx.fill();
  ctx.lineWidth = m.medallion.edgeWidth;
  ctx.strokeStyle = m.colors.orange;
  ctx.stroke();

  ctx.translate(cx, cy);
  ctx.rotate(m.glyph.rotate * DEG);
  ctx.scale(m.glyph.scale, m.glyph.scale);
  ctx.translate(m.glyph.offset[0], m.glyph.offset[1]);
  ctx.beginPath();
  for (const c of GLYPH) {
    if (c.op === 'M') ctx.moveTo(c.to[0], c.to[1]);
    else if (c.op === 'L') ctx.lineTo(c.to[0], c.to[1]);
    else if (c.op === 'C') ctx.bezierCurveTo(c.c1[0], c.c1[1], c.c2[0], c.c2[1], c.to[0], c.to[1]);
    else ctx.closePath();
  }
  ctx.fillStyle = m.colors.orange;
  ctx.fill();

  ctx.restore();
}
