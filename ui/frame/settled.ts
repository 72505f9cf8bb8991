// The transactions the views are built from. A list that grew by many rows at once (a statement
// imported, a backup restored) reaches the views after the change itself: the dialog closes and
// the toast shows on one frame; then `prepare` builds what the views need of the longer list, in
// slices of its own, and the views take it on a later frame, so that no frame holds the window
// for all of it.

import { useEffect, useRef, useState } from 'preact/hooks';

import { afterNextPaint, nextTask } from '../kit/paint';

export const LARGE_GROWTH = 1_000;

export function useSettledList<T>(list: T[], ready: boolean, prepare?: (list: T[], wanted: () => boolean) => Promise<void>): T[] {
  const shown = useRef(list);
  const [, renew] = useState(0);
  const held = ready && shown.current !== list && shown.current.length > 0 && list.length - shown.current.length > LARGE_GROWTH;
  if (!held) shown.current = list;

  useEffect(() => {
    if (!held) return undefined;
    let live = true;
    const show = () => {
      if (!live) return;
      shown.current = list;
      renew((n) => n + 1);
    };
    const cancel = afterNextPaint(() => {
      if (!prepare) return show();
      // Shown in any case: what was prepared only spares the build. Shown after a frame, so that
      // the views are drawn on a frame of their own, not on the one that follows the last slice.
      prepare(list, () => live)
        .then(() => nextTask())
        .then(show, show);
    });
    return () => {
      live = false;
      cancel();
    };
  }, [held, list]);

  return shown.current;
}
