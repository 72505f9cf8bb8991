// Long work on the page's one thread, cut into slices: `pause` returns at once until the slice
// has used its time, then yields to the event loop (so that the window draws a frame and answers
// input) and starts the next slice.

export interface Slicer {
  // Call often inside a loop; await it.
  pause(): Promise<void> | null;
}

export const SLICE_MS = 40;

// A turn of the event loop: the next slice runs as a task of its own, queued behind what is due
// (the window's next frame when it is due, input, timers), without waiting for a frame that is
// not due yet. A message the window posts to itself is queued at once: a timer nested in timers
// waits at least 4 ms, and turns through a message channel made the reading of a statement slower
// in this engine.
const TOKEN = 'pellory-turn';
const waiting: (() => void)[] = [];
let listening = false;

// Told by its text alone: it carries nothing, and a message with it from elsewhere (the pages have
// no frames and no opener) would only start a slice early.
function onMessage(event: MessageEvent): void {
  if (event.data !== TOKEN) return;
  event.stopImmediatePropagation();
  waiting.shift()?.();
}

export function yieldTurn(): Promise<void> {
  if (typeof window === 'undefined' || typeof window.postMessage !== 'function') return new Promise((resolve) => setTimeout(resolve, 0));
  if (!listening) {
    window.addEventListener('message', onMessage);
    listening = true;
  }
  return new Promise((resolve) => {
    waiting.push(resolve);
    window.postMessage(TOKEN, '*');
  });
}

// The clock is read every few calls only: a loop may call `pause` for every one of 100,000 short
// steps, and reading the clock costs more than many of them.
const CALLS_PER_LOOK = 16;

// `between` is what the slices wait for: a turn of the event loop, or (for work that must keep
// the window drawing smoothly) the next frame.
export function createSlicer(budgetMs = SLICE_MS, between: () => Promise<void> = yieldTurn, clock: () => number = () => performance.now()): Slicer {
  let started = clock();
  let calls = 0;
  return {
    pause() {
      if (++calls % CALLS_PER_LOOK !== 0 || clock() - started < budgetMs) return null;
      return between().then(() => {
        started = clock();
      });
    },
  };
}

// `each` over `items` in slices.
export async function eachSliced<T>(items: readonly T[], each: (item: T, index: number) => void, slicer: Slicer = createSlicer()): Promise<void> {
  for (let i = 0; i < items.length; i++) {
    each(items[i]!, i);
    const wait = slicer.pause();
    if (wait) await wait;
  }
}
