// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { LARGE_GROWTH, useSettledList } from './settled';

let root: HTMLElement;
let seen: number[][] = [];

function Probe({ list, ready }: { list: number[]; ready: boolean }) {
  seen.push(useSettledList(list, ready));
  return null;
}

const show = (list: number[], ready = true) => act(() => render(<Probe list={list} ready={ready} />, root));
const nextPaint = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 5))));
const lengths = () => seen.map((list) => list.length);

beforeEach(() => {
  root = document.createElement('div');
  seen = [];
});
afterEach(() => render(null, root));

it('hands a list that grew by many rows on a frame after the change, and any other change at once', async () => {
  const small = Array.from({ length: 10 }, (_, i) => i);
  const grown = [...small, ...Array.from({ length: LARGE_GROWTH + 5 }, (_, i) => 100 + i)];
  const edited = [...grown.slice(0, -1), -1];

  // The first load is never held back, whatever its size.
  await show([], false);
  await show(grown);
  expect(lengths()).toEqual([0, grown.length]);

  seen = [];
  await show(small);
  await show([...small, 7]);
  expect(lengths()).toEqual([10, 11]);

  seen = [];
  await show(grown);
  expect(seen.at(-1)).toHaveLength(11);
  await nextPaint();
  expect(seen.at(-1)).toBe(grown);

  // A change of the same length comes at once.
  await show(edited);
  expect(seen.at(-1)).toBe(edited);
});
