// Long work on the page's one thread, cut into slices: `pause` returns at once until the slice
// has used its time, then yields to the event loop (so that the window draws a frame and answers
// input) and starts the next slice.

export interface Slicer {
  // Call often inside a loop; await it.
  pause(): Promise<void> | null;
}

export const SLICE_MS = 40;

// The next slice starts after the window has drawn a frame (a task queued right away would run
// before the frame, and the window would not draw until the work ends), or after `longestWaitMs`
// when no frame came by then: a hidden window draws none, and a busy machine may draw late (work
// that must not wait long goes on meanwhile; a step that must come after the frame waits longer).
export function nextTask(longestWaitMs = 50): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      resolve();
    };
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
    if (typeof requestAnimationFrame !== 'function' || hidden) return void setTimeout(go, 0);
    requestAnimationFrame(() => setTimeout(go, 0));
    setTimeout(go, longestWaitMs);
  });
}

// The clock is read every few calls only: a loop may call `pause` for every one of 100,000 short
// steps, and reading the clock costs more than many of them.
const CALLS_PER_LOOK = 16;

export function createSlicer(budgetMs = SLICE_MS, clock: () => number = () => performance.now()): Slicer {
  let started = clock();
  let calls = 0;
  return {
    pause() {
      if (++calls % CALLS_PER_LOOK !== 0 || clock() - started < budgetMs) return null;
      return nextTask().then(() => {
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
