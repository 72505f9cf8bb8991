// Follows the data cache from a component: re-renders on every renewal, and reports how the
// first load went.
import { useEffect, useState } from 'preact/hooks';

import type { CacheHandle, Snapshot } from '../data/cache';

export type LoadState = { status: 'loading' } | { status: 'ready' } | { status: 'failed'; error: string };

export function useData(handle: CacheHandle): { load: LoadState; data: Snapshot } {
  const [load, setLoad] = useState<LoadState>(handle.cache.loading ? { status: 'loading' } : { status: 'ready' });
  const [, setVersion] = useState(0);
  useEffect(() => {
    const unsubscribe = handle.subscribe(() => setVersion((v) => v + 1));
    handle.ready().then(
      () => setLoad({ status: 'ready' }),
      (error: unknown) => setLoad({ status: 'failed', error: error instanceof Error ? error.message : String(error) }),
    );
    return unsubscribe;
  }, [handle]);
  return { load, data: handle.cache.data };
}
