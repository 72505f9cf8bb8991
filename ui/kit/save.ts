// The life of a dialog that saves: idle, saving, saved (then it closes itself), or error.
import { useEffect, useRef, useState } from 'preact/hooks';

export type SaveState = 'idle' | 'saving' | 'saved' | 'error';

// How long "Saved ✓" shows before the dialog closes itself.
export const SAVED_CLOSE_MS = 900;

export const SAVE_FAILED = "Couldn't save — check your connection and try again.";
// How a change the store refused is told (the data layer's SaveRefused): "Not saved: " and why.
export const NOT_SAVED = 'Not saved:';

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface SaveFlow {
  state: SaveState;
  // The failure's own text after an error.
  error: string | null;
  busy: boolean;
  // Runs `work` unless a save is under way or done; a throw or a rejected promise is an error.
  // Then waits for `stored`: "saved" means the change is in the store. When only that failed
  // (the change is in the document, the store refused it), running again waits for the store
  // again and does not repeat `work`.
  run(work: () => void | Promise<void>, area?: string): Promise<void>;
  reset(): void;
}

// `onSaved` runs `closeDelayMs` after a successful save (unless the dialog has gone). `stored`
// settles once the change is in the store and rejects with the store's refusal (the provider's
// `whenSaved`).
export function useSaveFlow(onSaved: () => void, closeDelayMs = SAVED_CLOSE_MS, stored?: () => Promise<void>): SaveFlow {
  const [state, setState] = useState<SaveState>('idle');
  const [error, setError] = useState<string | null>(null);
  const done = useRef(onSaved);
  done.current = onSaved;
  // The work is done and only the store is still to be waited for.
  const applied = useRef(false);
  useEffect(() => {
    if (state !== 'saved') return;
    const timer = setTimeout(() => done.current(), closeDelayMs);
    return () => clearTimeout(timer);
  }, [state, closeDelayMs]);

  const busy = state === 'saving' || state === 'saved';
  return {
    state,
    error,
    busy,
    async run(work, area) {
      if (busy) return;
      setState('saving');
      setError(null);
      try {
        if (!applied.current) {
          await work();
          applied.current = true;
        }
        await stored?.();
        applied.current = false;
        setState('saved');
      } catch (failure) {
        if (area) console.error(`[${area}] save failed:`, errorText(failure));
        setError(errorText(failure));
        setState('error');
      }
    },
    // After the store refused a change that is already made, the failure stays until the store
    // takes it: what the dialog says is about that change.
    reset() {
      if (applied.current) return;
      setState('idle');
      setError(null);
    },
  };
}
