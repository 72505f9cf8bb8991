// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { LARGE_GROWTH, useSettledList } from './settled';

let root: HTMLElement;
let seen: number[][] = [];

type Prepare = (list: number[], wanted: () => boolean) => Promise<void>;

function Probe({ list, ready, prepare }: { list: number[]; ready: boolean; prepare?: Prepare }) {
  seen.push(useSettledList(list, ready, prepare));
  return null;
}

const show = (list: number[], ready = true, prepare?: Prepare) => act(() => render(<Probe list={list} ready={ready} prepare={prepare} />, root));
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

it('hands a grown list over once it is prepared, and tells a preparation overtaken by a newer list that it is no longer wanted', async () => {
  const small = Array.from({ length: 10 }, (_, i) => i);
  const grown = [...small, ...Array.from({ length: LARGE_GROWTH + 5 }, (_, i) => 100 + i)];
  const grownAgain = [...grown, ...Array.from({ length: LARGE_GROWTH + 5 }, (_, i) => 5000 + i)];
  const asked: { list: number[]; wanted: () => boolean; done: () => void }[] = [];
  const prepare: Prepare = (list, wanted) => new Promise<void>((done) => asked.push({ list, wanted, done }));

  await show(small, true, prepare);
  await show(grown, true, prepare);
  await nextPaint();
  // Prepared after the change's own frame, and not handed over before that ends.
  expect(asked.map((a) => a.list)).toEqual([grown]);
  expect(seen.at(-1)).toBe(small);
  // Handed over on a frame of its own, after the one that follows the preparation.
  await act(async () => asked[0]!.done());
  expect(seen.at(-1)).toBe(small);
  await nextPaint();
  expect(seen.at(-1)).toBe(grown);

  // A newer list while one is being prepared: the first is let go, and only the newer one is shown.
  await show(grownAgain.slice(0, grown.length + LARGE_GROWTH + 2), true, prepare);
  await nextPaint();
  expect(asked).toHaveLength(2);
  await show(grownAgain, true, prepare);
  expect(asked[1]!.wanted()).toBe(false);
  await act(async () => asked[1]!.done());
  expect(seen.at(-1)).toBe(grown);
  await nextPaint();
  await act(async () => asked[2]!.done());
  await nextPaint();
  expect(seen.at(-1)).toBe(grownAgain);
});
