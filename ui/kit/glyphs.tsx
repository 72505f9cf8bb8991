// The line glyph of each icon key: drawn on a 20-unit grid with 1.6-unit round-capped strokes
// in the colour the caller gives. Every key of the spending and income lists has its own; any
// other key, "cart" included, shows the shopping bag.

import type { JSX } from 'preact';

// A full circle as a path: two half arcs.
const circle = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

// A rounded rectangle as a path.
const box = (x: number, y: number, w: number, h: number, r: number) =>
  `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}` +
  `h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}z`;

// A dot: a zero-length stroke that the round caps make into a dot.
const dot = (x: number, y: number) => `M${x} ${y}h.01`;

export const BAG_GLYPH = 'M4.5 7h11l-.8 9.6a1 1 0 0 1-1 .9H6.3a1 1 0 0 1-1-.9zM7.5 9V6a2.5 2.5 0 0 1 5 0v3';

const GLYPHS: Record<string, string> = {
  // Spending
  car: 'M3 13v-2.5l1.8-4a1.5 1.5 0 0 1 1.4-1h7.6a1.5 1.5 0 0 1 1.4 1l1.8 4V13a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1zM3.5 10.5h13M5.5 14v1.5M14.5 14v1.5M6 12h.01M14 12h.01',
  bar: 'M3.5 4h13L10 11zM10 11v5.5M6.5 16.5h7M13 2.5l-1.5 3',
  bills: 'M5 2.5h7l3 3v12H5zM12 2.5v3h3M7.5 9h5M7.5 12h5M7.5 15h3',
  bitcoin: 'M6.5 4h4.5a2.8 2.8 0 0 1 0 5.6H6.5zM6.5 9.6h5.2a3.2 3.2 0 0 1 0 6.4H6.5zM8.5 2.5V4M11 2.5V4M8.5 16v1.5M11 16v1.5',
  business: `${box(2.5, 6.5, 15, 10, 1.5)}M7.5 6.5V4.5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2M2.5 11h15M10 10v2`,
  cash: `${box(2, 5, 16, 10, 1)}${circle(10, 10, 2.2)}${dot(5.5, 10)}${dot(14.5, 10)}`,
  charity: 'M10 16.5s-6.5-3.8-6.5-8.3A3.3 3.3 0 0 1 10 6.6a3.3 3.3 0 0 1 6.5 1.6c0 4.5-6.5 8.3-6.5 8.3z',
  childcare: `M2.5 4.5h1.6l1.9 6M6 10.5h10.5a6 6 0 0 0-6-6v6${circle(7.5, 15, 1.5)}${circle(14.5, 15, 1.5)}`,
  clothing: 'M7 3 3 5.5l1.5 3 2-.5v9h7V8l2 .5 1.5-3L13 3a3 3 0 0 1-6 0z',
  coffee: 'M4 8h10v5a4 4 0 0 1-4 4H8a4 4 0 0 1-4-4zM14 9.5h1a2 2 0 0 1 0 4h-1M7 3.5v2M10.5 3.5v2',
  dining: 'M5.5 3v4.5a1.8 1.8 0 0 0 3.6 0V3M7.3 3v14M14.5 17V3c-1.7 1.2-2.5 3.5-2.5 6.5h2.5',
  games: 'M6 6.5h8a4 4 0 0 1 4 4V12a2.5 2.5 0 0 1-4.5 1.5l-.8-1H7.3l-.8 1A2.5 2.5 0 0 1 2 12v-1.5a4 4 0 0 1 4-4zM6.5 8.5v3M5 10h3M13 9.5h.01M14.5 11h.01',
  fastfood: 'M3.5 9a6.5 5 0 0 1 13 0zM3 12h14M4 14.5h12v.5a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2z',
  fees: `${circle(6.5, 6.5, 1.8)}${circle(13.5, 13.5, 1.8)}M15 5 5 15`,
  fitness: 'M6 6.5v7M14 6.5v7M3.5 8.5v3M16.5 8.5v3M6 10h8',
  fuel: 'M4 17V4.5A1.5 1.5 0 0 1 5.5 3h5A1.5 1.5 0 0 1 12 4.5V17M3 17h10M4 8.5h8M12 9h1.5a1.5 1.5 0 0 1 1.5 1.5v3.5a1 1 0 0 0 2 0V7l-2.5-2.5',
  gambling: `${box(3, 3, 14, 14, 2)}${dot(7, 7)}${dot(13, 7)}${dot(10, 10)}${dot(7, 13)}${dot(13, 13)}`,
  gift: 'M3 7.5h14v3H3zM4.5 10.5V17h11v-6.5M10 7.5V17M10 7.5C8.5 4 5.5 4.5 6.5 6.3c.5 1 3.5 1.2 3.5 1.2zM10 7.5c1.5-3.5 4.5-3 3.5-1.2-.5 1-3.5 1.2-3.5 1.2z',
  grocery: 'M2.5 8h15l-1.6 8.5H4.1zM6.5 8 9 3.5M13.5 8 11 3.5M7.5 11v3M10 11v3M12.5 11v3',
  health: 'M2.5 10.5H6l2-4.5 3 9 2-4.5h4.5',
  home: 'M3 9.5 10 3.5l7 6M5 8v8.5h10V8M8.5 16.5V12h3v4.5',
  'home-improvement': 'M12.5 3.5a3.5 3.5 0 0 0-3.3 4.7l-5.4 5.4a1.6 1.6 0 0 0 2.3 2.3l5.4-5.4a3.5 3.5 0 0 0 4.7-3.3l-2 2-2.2-.5-.5-2.2z',
  hotel: `M2.5 5v11.5M17.5 16.5V13M2.5 13h15M9 13V9h6.5a2 2 0 0 1 2 2v2${circle(5.7, 10.7, 1.5)}`,
  insurance: 'M10 2.8 16 5v4.5c0 3.8-2.6 6.5-6 7.7-3.4-1.2-6-3.9-6-7.7V5zM7.3 10l2 2 3.5-3.7',
  loan: 'M3 17h14M3.5 8 10 3.5 16.5 8zM5.5 10v5M10 10v5M14.5 10v5',
  other: `${circle(10, 10, 7.5)}${dot(6.8, 10)}${dot(10, 10)}${dot(13.2, 10)}`,
  parking: `${box(3, 3, 14, 14, 3)}M8 14V6h2.8a2.3 2.3 0 0 1 0 4.6H8`,
  'personal-care': `${circle(5.5, 5.5, 2)}${circle(5.5, 14.5, 2)}M7.2 6.6 16.5 14M7.2 13.4 16.5 6`,
  pets: `M10 10.5c-2.5 0-4.5 2.4-4.5 4.2 0 1.2 1 1.8 2.2 1.8.9 0 1.5-.5 2.3-.5s1.4.5 2.3.5c1.2 0 2.2-.6 2.2-1.8 0-1.8-2-4.2-4.5-4.2z${circle(4.5, 8.5, 1.2)}${circle(7.8, 4.8, 1.2)}${circle(12.2, 4.8, 1.2)}${circle(15.5, 8.5, 1.2)}`,
  pharmacy: 'M4.3 11.3l7-7a3.5 3.5 0 0 1 5 5l-7 7a3.5 3.5 0 0 1-5-5zM7.8 7.8l4.9 4.9',
  phone: `${box(5.5, 2.5, 9, 15, 1.5)}M9 14.5h2`,
  savings: 'M4 9.5A5.5 4.5 0 0 1 9.5 5h2A5.5 4.5 0 0 1 17 9.5V11a3 3 0 0 1-1.5 2.6V16H13v-1.5H8.5V16H6v-2.3A4.5 4.5 0 0 1 4 11zM8.5 7.5h3M13.5 9h.01M4 9.5H2.5',
  education: 'M2 8l8-4 8 4-8 4zM5.5 9.8V13c0 1.5 2 2.5 4.5 2.5s4.5-1 4.5-2.5V9.8M18 8v4.5',
  shopping: 'M10.6 3H4a1 1 0 0 0-1 1v6.6l7.3 7.3a1.2 1.2 0 0 0 1.7 0l5-5a1.2 1.2 0 0 0 0-1.7zM6.5 6.5h.01',
  software: 'M6.5 6 2.5 10l4 4M13.5 6l4 4-4 4M11.2 4 8.8 16',
  media: `${box(2.5, 3.5, 15, 10.5, 1.2)}M8.5 6.8v4l3.5-2zM7 17h6`,
  taxes: `${box(4.5, 2.5, 11, 15, 1.2)}M7 5.5h6v3H7z${dot(7.5, 11.5)}${dot(10, 11.5)}${dot(12.5, 11.5)}${dot(7.5, 14.5)}${dot(10, 14.5)}${dot(12.5, 14.5)}`,
  tobacco: 'M2.5 12.5H14v3H2.5zM10.5 12.5v3M16.8 12.5v3M15 10c0-1.5 1.5-1.5 1.5-3S15 5.5 15 4',
  transport: 'M5.5 3h9A1.5 1.5 0 0 1 16 4.5V15H4V4.5A1.5 1.5 0 0 1 5.5 3zM4 10h12M6.5 15v2M13.5 15v2M7 12.5h.01M13 12.5h.01M8 5.5h4',
  travel: 'M10 2.5c.8 0 1.2.8 1.2 1.8V8l5.8 3.3V13l-5.8-1.6v3.4l2 1.4v1.3L10 16.7l-3.2.8v-1.3l2-1.4v-3.4L3 13v-1.7L8.8 8V4.3c0-1 .4-1.8 1.2-1.8z',
  // Income ("gift" is shared with the spending list)
  salary: 'M3 5.5a2 2 0 0 1 2-2h9V6M3 5.5v10A1.5 1.5 0 0 0 4.5 17h11a1.5 1.5 0 0 0 1.5-1.5v-8A1.5 1.5 0 0 0 15.5 6H3.5M17 10h-3a1.5 1.5 0 0 0 0 3h3',
  freelance: `${box(4, 4.5, 12, 8.5, 1)}M2 15.5h16M8.5 8.8h3`,
  investment: 'M2.5 15l5-5 3 3 6.5-6.5M12.5 6.5H17V11',
  refund: 'M4.5 6.5A6.5 6.5 0 1 1 3.5 10M4.5 2.5v4h4M12 8.2H9.6a1.1 1.1 0 0 0 0 2.2h.8a1.1 1.1 0 0 1 0 2.2H8M10 7v1.2M10 12.6v1.2',
  'other-income': `${circle(10, 10, 7.5)}M10 6.5v7M6.5 10h7`,
};

// The keys that have a glyph of their own.
export const GLYPH_KEYS: ReadonlySet<string> = new Set(Object.keys(GLYPHS));

// The path of a key's glyph: its own, or the shopping bag.
export function glyphPath(iconKey: string | null | undefined): string {
  return (iconKey && Object.hasOwn(GLYPHS, iconKey) ? GLYPHS[iconKey] : undefined) ?? BAG_GLYPH;
}

export interface TxnGlyphProps {
  iconKey: string | null | undefined;
  color: string;
  size?: number;
}

export function TxnGlyph({ iconKey, color, size = 18 }: TxnGlyphProps): JSX.Element {
  const own = Boolean(iconKey && GLYPH_KEYS.has(iconKey));
  return (
    <svg
      class="txn-glyph"
      data-glyph={own ? iconKey! : 'bag'}
      width={size}
      height={size}
      viewBox="0 0 20 20"
      fill="none"
      stroke={color}
      stroke-width="1.6"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d={glyphPath(iconKey)} />
    </svg>
  );
}
