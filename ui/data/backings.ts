// The two backings of the store provider: the encrypted store file through the desktop host,
// and the web view's local storage when the pages run outside the host.

import { migrateExport, toExport, type StoreDocument } from './document';
import { BEFORE_RESTART_EVENT, errorText, invoke, isDesktopHost } from './host';
import { createStoreProvider, type Backing, type ProviderOptions, type StoreProvider } from './provider';

export const SAVE_DELAY_MS = 300;
export const LOCAL_STORAGE_KEY = 'pellory-store-dev';

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface FileBackingOptions {
  timers?: Timers;
  // Where the document text goes; by default the host's store commands.
  load?: () => Promise<string | null>;
  save?: (json: string) => Promise<unknown>;
  wipe?: () => Promise<unknown>;
  // Where "page hidden" and "page unloading" are heard; by default the page's own window.
  page?: Pick<Window, 'addEventListener'> & { document: Pick<Document, 'visibilityState'> };
  now?: () => Date;
}

// Saves the whole document through the host at most once per quiet period: each change
// restarts a 300 ms timer, and the save serialises the live document when the timer runs,
// so it carries every change made before it. Hiding or leaving the page, or a restart, saves at
// once.
export function createFileBacking(options: FileBackingOptions = {}): Backing & { flush(): void; discardPending(): void } {
  const timers = options.timers ?? browserTimers;
  const load = options.load ?? (() => invoke('store_load'));
  const save = options.save ?? ((json: string) => invoke('store_save', { json }));
  const wipe = options.wipe ?? (() => invoke('store_wipe'));
  const now = options.now ?? (() => new Date());
  let pending: StoreDocument | null = null;
  let timer: unknown = null;

  const cancelTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  const flush = () => {
    cancelTimer();
    if (!pending) return;
    const json = JSON.stringify(toExport(pending, now()));
    pending = null;
    save(json).catch((error: unknown) => console.error('store_save failed:', errorText(error)));
  };

  const page = options.page ?? (typeof window === 'undefined' ? undefined : window);
  if (page) {
    page.addEventListener('pagehide', flush);
    page.addEventListener('beforeunload', flush);
    // The host is about to end the process (restartApp): the save goes out before it is asked.
    page.addEventListener(BEFORE_RESTART_EVENT, flush);
    page.addEventListener('visibilitychange', () => {
      if (page.document.visibilityState === 'hidden') flush();
    });
  }

  return {
    async load() {
      let text: string | null;
      try {
        text = await load();
      } catch (error) {
        throw new Error(errorText(error));
      }
      return text === null ? null : migrateExport(JSON.parse(text));
    },
    persist(doc) {
      pending = doc;
      cancelTimer();
      timer = timers.setTimeout(flush, SAVE_DELAY_MS);
    },
    async eraseBacking() {
      pending = null;
      cancelTimer();
      try {
        await wipe();
      } catch (error) {
        throw new Error(errorText(error));
      }
    },
    flush,
    discardPending() {
      pending = null;
      cancelTimer();
    },
  };
}

export function createLocalStorageBacking(storage: Storage = localStorage): Backing {
  return {
    async load() {
      const text = storage.getItem(LOCAL_STORAGE_KEY);
      return text === null ? null : migrateExport(JSON.parse(text));
    },
    persist(doc) {
      storage.setItem(LOCAL_STORAGE_KEY, JSON.stringify(toExport(doc)));
    },
    async eraseBacking() {
      storage.removeItem(LOCAL_STORAGE_KEY);
    },
  };
}

export function createJsonFileProvider(options: ProviderOptions & FileBackingOptions = {}): StoreProvider {
  return createStoreProvider('json-file', createFileBacking(options), options);
}

export function createLocalStorageProvider(options: ProviderOptions & { storage?: Storage } = {}): StoreProvider {
  return createStoreProvider('local-storage', createLocalStorageBacking(options.storage), options);
}

export function createDefaultProvider(): StoreProvider {
  return isDesktopHost() ? createJsonFileProvider() : createLocalStorageProvider();
}
