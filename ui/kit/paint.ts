// Work that waits until the window has drawn. A frame callback runs before its frame is drawn,
// so the work goes in a task queued from it, which runs after the paint.

import { useEffect, useState } from 'preact/hooks';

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

// False until the window has drawn the component once, then true: a long list draws its first
// screenful with the component and the rest a frame later.
export function useAfterFirstPaint(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => setPainted(true)), []);
  return painted;
}
