// @vitest-environment happy-dom
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { INCOME_ICONS, SPENDING_ICONS } from './categories';
import { CategoryPill } from './CategoryPill';
import { BAG_GLYPH, GLYPH_KEYS, glyphPath, TxnGlyph } from '../kit/glyphs';

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
});

describe('glyph coverage', () => {
  const catalogue = [...SPENDING_ICONS, ...INCOME_ICONS].map((i) => i.key);

  it('every key of both lists has a glyph of its own, and no other key does', () => {
    // 40 spending keys and 6 income keys; "gift" is in both lists and has one glyph.
    expect(SPENDING_ICONS).toHaveLength(40);
    expect(INCOME_ICONS).toHaveLength(6);
    expect(catalogue).toHaveLength(46);
    for (const key of catalogue) expect(GLYPH_KEYS.has(key), key).toBe(true);
    expect([...GLYPH_KEYS].sort()).toEqual([...new Set(catalogue)].sort());
  });

  it('the glyphs are all different from each other and from the bag', () => {
    const paths = [...GLYPH_KEYS].map(glyphPath);
    expect(new Set(paths).size).toBe(GLYPH_KEYS.size);
    expect(paths).not.toContain(BAG_GLYPH);
  });

  it('every glyph stays on the 20-unit grid', () => {
    // The absolute move-to points of each path lie inside the grid.
    for (const key of GLYPH_KEYS) {
      for (const [, x, y] of glyphPath(key).matchAll(/M(-?[\d.]+)[ ,]?(-?[\d.]+)/g)) {
        expect(Number(x), key).toBeGreaterThanOrEqual(0);
        expect(Number(x), key).toBeLessThanOrEqual(20);
        expect(Number(y), key).toBeGreaterThanOrEqual(0);
        expect(Number(y), key).toBeLessThanOrEqual(20);
      }
    }
  });
});

describe('TxnGlyph', () => {
  it('draws an 18-pixel square on the 20-unit grid with round 1.6-unit strokes in the given colour', () => {
    render(<TxnGlyph iconKey="coffee" color="#B35C1E" />, root);
    const svg = root.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe('18');
    expect(svg.getAttribute('height')).toBe('18');
    expect(svg.getAttribute('viewBox')).toBe('0 0 20 20');
    expect(svg.getAttribute('stroke')).toBe('#B35C1E');
    expect(svg.getAttribute('stroke-width')).toBe('1.6');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.getAttribute('fill')).toBe('none');
    expect(svg.getAttribute('data-glyph')).toBe('coffee');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe(glyphPath('coffee'));
  });

  it.each([['cart'], ['no-such-key'], [''], [null]])('shows the shopping bag for %j', (key) => {
    render(<TxnGlyph iconKey={key} color="#000" size={24} />, root);
    const svg = root.querySelector('svg')!;
    expect(svg.getAttribute('data-glyph')).toBe('bag');
    expect(svg.getAttribute('width')).toBe('24');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe(BAG_GLYPH);
  });
});

describe('CategoryPill', () => {
  it('shows the dot and the label; wasteful and income in their tones, wasteful always "Wasteful"', () => {
    render(
      <div>
        <CategoryPill code="b" />
        <CategoryPill code="f" />
        <CategoryPill code="i" />
      </div>,
      root,
    );
    const pills = [...root.querySelectorAll('.cat-pill')];
    expect(pills.map((p) => p.textContent)).toEqual(['Bitcoin', 'Wasteful', 'Income']);
    expect(pills.map((p) => p.className)).toEqual(['cat-pill', 'cat-pill cat-pill-neg', 'cat-pill cat-pill-pos']);
    const dot = pills[0]!.querySelector('.cat-pill-dot') as HTMLElement;
    expect(dot.style.background.toLowerCase()).toMatch(/#f7931a|rgb\(247, 147, 26\)/);
  });
});
