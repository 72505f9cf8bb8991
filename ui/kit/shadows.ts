// The soft shadows of cards and dialogs, drawn once as pictures. The engine's software painting
// blurs a box shadow afresh whenever the box is painted again, and that blur was most of what a
// page's repaint cost (74-125 ms for the spending page at 1280×820, 21-36 ms without the
// shadows). Drawn around the box as its border image, a picture of the same shadow costs a few
// milliseconds. The shadows are read from the theme's tokens (`--shadow-card`, `--shadow-pop`),
// so the pictures show what the box shadows would.

import { roundedRect } from './canvas';

export interface ShadowLayer {
  x: number;
  y: number;
  blur: number;
  color: string;
}

// The layers of a box-shadow value made only of outer shadows with an offset, a blur and a colour
// ("0 8px 24px #1a17140d, …"); null for anything else (a spread, an inset shadow, a variable).
export function shadowLayers(value: string): ShadowLayer[] | null {
  const layers: ShadowLayer[] = [];
  for (const part of value.split(',')) {
    const words = part.trim().split(/\s+/);
    if (words.length !== 4) return null;
    const [x, y, blur] = words.slice(0, 3).map((word) => (word === '0' ? 0 : /^-?\d+(\.\d+)?px$/.test(word) ? parseFloat(word) : NaN));
    const color = words[3]!;
    if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(blur) || blur! < 0 || !/^#[0-9a-f]{3,8}$/i.test(color)) return null;
    layers.push({ x: x!, y: y!, blur: blur!, color });
  }
  return layers.length ? layers : null;
}

// How the picture is laid out, in CSS pixels: `outset` is how far the shadow reaches past the box
// on any side, `inset` how far into the box the corner pieces go (past the corner's curve and
// the reach of its blur, the shadow along an edge is the same everywhere: the picture's middle is
// stretched along it), `size` the side of the square picture.
export function shadowLayout(layers: readonly ShadowLayer[], radius: number): { outset: number; inset: number; size: number } {
  const outset = Math.ceil(Math.max(...layers.map((l) => l.blur + Math.max(Math.abs(l.x), Math.abs(l.y)))));
  const inset = Math.ceil(radius + Math.max(...layers.map((l) => l.blur)));
  return { outset, inset, size: 2 * (outset + inset) + 2 };
}

// A `border-image` value that draws `layers` around a box with corners of `radius`, or null when
// the page cannot draw it.
export function shadowBorderImage(layers: readonly ShadowLayer[], radius: number, scale: number, canvas: HTMLCanvasElement): string | null {
  const { outset, inset, size } = shadowLayout(layers, radius);
  canvas.width = Math.ceil(size * scale);
  canvas.height = canvas.width;
  // A canvas read back is kept in memory by the engine; one drawn on the graphics card (in
  // software, where there is none) took 300-450 ms here to set up.
  const g = canvas.getContext('2d', { willReadFrequently: true });
  if (!g) return null;
  g.scale(scale, scale);
  const side = size - 2 * outset;
  // Each shadow is cast by a box drawn out of the picture, to the left, so that only the shadow
  // lands in it. (The shadow's blur and offset are in the canvas's pixels, whatever its scale.)
  const away = size * 2;
  for (const layer of layers) {
    g.shadowColor = layer.color;
    g.shadowBlur = layer.blur * scale;
    g.shadowOffsetX = (layer.x + away) * scale;
    g.shadowOffsetY = layer.y * scale;
    g.fillStyle = '#000';
    roundedRect(g, outset - away, outset, side, side, radius);
    g.fill();
  }
  // An outer shadow shows only around the box: the box itself is cut out.
  g.shadowColor = 'transparent';
  g.globalCompositeOperation = 'destination-out';
  roundedRect(g, outset, outset, side, side, radius);
  g.fill();
  let url: string;
  try {
    url = canvas.toDataURL('image/png');
  } catch {
    return null;
  }
  if (!url.startsWith('data:image/png')) return null;
  const slice = outset + inset;
  return `url("${url}") ${Math.round(slice * scale)} / ${slice}px / ${outset}px stretch`;
}

// The shadows drawn as pictures, with the class that puts them on (kit.css); where the page
// cannot draw them, the boxes keep their box shadows.
export function installImageShadows(root: HTMLElement = document.documentElement): boolean {
  const style = getComputedStyle(root);
  const radius = parseFloat(style.getPropertyValue('--r-card'));
  const scale = Math.max(1, window.devicePixelRatio || 1);
  const images: [string, string][] = [];
  for (const [token, property] of [
    ['--shadow-card', '--card-shadow-image'],
    ['--shadow-pop', '--pop-shadow-image'],
  ] as const) {
    const layers = shadowLayers(style.getPropertyValue(token));
    if (!layers || !(radius >= 0)) return false;
    const image = shadowBorderImage(layers, radius, scale, document.createElement('canvas'));
    if (!image) return false;
    images.push([property, image]);
  }
  for (const [property, image] of images) root.style.setProperty(property, image);
  root.classList.add('image-shadows');
  return true;
}
