import { describe, expect, it } from 'vitest';

import { BTC_GLYPH_PATH, parseGlyphPath, PELLORY_MARK, type GlyphCommand } from './mark';

// Every point of a command, control points included (a curve lies inside their hull).
function points(c: GlyphCommand): (readonly [number, number])[] {
  if (c.op === 'Z') return [];
  return c.op === 'C' ? [c.c1, c.c2, c.to] : [c.to];
}

function subpaths(commands: GlyphCommand[]): GlyphCommand[][] {
  const out: GlyphCommand[][] = [];
  for (const c of commands) {
    if (c.op === 'M') out.push([]);
    out.at(-1)!.push(c);
  }
  return out;
}

// Shoelace over the vertices; positive is clockwise on a y-down canvas.
function signedArea(path: GlyphCommand[]): number {
  const v = path.flatMap(points);
  let sum = 0;
  v.forEach(([x1, y1], i) => {
    const [x2, y2] = v[(i + 1) % v.length]!;
    sum += x1 * y2 - x2 * y1;
  });
  return sum / 2;
}

describe('bitcoin glyph', () => {
  const commands = parseGlyphPath(BTC_GLYPH_PATH);

  it('is an outline with two counters wound the other way, so holes stay open under either fill rule', () => {
    const parts = subpaths(commands);
    expect(parts).toHaveLength(3);
    const [outline, ...counters] = parts.map(signedArea);
    expect(outline).toBeGreaterThan(0);
    for (const counter of counters) expect(counter).toBeLessThan(0);
  });

  it('sits inside the medallion once placed as the mark places it', () => {
    const { rotate, scale, offset } = PELLORY_MARK.glyph;
    const a = (rotate * Math.PI) / 180;
    const inner = PELLORY_MARK.medallion.radius - PELLORY_MARK.medallion.edgeWidth / 2;
    const distances = commands.flatMap(points).map(([x, y]) => {
      const gx = (x + offset[0]) * scale;
      const gy = (y + offset[1]) * scale;
      return Math.hypot(gx * Math.cos(a) - gy * Math.sin(a), gx * Math.sin(a) + gy * Math.cos(a));
    });
    expect(Math.max(...distances)).toBeLessThan(inner);
    // …and fills a fair part of it rather than a speck in the middle.
    expect(Math.max(...distances)).toBeGreaterThan(inner * 0.7);
  });

  it('rejects a path outside its command set', () => {
    expect(() => parseGlyphPath('M0 0 Q1 1 2 2')).toThrow(/command Q/);
    expect(() => parseGlyphPath('M0 0 L1')).toThrow(/bad glyph path/);
  });
});
