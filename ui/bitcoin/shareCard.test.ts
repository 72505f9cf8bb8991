import { describe, expect, it } from 'vitest';

import { PELLORY_WEB_ADDRESS } from './mark';
import {
  buildShareCaption,
  cardColor,
  fitLabel,
  layoutShareCard,
  pctText,
  renderShareCard,
  shareCardSize,
  shareFileName,
  sliceColor,
  type CardLayout,
  type CardOp,
  type MeasureText,
  type ShareCardInput,
  type ShareSlice,
  type TextOp,
} from './shareCard';
import { fakeCanvases } from './shareCard.testing';

// Every character half the font size wide: widths are easy to work out by hand.
const measure: MeasureText = (text, font) => Array.from(text).length * font.size * 0.5;

const slice = (code: string, label: string, usd: number, color = '#2A2620'): ShareSlice => ({
  code,
  label,
  usd,
  sats: usd * 1000,
  color,
});

const card = (over: Partial<ShareCardInput>): ShareCardInput => ({
  periodLabel: 'March 2026',
  slices: [],
  totalUsd: 0,
  totalSats: 0,
  denom: 'sats',
  hideAmounts: false,
  ...over,
});

const ICONS = ['Grocery', 'Home', 'Dining', 'Transit', 'Coffee', 'Shopping', 'Streaming', 'Fees', 'Pets', 'Gifts', 'Fuel', 'Travel'];
const iconSlices = (n: number) => ICONS.slice(0, n).map((label, i) => slice(label.toLowerCase(), label, 1200 - i * 100));

const textsOf = (layout: CardLayout) => layout.ops.filter((op): op is TextOp => op.kind === 'text');
const textOf = (layout: CardLayout, value: string) => textsOf(layout).find((op) => op.text === value);
const opsOf = <K extends CardOp['kind']>(layout: CardLayout, kind: K) =>
  layout.ops.filter((op): op is Extract<CardOp, { kind: K }> => op.kind === kind);

describe('card size', () => {
  it.each([
    [0, 960],
    [1, 1056],
    [8, 1728],
    [9, 1782],
    [30, 1782],
  ])('%i drawn slices make a card 1080 × %i', (n, height) => {
    expect(shareCardSize(n)).toEqual({ width: 1080, height });
  });
});

describe('card layout', () => {
  it.each([
    { n: 8, height: 1728, more: null, markY: 1664 },
    { n: 9, height: 1782, more: '+ 1 more', markY: 1718 },
    { n: 12, height: 1782, more: '+ 4 more', markY: 1718 },
  ])('$n drawn slices: eight rows at most, the more-line, every slice in the donut', ({ n, height, more, markY }) => {
    // A slice with nothing spent is not drawn anywhere.
    const slices = [...iconSlices(n), slice('pets', 'Nothing here', 0)];
    const layout = layoutShareCard(card({ slices, sliceNoun: 'icon' }), measure);

    expect(layout.height).toBe(height);
    expect(layout.drawn).toHaveLength(n);
    expect(layout.rows.map((row) => row.top)).toEqual([810, 906, 1002, 1098, 1194, 1290, 1386, 1482]);
    expect(layout.more).toBe(more);
    if (more) expect(textOf(layout, more)).toMatchObject({ x: 130, y: 1616, align: 'left' });
    else expect(textsOf(layout).some((op) => op.text.startsWith('+ '))).toBe(false);
    expect(opsOf(layout, 'arc')).toHaveLength(n + 1);
    expect(textOf(layout, 'Nothing here')).toBeUndefined();

    expect(opsOf(layout, 'mark')).toEqual([{ kind: 'mark', cx: 106, cy: markY, size: 44 }]);
    expect(textOf(layout, PELLORY_WEB_ADDRESS)).toMatchObject({ x: 140, y: markY + 11 });
    // The tagline ends at the right margin, its two parts back to back.
    expect(textOf(layout, 'Bitcoin')).toMatchObject({ x: 996, y: markY + 10, align: 'right', color: '#F7931A' });
    expect(textOf(layout, 'Your Financial Life, in ')).toMatchObject({ x: 996 - 7 * 13.5, align: 'right' });
  });

  it('draws each slice as its share of the ring from the top, less a 3° gap, and never under 2 px', () => {
    const layout = layoutShareCard(card({ slices: [slice('n', 'Necessary', 750), slice('f', 'Wasteful', 250), slice('d', 'Tiny', 0.001)] }), measure);
    const [track, ...arcs] = opsOf(layout, 'arc');
    expect(track).toMatchObject({ cx: 540, cy: 524, r: 207, width: 46, start: 0, end: 2 * Math.PI, color: '#F2EFEA' });

    const total = 1000.001;
    const circle = 2 * Math.PI * 207;
    const gap = circle / 120;
    const lengths = arcs.map((arc) => (arc.end - arc.start) * 207);
    expect(lengths[0]).toBeCloseTo((750 / total) * circle - gap, 6);
    expect(lengths[1]).toBeCloseTo((250 / total) * circle - gap, 6);
    expect(lengths[2]).toBeCloseTo(2, 6);
    expect(arcs[0]!.start).toBeCloseTo(-Math.PI / 2, 9);
    expect(arcs[1]!.start).toBeCloseTo(-Math.PI / 2 + (750 / total) * 2 * Math.PI, 9);
    expect(arcs[2]!.start).toBeCloseTo(-Math.PI / 2 + (1000 / total) * 2 * Math.PI, 9);
  });

  it('with percentages: shares of the slices’ own total, "<1%" for a sliver, and the count in the ring', () => {
    // The period total includes more than the slices; the card's shares are of the slices.
    const layout = layoutShareCard(
      card({ slices: [slice('n', 'Necessary', 997), slice('f', 'Wasteful', 3)], totalUsd: 5000, hideAmounts: true }),
      measure,
    );
    expect(layout.rows.map((row) => [row.label, row.pct])).toEqual([
      ['Necessary', '100%'],
      ['Wasteful', '<1%'],
    ]);
    expect(textOf(layout, '<1%')).toMatchObject({ x: 996, y: 906 + 61, align: 'right' });
    expect(textOf(layout, 'Wasteful')).toMatchObject({ x: 130, y: 906 + 61 });
    expect(textOf(layout, '2')).toMatchObject({ x: 540, y: 558, align: 'center' });
    expect(textOf(layout, 'categories')).toMatchObject({ y: 602, color: '#B96C08' });
    expect(textsOf(layout).some((op) => op.text.startsWith('$'))).toBe(false);
  });

  it.each([
    ['category', 1, 'category'],
    ['category', 3, 'categories'],
    ['icon', 1, 'icon'],
    ['icon', 2, 'icons'],
  ] as const)('%s slices, %i drawn: "%s" in the ring', (noun, n, text) => {
    const layout = layoutShareCard(card({ slices: iconSlices(n), hideAmounts: true, sliceNoun: noun }), measure);
    expect(textOf(layout, text)?.y).toBe(602);
  });

  it.each([
    ['sats', '2,080,000 sats', '1,200,000 sats'],
    ['btc', '0.0208 BTC', '0.0120 BTC'],
  ] as const)('with amounts in %s: fiat over bitcoin, in the ring and on each row', (denom, total, first) => {
    const slices = [slice('n', 'Necessary', 1200), slice('d', 'Discretionary', 880)];
    const layout = layoutShareCard(card({ slices, totalUsd: 2080, totalSats: 2_080_000, denom }), measure);
    expect(textOf(layout, '$2,080')).toMatchObject({ x: 540, y: 550 });
    expect(textOf(layout, total)).toMatchObject({ x: 540, y: 598, color: '#B96C08' });
    expect(layout.rows[0]).toMatchObject({ label: 'Necessary', fiat: '$1,200', btc: first });
    expect(textOf(layout, '$1,200')).toMatchObject({ x: 996, y: 854, align: 'right' });
    expect(textOf(layout, first)).toMatchObject({ x: 996, y: 890, align: 'right' });
    expect(textOf(layout, 'Necessary')).toMatchObject({ x: 130, y: 862 });
    expect(textsOf(layout).some((op) => op.text.endsWith('%'))).toBe(false);
  });

  it('fits a long label into the room the row’s widest figure leaves', () => {
    const long = 'Subscriptions and memberships of every kind imaginable';
    const amounts = layoutShareCard(card({ slices: [slice('media', long, 1200)] }), measure);
    // "1,200,000 sats" (14 × 13) is wider than "$1,200" (6 × 18): 866 − 182 − 40 = 644 px,
    // 35 characters of 18 px, the ellipsis one of them.
    expect(amounts.rows[0]!.label).toBe(`${long.slice(0, 34)}…`);

    const percentages = layoutShareCard(card({ slices: [slice('media', long, 1200)], hideAmounts: true }), measure);
    // "100%" is 72 px: 754 px of room, 41 characters.
    expect(percentages.rows[0]!.label).toBe(`${long.slice(0, 40)}…`);
  });

  it('colours the dots and arcs with resolved slice colours', () => {
    const layout = layoutShareCard(card({ slices: [slice('f', 'Wasteful', 10, 'var(--neg)'), slice('x', 'Odd', 5, '')] }), measure);
    expect(opsOf(layout, 'dot').map((dot) => dot.color)).toEqual(['#C2453A', '#9C968C']);
    expect(opsOf(layout, 'arc').slice(1).map((arc) => arc.color)).toEqual(['#C2453A', '#9C968C']);
  });
});

describe('texts', () => {
  it.each([
    ['Groceries', 200, 'Groceries'],
    ['Groceries', 60, 'Groce…'],
    ['Groceries', 5, 'G…'],
    ['🍕🍕🍕🍕', 30, '🍕🍕…'],
  ])('fits %j into %i px as %j', (label, room, fitted) => {
    expect(fitLabel(label, room, { size: 20, weight: 500 }, measure)).toBe(fitted);
  });

  it.each([
    [0, 100, '0%'],
    [3, 0, '0%'],
    [0.3, 100, '<1%'],
    [0.5, 100, '1%'],
    [33.4, 100, '33%'],
    [100, 100, '100%'],
  ])('writes %d of %d as %s', (amount, total, text) => {
    expect(pctText(amount, total)).toBe(text);
  });

  it.each([
    ['--neg', '#C2453A'],
    ['--pos', '#1F8A5B'],
    ['var(--btc)', '#F7931A'],
    [' --ink-2 ', '#57534C'],
    ['--paper-sink', '#9C968C'],
    ['var(--nope)', '#9C968C'],
    ['', '#9C968C'],
    ['#2A2620', '#2A2620'],
    ['rgb(1, 2, 3)', 'rgb(1, 2, 3)'],
  ])('resolves the colour %j to %s', (color, hex) => {
    expect(cardColor(color)).toBe(hex);
  });

  it('takes slice colours from the breakdown colours of groups and icons', () => {
    expect([sliceColor('category', 'b'), sliceColor('category', 'f'), sliceColor('category', 'i')]).toEqual(['#F7931A', '#C2453A', '#9C968C']);
    expect([sliceColor('icon', 'grocery'), sliceColor('icon', 'nonesuch')]).toEqual(['#6E9418', '#8C857A']);
  });

  it.each([
    ['March 2026', 'pellory-breakdown-march-2026.png'],
    ['Mar 2025', 'pellory-breakdown-mar-2025.png'],
    ['Mar 2 – Mar 8', 'pellory-breakdown-mar-2-mar-8.png'],
    ['  Q1 2025!! ', 'pellory-breakdown-q1-2025.png'],
    ['Mar 1, 2025 – Apr 3, 2025', 'pellory-breakdown-mar-1-2025-apr-3-2025.png'],
    ['Été 2025', 'pellory-breakdown-t-2025.png'],
    ['— · —', 'pellory-breakdown-spending.png'],
    ['', 'pellory-breakdown-spending.png'],
  ])('names the file for %j %s', (label, name) => {
    expect(shareFileName(label)).toBe(name);
  });
});

describe('caption', () => {
  const slices = [
    slice('b', 'Bitcoin', 500),
    slice('n', 'Necessary', 1200),
    ...['Dining', 'Transit', 'Coffee', 'Shopping', 'Streaming', 'Fees', 'Pets'].map((label, i) => slice(label.toLowerCase(), label, 90 - i)),
    slice('gift', 'Gifts', 0),
  ];

  it('lists the first eight drawn slices in fiat and bitcoin, then the more-line and the sign-off', () => {
    expect(buildShareCaption(card({ slices, totalUsd: 2300, totalSats: 2_300_000 }))).toBe(
      [
        'My spending breakdown for March 2026',
        '',
        'Bitcoin stacked: $500 (500,000 sats)',
        'Necessary: $1,200 (1,200,000 sats)',
        'Dining: $90 (90,000 sats)',
        'Transit: $89 (89,000 sats)',
        'Coffee: $88 (88,000 sats)',
        'Shopping: $87 (87,000 sats)',
        'Streaming: $86 (86,000 sats)',
        'Fees: $85 (85,000 sats)',
        '+ 1 more',
        '',
        `See yours today at ${PELLORY_WEB_ADDRESS}`,
        '',
        '#YourFinancialLifeInBitcoin',
      ].join('\n'),
    );
  });

  it('gives percentages of the period’s total when amounts are hidden', () => {
    const caption = buildShareCaption(
      card({ periodLabel: 'Q1 2026', slices: [slice('n', 'Necessary', 600), slice('f', 'Wasteful', 3)], totalUsd: 1000, denom: 'btc', hideAmounts: true }),
    );
    expect(caption).toBe(
      [
        'My spending breakdown for Q1 2026',
        '',
        'Necessary: 60%',
        'Wasteful: <1%',
        '',
        `See yours today at ${PELLORY_WEB_ADDRESS}`,
        '',
        '#YourFinancialLifeInBitcoin',
      ].join('\n'),
    );
  });
});

describe('renderShareCard', () => {
  it('yields nothing when no canvas can be had', async () => {
    expect(await renderShareCard(card({ slices: iconSlices(2) }))).toBeNull();
    expect(await renderShareCard(card({ slices: iconSlices(2) }), () => null)).toBeNull();
  });

  it('paints the layout on a canvas of the card’s size and encodes it as PNG', async () => {
    const canvases = fakeCanvases();
    const blob = await renderShareCard(card({ slices: iconSlices(9), totalUsd: 1, hideAmounts: true }), canvases.source);
    expect(blob?.type).toBe('image/png');
    const [drawn] = canvases.made;
    expect([drawn!.width, drawn!.height]).toEqual([1080, 1782]);

    // Letter-spaced texts go down one character at a time, centred as a whole: the kicker's
    // 21 characters of 12.5 px plus 20 gaps of 3.2 px, about x 540.
    const kicker = drawn!.texts.filter((t) => t.y === 130);
    expect(kicker.map((t) => t.text).join('')).toBe('MY SPENDING BREAKDOWN');
    expect(kicker[0]!.x).toBeCloseTo(540 - (21 * 12.5 + 20 * 3.2) / 2, 6);
    expect(kicker[1]!.x - kicker[0]!.x).toBeCloseTo(12.5 + 3.2, 6);
    expect(kicker.at(-1)!.font).toBe('700 25px "Helvetica Neue", Helvetica, Arial, system-ui, -apple-system, sans-serif');
    // Unspaced texts are written whole, aligned by the canvas.
    expect(drawn!.texts.find((t) => t.text === 'Bitcoin')).toMatchObject({ x: 996, align: 'right' });
    expect(drawn!.texts.find((t) => t.text === '+ 1 more')?.font).toMatch(/^500 30px /);
    expect(drawn!.texts.find((t) => t.text === 'Your Financial Life, in ')?.font).toMatch(/^italic 500 27px /);
  });
});
