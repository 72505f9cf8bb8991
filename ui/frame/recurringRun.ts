// The frame's share of recurring charges: the posting run once per page load as soon as the
// collection holds a charge, again after each save in the editor, and the notice of what it
// logged ("3 recurring charges logged"), which hides itself after 7 seconds.

import { useEffect, useRef, useState } from 'preact/hooks';

import type { StoreProvider } from '../data/provider';
import { postDueRecurringCharges, postedNotice } from '../spending/recurring';

export const RECURRING_NOTICE_MS = 7000;

// Providers whose start-up run has happened: once per page load, however often the frame mounts.
const startedFor = new WeakSet<StoreProvider>();

export interface RecurringRun {
  // The notice's text while it shows.
  notice: string | null;
  hideNotice(): void;
  // Runs the posting now (after a save in the editor).
  run(): void;
}

export function useRecurringRun(provider: StoreProvider, loaded: boolean, chargeCount: number): RecurringRun {
  const [notice, setNotice] = useState<string | null>(null);
  const mounted = useRef(true);

  const run = () => {
    postDueRecurringCharges(provider).then(
      (count) => {
        if (count > 0 && mounted.current) setNotice(postedNotice(count));
      },
      (error: unknown) => console.error('[recurring] posting failed:', error instanceof Error ? error.message : error),
    );
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!loaded || chargeCount === 0 || startedFor.has(provider)) return;
    startedFor.add(provider);
    run();
  }, [loaded, chargeCount > 0, provider]);

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), RECURRING_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  return { notice, hideNotice: () => setNotice(null), run };
}
