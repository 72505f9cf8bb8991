// The Overview's motion: figures that count up, and bars that grow a moment after the card is
// shown. With reduced motion asked for, final values show at once.
import { useEffect, useRef, useState } from 'preact/hooks';

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

// value × (1 − (1 − t)³)
export const easeOutCubic = (t: number): number => 1 - (1 - t) ** 3;

export const COUNT_UP_MS = 650;
// Should frames stop coming (a hidden window), the final value is set this long after the end.
const FALLBACK_MS = 150;

// How far a count-up of `key` has come: 0 to 1 over COUNT_UP_MS, eased, restarting from 0
// whenever the key changes.
export function useCountUp(key: number, duration = COUNT_UP_MS): number {
  const [progress, setProgress] = useState(() => (prefersReducedMotion() ? 1 : 0));
  useEffect(() => {
    if (prefersReducedMotion()) {
      setProgress(1);
      return;
    }
    setProgress(0);
    const start = performance.now();
    let frame = 0;
    const step = (time: number) => {
      const t = Math.min(1, Math.max(0, (time - start) / duration));
      setProgress(easeOutCubic(t));
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    const fallback = setTimeout(() => {
      cancelAnimationFrame(frame);
      setProgress(1);
    }, duration + FALLBACK_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(fallback);
    };
  }, [key, duration]);
  return progress;
}

// False for `delayMs` after the component is shown, then true (at once with reduced motion):
// bars drawn at 0 first grow to their size by their transition.
export function useRevealAfter(delayMs: number): boolean {
  const [shown, setShown] = useState(prefersReducedMotion);
  useEffect(() => {
    if (shown) return;
    const timer = setTimeout(() => setShown(true), delayMs);
    return () => clearTimeout(timer);
  }, []);
  return shown;
}

// False for one frame (16 ms) each time `key` changes after the first time: the figure blinks
// out and back when the unit or denomination changes.
export function useBlink(key: string): boolean {
  const [visible, setVisible] = useState(true);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setVisible(false);
    const timer = setTimeout(() => setVisible(true), 16);
    return () => clearTimeout(timer);
  }, [key]);
  return visible;
}
