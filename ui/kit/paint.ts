// Work that waits until the window has drawn. A frame callback runs before its frame is drawn,
// so the work goes in a task queued from it, which runs after the paint.

import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

// Runs `run` once the window has drawn its next frame; the returned function calls it off.
export function afterNextPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

// A task after the window has drawn its next frame (a turn alone may come before the frame: work
// that must leave every frame its time, or must come after one, waits for this), or after
// `longestWaitMs` when no frame came by then: a hidden window draws none, and a busy machine may
// draw late (work that must not wait long goes on meanwhile; a step that must come after the
// frame waits longer).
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

// False until the window has drawn the component once, then true: a long list draws its first
// screenful with the component and the rest a frame later.
export function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => setPainted(true)), []);
  return painted;
}

// How far below the window rows are drawn ahead of the reader, in window heights.
const AHEAD = 1;

export interface RowsInView {
  // How many of the rows to draw.
  count: number;
  // For the element that follows the drawn rows.
  endRef: RefObject<HTMLElement>;
}

// A long list draws the rows that are in the window or up to a window's height below it, and
// more as the window scrolls towards them, `step` at a time: its cost follows what can be seen,
// not the length of the list. It starts with `first` rows; rows once drawn stay drawn.
export function useRowsInView(total: number, first: number, step: number): RowsInView {
  const [count, setCount] = useState(first);
  const endRef = useRef<HTMLElement>(null);
  const drawn = Math.min(count, total);
  useEffect(() => {
    if (drawn >= total) return;
    let frame = 0;
    const check = () => {
      frame = 0;
      const end = endRef.current;
      if (end && end.getBoundingClientRect().top < window.innerHeight * (1 + AHEAD)) setCount((now) => Math.max(now, drawn + step));
    };
    const soon = () => {
      if (!frame) frame = requestAnimationFrame(check);
    };
    soon();
    // Scrolling of any box of the page (the content scrolls, not the window).
    document.addEventListener('scroll', soon, { capture: true, passive: true });
    window.addEventListener('resize', soon);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('scroll', soon, { capture: true });
      window.removeEventListener('resize', soon);
    };
  }, [drawn, total, step]);
  return { count: drawn, endRef };
}
