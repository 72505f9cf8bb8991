// @vitest-environment happy-dom
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { buildBuyPoints, computeCostBasis, type CostBasisTxn } from '../market/costBasis';
import type { PricePoint } from '../market/history';
import { PELLORY_WEB_ADDRESS } from './mark';
import {
  paintStackPicture,
  PICTURE_COLORS,
  StackPicture,
  stackPictureLayout,
  type StackLayout,
  type StackPictureInput,
} from './StackPicture';

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 11, 15, 12);
// Ten pixels a character stands in for the canvas's text measure.
const measure = (text: string) => text.length * 10;

const history: PricePoint[] = [];
for (let t = Date.UTC(2024, 0, 1); t < NOW - DAY; t += DAY) history.push({ t, usd: 50_000 });

// $1,000 at $50,000 and $1,000 at $100,000: 3,000,000 sats for $2,000.
const rows: CostBasisTxn[] = [
  { id: 'a', iso: '2025-01-05', m: 'River', u: 1_000, c: 'b', priceUsd: 50_000 },
  { id: 'b', iso: '2025-09-05', m: 'River', u: 1_000, c: 'b', priceUsd: 100_000 },
  { id: 'c', iso: '2025-09-06', m: 'Lunch', u: 30, c: 'n', priceUsd: 90_000 },
];

function input(livePrice: number, hideFiat: boolean, range: StackPictureInput['range'] = 'ALL'): StackPictureInput {
  return {
    history,
    buys: buildBuyPoints(rows, livePrice),
    basis: computeCostBasis(rows, livePrice),
    range,
    livePrice,
    hideFiat,
    now: NOW,
  };
}

const find = (layout: StackLayout, text: string) => layout.texts.find((t) => t.text === text);
const column = (layout: StackLayout, y: number) => layout.texts.filter((t) => t.y === y).map((t) => [t.text, t.x]);

describe('the stack picture layout', () => {
  it('with fiat hidden shows sats and percentages, and no amount of money held, put in or gained', () => {
    const layout = stackPictureLayout(input(97_000, true), measure);
    expect(find(layout, 'M Y   B I T C O I N   S T A C K')).toMatchObject({ x: 72, y: 84, color: PICTURE_COLORS.ink3 });
    expect(find(layout, '3,000,000 sats')).toMatchObject({ x: 70, y: 140 });
    // $2,910 now for $2,000: 45.5 % up.
    expect(find(layout, '▲ 45.5% on cost basis')).toMatchObject({ x: 72, y: 172, color: PICTURE_COLORS.pos });
    expect(column(layout, 530)).toEqual([
      ['SATS STACKED', 72],
      ['AVG BUY PRICE', 336],
      ['BUYS', 600],
      ['P/L', 864],
    ]);
    expect(column(layout, 560).map(([t]) => t)).toEqual(['3,000,000', '$66,667', '2', '+45.5%']);
    expect(layout.texts.filter((t) => t.y === 560).at(-1)!.color).toBe(PICTURE_COLORS.pos);
    const money = layout.texts.map((t) => t.text).filter((t) => t.includes('$'));
    expect(money).toEqual(['$66,667']);
    expect(layout.chart!.average!.text.text).toBe('Avg $67k');
  });

  it('with fiat shown gives the value, the money put in and the gain', () => {
    const layout = stackPictureLayout(input(97_000, false), measure);
    expect(find(layout, '$2,910')).toMatchObject({ x: 70, y: 140 });
    expect(column(layout, 530).map(([t]) => t)).toEqual(['SATS STACKED', 'AVG BUY PRICE', 'INVESTED', 'P/L']);
    expect(column(layout, 560).map(([t]) => t)).toEqual(['3,000,000', '$66,667', '$2,000', '+$910']);
  });

  it.each([
    [true, '−40.0%'],
    [false, '−$800'],
  ])('a loss (fiat hidden %s) is marked down in the negative colour', (hideFiat, pl) => {
    const layout = stackPictureLayout(input(40_000, hideFiat), measure);
    expect(find(layout, '▼ 40.0% on cost basis')!.color).toBe(PICTURE_COLORS.neg);
    expect(find(layout, pl)).toMatchObject({ x: 864, y: 560, color: PICTURE_COLORS.neg });
  });

  it('places the brand, the date, the mark and the centred footer from measured widths', () => {
    const layout = stackPictureLayout(input(97_000, true), measure);
    expect(find(layout, 'PELLORY')).toMatchObject({ x: 1128, y: 86, align: 'right' });
    expect(find(layout, 'Dec 15, 2026')).toMatchObject({ x: 1128, y: 110, align: 'right' });
    expect(layout.mark).toEqual({ x: 1200 - 72 - 70 - 22, y: 79, size: 30 });
    const lead = find(layout, 'See yours today at ')!;
    const address = find(layout, PELLORY_WEB_ADDRESS)!;
    const total = 190 + PELLORY_WEB_ADDRESS.length * 10;
    expect(lead).toMatchObject({ x: 600 - total / 2, y: 592, color: PICTURE_COLORS.ink3 });
    expect(address).toMatchObject({ x: 600 - total / 2 + 190, y: 592, color: PICTURE_COLORS.accentText });
  });

  it('maps the chart into its box, with the picture’s own dot sizes', () => {
    const chart = stackPictureLayout(input(97_000, true), measure).chart!;
    expect(chart.box).toEqual({ left: 72, top: 200, right: 1128, bottom: 450 });
    expect(chart.gridYs.map((y) => Math.round(y * 100) / 100)).toEqual([200, 283.33, 366.67, 450]);
    expect(chart.xs).toHaveLength(240);
    expect(chart.xs[0]).toBe(72);
    expect(chart.end).toEqual({ x: 1128, y: chart.ys[239] });
    expect(chart.dots.map((d) => d.r)).toEqual([5 + Math.sqrt(1000) / 7, 5 + Math.sqrt(1000) / 7]);
    // The buy at $100,000 is the top of the price range, 6 % of the span under the top edge.
    expect(chart.dots[1]!.y).toBeCloseTo(200 + 250 * (3_000 / 56_000), 6);
    expect(chart.average!.text).toMatchObject({ x: 1120, y: chart.average!.y - 9, align: 'right' });
    // A range that holds no history has no chart.
    expect(stackPictureLayout({ ...input(97_000, true, '24H'), now: NOW + 30 * DAY }, measure).chart).toBeNull();
  });
});

// A 2D context for the test window, which has none: remembers the texts painted and the state
// they were painted with, and accepts every other call.
function recordingContext() {
  const painted: { text: string; x: number; y: number; font: unknown; color: unknown; align: unknown }[] = [];
  const calls: string[] = [];
  const state: Record<string | symbol, unknown> = {
    measureText: (text: string) => ({ width: measure(text) }),
    createLinearGradient: () => ({ addColorStop: () => undefined }),
    fillText(text: string, x: number, y: number) {
      painted.push({ text, x, y, font: state.font, color: state.fillStyle, align: state.textAlign });
    },
  };
  const ctx = new Proxy(state, {
    get: (target, key) =>
      key in target
        ? target[key]
        : (...args: unknown[]) => {
            calls.push(`${String(key)}(${args.join(',')})`);
          },
    set: (target, key, value) => {
      target[key] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return { ctx, painted, calls };
}

describe('painting', () => {
  it('paints every text of the layout as laid out, the dashed average line and the mark', () => {
    const layout = stackPictureLayout(input(97_000, true), measure);
    const { ctx, painted, calls } = recordingContext();
    paintStackPicture(ctx, layout);
    const expected = [layout.chart!.average!.text, ...layout.texts];
    expect(painted).toEqual(expected.map((t) => ({ text: t.text, x: t.x, y: t.y, font: t.font, color: t.color, align: t.align })));
    expect(calls).toContain('setLineDash(7,7)');
    expect(calls).toContain('fillRect(0,0,1200,630)');
    // The mark moves to its own box round its centre.
    expect(calls).toContain(`translate(${layout.mark.x - 15},${layout.mark.y - 15})`);
  });
});

describe('the dialog', () => {
  let root: HTMLElement;
  let closed: number;

  function Harness(props: { history: PricePoint[] | null; livePrice?: number }) {
    const [open, setOpen] = useState(true);
    const data = input(props.livePrice ?? 97_000, true);
    return (
      <>
        <button type="button" class="reopen" onClick={() => setOpen(true)} />
        <StackPicture
          open={open}
          onClose={() => {
            closed += 1;
            setOpen(false);
          }}
          history={props.history}
          buys={data.buys}
          basis={data.basis}
          range="ALL"
          livePrice={data.livePrice}
          now={() => NOW}
        />
      </>
    );
  }

  const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
  const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === label) ?? null;

  beforeEach(() => {
    closed = 0;
    root = document.createElement('div');
    document.body.append(root);
  });

  afterEach(() => {
    render(null, root);
    root.remove();
  });

  it('says so when the window gives no canvas to draw on, and closes on Escape', async () => {
    await act(async () => render(<Harness history={history} />, root));
    expect($('[role="dialog"]')?.getAttribute('aria-label')).toBe('Share your stack');
    expect($('.modal-title')?.textContent).toBe('Share your stack');
    expect($('.stack-picture-hint')?.textContent).toBe(
      'Saves a picture of this chart — nothing leaves your device until you send it.',
    );
    const canvas = $<HTMLCanvasElement>('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([1200, 630]);
    expect($('.stack-picture-option')?.textContent).toBe(' Hide fiat amounts (sats & % only)');
    expect($<HTMLInputElement>('.stack-picture-option input')!.checked).toBe(true);
    expect($('.stack-picture-unavailable')?.textContent).toBe('This window can’t draw pictures, so there is no image to save.');
    expect(button('Save image')!.disabled).toBe(true);
    expect(button('Share…')).toBeNull();
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(closed).toBe(1);
    expect($('[role="dialog"]')).toBeNull();
  });

  describe('with a canvas', () => {
    let painted: ReturnType<typeof recordingContext>['painted'];
    let downloads: { name: string; type: string }[];
    const original = HTMLCanvasElement.prototype.getContext;
    const onLinkClick = (event: Event) => {
      const link = event.target;
      if (!(link instanceof HTMLAnchorElement) || !link.download) return;
      downloads.push({ name: link.download, type: blobs.get(link.href)?.type ?? '' });
      event.preventDefault();
    };
    const blobs = new Map<string, Blob>();
    const createObjectURL = URL.createObjectURL;

    beforeEach(() => {
      downloads = [];
      const recording = recordingContext();
      painted = recording.painted;
      HTMLCanvasElement.prototype.getContext = (() => recording.ctx) as unknown as typeof original;
      URL.createObjectURL = (blob: Blob) => {
        const url = createObjectURL.call(URL, blob);
        blobs.set(url, blob);
        return url;
      };
      document.addEventListener('click', onLinkClick, true);
    });

    afterEach(() => {
      HTMLCanvasElement.prototype.getContext = original;
      URL.createObjectURL = createObjectURL;
      document.removeEventListener('click', onLinkClick, true);
      delete (navigator as { canShare?: unknown }).canShare;
      delete (navigator as { share?: unknown }).share;
    });

    const paintedTexts = () => painted.map((p) => p.text);

    it('stays blank until the history has loaded', async () => {
      await act(async () => render(<Harness history={null} />, root));
      expect(painted).toEqual([]);
      expect($('.stack-picture-unavailable')).toBeNull();
      expect(button('Save image')!.disabled).toBe(true);
    });

    it('draws with fiat hidden, again with it shown when unticked, and keeps the choice between openings', async () => {
      await act(async () => render(<Harness history={history} />, root));
      expect(paintedTexts()).toContain('3,000,000 sats');
      expect(paintedTexts()).not.toContain('$2,910');
      painted.length = 0;
      await act(async () => {
        $<HTMLInputElement>('.stack-picture-option input')!.click();
      });
      expect(paintedTexts()).toContain('$2,910');
      await act(async () => button('Close')!.click());
      expect($('[role="dialog"]')).toBeNull();
      await act(async () => $<HTMLButtonElement>('.reopen')!.click());
      expect($<HTMLInputElement>('.stack-picture-option input')!.checked).toBe(false);
    });

    it('saves the picture as a PNG download', async () => {
      await act(async () => render(<Harness history={history} />, root));
      expect(button('Save image')!.disabled).toBe(false);
      await act(async () => {
        button('Save image')!.click();
        await new Promise((r) => setTimeout(r, 30));
      });
      expect(downloads).toEqual([{ name: 'my-bitcoin-stack.png', type: 'image/png' }]);
    });

    it('offers the system share when the window can share files, and ignores a refusal', async () => {
      const shared: { title?: string; files?: File[] }[] = [];
      Object.defineProperty(navigator, 'canShare', {
        configurable: true,
        value: (data: { files?: File[] }) => data.files?.[0]?.name === 'stack.png',
      });
      Object.defineProperty(navigator, 'share', {
        configurable: true,
        value: async (data: { title?: string; files?: File[] }) => {
          shared.push(data);
          throw new DOMException('dismissed', 'AbortError');
        },
      });
      await act(async () => render(<Harness history={history} />, root));
      await act(async () => {
        button('Share…')!.click();
        await new Promise((r) => setTimeout(r, 30));
      });
      expect(shared.map((s) => [s.title, s.files?.map((f) => [f.name, f.type])])).toEqual([
        ['My Bitcoin stack', [['my-bitcoin-stack.png', 'image/png']]],
      ]);
      expect($('[role="dialog"]')).not.toBeNull();
    });
  });
});
