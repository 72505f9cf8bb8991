// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BreakdownShareDialog, type BreakdownShareDialogProps } from './BreakdownShareDialog';
import { PELLORY_WEB_ADDRESS } from './mark';
import type { CanvasSource, ShareSlice } from './shareCard';
import { fakeCanvases } from './shareCard.testing';

const SLICES: ShareSlice[] = [
  { code: 'n', label: 'Necessary', usd: 1200, sats: 1_200_000, color: '#2A2620' },
  { code: 'f', label: 'Wasteful', usd: 80, sats: 80_000, color: '#c2453a' },
];

let root: HTMLElement;
let downloads: { name: string; href: string }[];
let created: Map<string, Blob>;
let revoked: string[];

const onDownload = (event: Event) => {
  const link = event.target;
  if (link instanceof HTMLAnchorElement && link.download) {
    downloads.push({ name: link.download, href: link.href });
    event.preventDefault();
  }
};

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  downloads = [];
  created = new Map();
  revoked = [];
  document.addEventListener('click', onDownload, true);
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${n++}`;
    created.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});

afterEach(() => {
  render(null, root);
  root.remove();
  document.removeEventListener('click', onDownload, true);
  vi.restoreAllMocks();
});

async function show(props: Partial<BreakdownShareDialogProps> = {}) {
  await act(() => {
    render(
      <BreakdownShareDialog
        open
        onClose={() => {}}
        periodLabel="March 2026"
        slices={SLICES}
        totalUsd={1280}
        totalSats={1_280_000}
        denom="sats"
        {...props}
      />,
      root,
    );
  });
}

// Lets pending promises (drawing, encoding, the clipboard) run their course.
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

const button = (text: string) =>
  Array.from(root.querySelectorAll('button')).find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

async function click(text: string) {
  await act(() => button(text).click());
  await settle();
}

const preview = () => root.querySelector('.share-card-preview img') as HTMLImageElement | null;
const status = () => root.querySelector('.share-card-status')!.textContent;

describe('BreakdownShareDialog', () => {
  it('keeps "Drawing your card…" and the image buttons off when no canvas can be had', async () => {
    await show();
    await settle();
    expect(root.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Share your breakdown');
    expect(root.querySelector('h2')?.textContent).toBe('Share your breakdown');
    expect(root.querySelector('.modal-subtitle')?.textContent).toBe(
      'A picture of March 2026, drawn on your computer. Nothing is uploaded.',
    );
    expect(root.querySelector('.share-card-preview')?.textContent).toBe('Drawing your card…');
    expect(preview()).toBeNull();
    expect([button('Save & copy text').disabled, button('Image only').disabled, button('Text only').disabled]).toEqual([true, true, false]);
    expect(button('Amounts').getAttribute('aria-checked')).toBe('true');
    // The status line is there, empty, holding its place.
    expect(status()).toBe('');
  });

  it('shows nothing and draws nothing while closed', async () => {
    const canvases = fakeCanvases();
    await show({ open: false, canvas: canvases.source });
    await settle();
    expect(root.innerHTML).toBe('');
    expect(canvases.made).toHaveLength(0);
  });

  it('draws again for percentages, drops a drawing overtaken by a newer one, and releases previews', async () => {
    const canvases = fakeCanvases({ hold: true });
    await show({ canvas: canvases.source });
    await act(() => canvases.release(0));
    await settle();
    const first = preview()!.getAttribute('src')!;
    expect(preview()!.alt).toBe('Spending breakdown for March 2026');
    expect(button('Image only').disabled).toBe(false);
    expect(canvases.made[0]!.texts.some((t) => t.text === '$1,200')).toBe(true);

    // Switching: the amounts picture goes at once, and nothing can be saved until the new one.
    await click('Percentages');
    expect(button('Percentages').getAttribute('aria-checked')).toBe('true');
    expect(revoked).toEqual([first]);
    expect(root.querySelector('.share-card-preview')?.textContent).toBe('Drawing your card…');
    expect(button('Save & copy text').disabled).toBe(true);

    // Back to amounts before that drawing is done, and the two finish in the wrong order.
    await click('Amounts');
    await act(() => canvases.release(2));
    await settle();
    await act(() => canvases.release(1));
    await settle();
    const current = preview()!.getAttribute('src')!;
    expect(await created.get(current)!.text()).toBe('canvas 2');
    expect(created.size).toBe(2);
    const drawnTexts = canvases.made.map((c) => c.texts.map((t) => t.text).join(''));
    expect(drawnTexts[1]).toContain('94%');
    expect(drawnTexts[1]).not.toContain('$');
    expect(drawnTexts[2]).toContain('$1,200');

    await act(() => render(null, root));
    expect(revoked).toEqual([first, current]);
  });

  it('draws again when an input changes', async () => {
    const canvases = fakeCanvases();
    await show({ canvas: canvases.source });
    await settle();
    await show({ canvas: canvases.source, slices: [...SLICES] });
    await settle();
    expect(canvases.made).toHaveLength(1);
    await show({ canvas: canvases.source, denom: 'btc' });
    await settle();
    expect(canvases.made).toHaveLength(2);
    expect(canvases.made[1]!.texts.map((t) => t.text)).toContain('0.0120 BTC');
  });

  it('saves the picture under the period’s file name and copies the caption', async () => {
    await show({ canvas: fakeCanvases().source });
    await settle();
    await click('Save & copy text');
    expect(downloads.map((d) => d.name)).toEqual(['pellory-breakdown-march-2026.png']);
    expect(await created.get(downloads[0]!.href)?.text()).toBe('canvas 0');
    expect(status()).toBe('Image saved · caption copied');
    const caption = await navigator.clipboard.readText();
    expect(caption.split('\n').slice(0, 4)).toEqual([
      'My spending breakdown for March 2026',
      '',
      'Necessary: $1,200 (1,200,000 sats)',
      'Wasteful: $80 (80,000 sats)',
    ]);
    expect(caption).toContain(`See yours today at ${PELLORY_WEB_ADDRESS}`);

    await click('Image only');
    expect(downloads.map((d) => d.name)).toEqual(['pellory-breakdown-march-2026.png', 'pellory-breakdown-march-2026.png']);
    expect(status()).toBe('Image saved');
  });

  it('still saves the picture when the clipboard refuses, and says what happened', async () => {
    await show({ canvas: fakeCanvases().source });
    await settle();
    vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValue(new DOMException('denied', 'NotAllowedError'));
    await click('Save & copy text');
    expect(downloads).toHaveLength(1);
    expect(status()).toBe('Image saved');
    await click('Text only');
    expect(status()).toBe('Couldn’t copy');
  });

  it('copies the caption alone, in percentages when those are shown', async () => {
    const nothing: CanvasSource = () => null;
    await show({ canvas: nothing });
    await click('Percentages');
    await click('Text only');
    expect(status()).toBe('Caption copied');
    expect(downloads).toHaveLength(0);
    expect(await navigator.clipboard.readText()).toContain('Necessary: 94%\nWasteful: 6%\n');
  });
});
