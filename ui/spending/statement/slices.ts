// Long work on the page's one thread, cut into slices: `pause` returns at once until the slice
// has used its time, then yields to the event loop (so that the window draws and answers input)
// and starts the next slice.

export interface Slicer {
  // Call often inside a loop; await it.
  pause(): Promise<void> | null;
}

export const SLICE_MS = 12;

function nextTask(): Promise<void> {
  // A message port answers after the pending events and frames, without the 4 ms clamp that
  // nested timers get.
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export function createSlicer(budgetMs = SLICE_MS, clock: () => number = () => performance.now()): Slicer {
  let started = clock();
  let counter = 0;
  return {
    pause() {
      // The clock is read every few calls only: reading it costs more than a small step.
      if (++counter % 64 !== 0) return null;
      if (clock() - started < budgetMs) return null;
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
