// The life of a dialog that saves: idle, saving, saved (then it closes itself), or error.
import { useEffect, useRef, useState } from 'preact/hooks';

export type SaveState = 'idle' | 'saving' | 'saved' | 'error';

// How long "Saved ✓" shows before the dialog closes itself.
export const SAVED_CLOSE_MS = 900;

export const SAVE_FAILED = "Couldn't save — check your connection and try again.";

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface SaveFlow {
  state: SaveState;
  // The failure's own text after an error.
  error: string | null;
  busy: boolean;
  // Runs `work` unless a save is under way or done; a throw or a rejected promise is an error.
  run(work: () => void | Promise<void>, area?: string): Promise<void>;
  reset(): void;
}

// `onSaved` runs `closeDelayMs` after a successful save (unless the dialog has gone).
export function useSaveFlow(onSaved: () => void, closeDelayMs = SAVED_CLOSE_MS): SaveFlow {
  const [state, setState] = useState<SaveState>('idle');
  const [error, setError] = useState<string | null>(null);
  const done = useRef(onSaved);
  done.current = onSaved;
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
        await work();
        setState('saved');
      } catch (failure) {
        if (area) console.error(`[${area}] save failed:`, errorText(failure));
        setError(errorText(failure));
        setState('error');
      }
    },
    reset() {
      setState('idle');
      setError(null);
    },
  };
}
