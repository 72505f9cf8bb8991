// The two backings of the store provider: the encrypted store file through the desktop host,
// and the web view's local storage when the pages run outside the host.

import { migrateExport, toExport, type StoreDocument } from './document';
import {
  BEFORE_RESTART_EVENT,
  errorText,
  invoke,
  isDesktopHost,
  loadStore,
  saveStore,
  type StoreAnswer,
} from './host';
import { uuidv7 } from './ids';
import { DocumentParts, requestBody, snapshotOf, type Pace } from './parts';
import { createStoreProvider, type Backing, type ProviderOptions, type SaveFailure, type StoreProvider } from './provider';

export const SAVE_DELAY_MS = 300;
export const LOCAL_STORAGE_KEY = 'pellory-store-dev';
// After a refused save, the next try comes after this, doubling up to the longest.
export const RETRY_FIRST_MS = 2_000;
export const RETRY_LONGEST_MS = 60_000;
// After a load, the runs of the text as loaded are noted this much later (once the first page
// has been drawn), so that the first save can take them from the stored file. A save before
// then notes them first.
export const BASELINE_DELAY_MS = 2_000;
// Work on the page's thread for a save is cut into slices of about this long.
const SLICE_MS = 8;

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Gives the page a turn (a task of its own, so that a frame can be drawn) once a slice is used up.
function slicedPace(now: () => number = () => performance.now()): Pace {
  let start = now();
  return async () => {
    if (now() - start < SLICE_MS) return;
    await new Promise<void>((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
    start = now();
  };
}

// Where the document goes: by default the host's store endpoint and its erase command.
export interface StoreTransport {
  load(session: string): Promise<string | null>;
  save(session: string, body: Uint8Array): Promise<StoreAnswer>;
  // Hands the whole document text over at once, within the calling task, when the page is
  // leaving and a save through `save` could not finish before the page is gone.
  saveAtOnce(text: string): void;
  wipe(): Promise<unknown>;
}

const hostTransport: StoreTransport = {
  load: loadStore,
  save: saveStore,
  // The bridge's message is posted before this returns; the host takes it in the same queue
  // as the endpoint's saves, after any request already sent.
  saveAtOnce: (json) => {
    invoke('store_save', { json }).catch((error: unknown) => console.error('[store] save on leaving failed:', errorText(error)));
  },
  wipe: () => invoke('store_wipe'),
};

export interface FileBackingOptions {
  timers?: Timers;
  transport?: StoreTransport;
  // Where "page hidden", "page unloading" and "restarting" are heard; by default the page's window.
  page?: Pick<Window, 'addEventListener'> & { document: Pick<Document, 'visibilityState'> };
  now?: () => Date;
  pace?: Pace;
  runRows?: number;
}

interface Waiter {
  change: number;
  resolve(): void;
  reject(failure: SaveFailure): void;
}

// Saves the document through the host at most once per quiet period: each change restarts a
// 300 ms timer, and the save takes the live document when the timer runs, so it carries every
// change made before it. Hiding or leaving the page, or a restart, saves at once. Only what
// changed since the last save crosses to the host (./parts.ts).
//
// A refused save leaves the document in memory and marks it unsaved: saving is tried again on
// the next change, on `retry`, and after a back-off of 2 s doubling to a minute.
export function createFileBacking(options: FileBackingOptions = {}): Required<Backing> {
  const timers = options.timers ?? browserTimers;
  const transport = options.transport ?? hostTransport;
  const now = options.now ?? (() => new Date());
  const pace = options.pace ?? slicedPace();
  const session = uuidv7();
  const parts = new DocumentParts(options.runRows);
  // Counts of changes: made, sent (in a request), handed to the host, and known to be in the
  // store file.
  let changed = 0;
  let sent = 0;
  let handed = 0;
  let stored = 0;
  let latest: StoreDocument | null = null;
  let timer: unknown = null;
  let retryTimer: unknown = null;
  let retries = 0;
  let failure: (SaveFailure & { change: number }) | null = null;
  let inFlight = 0;
  // A save was asked for while a request was on its way: it goes once that one is answered.
  let again = false;
  let settled: (() => void)[] = [];
  // Nothing is sent while the stored document is replaced from outside.
  let holding = false;
  let waiters: Waiter[] = [];
  const listeners = new Set<() => void>();
  // The runs of the text as loaded, noted after the load (see BASELINE_DELAY_MS).
  let baseline: Promise<void> = Promise.resolve();
  let startBaseline: (() => void) | null = null;
  // Counts resets of what the host is taken to hold, to tell answers to older requests apart.
  let model = 0;
  let outOfDateInARow = 0;

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const cancel = (handle: unknown) => {
    if (handle !== null) timers.clearTimeout(handle);
    return null;
  };

  const settle = (change: number, outcome: SaveFailure | null) => {
    const done = waiters.filter((w) => w.change <= change);
    waiters = waiters.filter((w) => w.change > change);
    for (const waiter of done) {
      if (outcome) waiter.reject(outcome);
      else waiter.resolve();
    }
  };

  const scheduleRetry = () => {
    retryTimer = cancel(retryTimer);
    const delay = Math.min(RETRY_LONGEST_MS, RETRY_FIRST_MS * 2 ** Math.min(retries, 10));
    retries++;
    retryTimer = timers.setTimeout(() => {
      retryTimer = null;
      void send();
    }, delay);
  };

  const answered = (change: number, version: number, answer: StoreAnswer) => {
    if (answer.ok) {
      outOfDateInARow = 0;
      stored = Math.max(stored, change);
      if (failure && failure.change <= change) {
        failure = null;
        retries = 0;
        retryTimer = cancel(retryTimer);
      }
      settle(change, null);
      return;
    }
    if (answer.outOfDate) {
      // A request made before the host was last found not to hold what it named: the one made
      // since carries everything.
      if (version !== model) return;
      parts.reset();
      model++;
      if (sent <= change) sent = stored;
      // The host does not hold the parts the request named: they all go again, at once.
      if (outOfDateInARow++ === 0) {
        void send();
        return;
      }
    }
    outOfDateInARow = 0;
    const refused = { trouble: answer.trouble, error: answer.error };
    if (!failure || failure.change <= change) failure = { ...refused, change };
    // The same document goes again later (or with the next change).
    if (sent <= change) sent = stored;
    settle(change, refused);
    scheduleRetry();
  };

  async function send(): Promise<void> {
    timer = cancel(timer);
    if (holding || !latest || changed === sent || changed === stored) return;
    // One request at a time: each one names the parts of the one before, as the host will have
    // them once that one is carried out.
    if (inFlight > 0) {
      again = true;
      return;
    }
    // The document as it is now, whatever changes while the parts are made.
    const doc = snapshotOf(latest);
    const change = changed;
    sent = change;
    inFlight++;
    notify();
    try {
      startBaseline?.();
      await baseline;
      const version = model;
      let answer: StoreAnswer;
      try {
        const request = await parts.request(doc, now().toISOString(), pace);
        const body = await requestBody(request, pace);
        handed = Math.max(handed, change);
        answer = await transport.save(session, body);
      } catch (error) {
        answer = { ok: false, outOfDate: true, trouble: 'other', error: errorText(error) };
      }
      answered(change, version, answer);
    } finally {
      inFlight--;
      if (inFlight === 0) {
        const waiting = settled;
        settled = [];
        for (const done of waiting) done();
      }
      notify();
      if (again) {
        again = false;
        void send();
      }
    }
  }

  const flush = () => {
    void send();
  };

  // The page is going (a reload, a navigation): a save still being cut into parts would never
  // reach the host, so what the host has not been handed goes whole through the bridge now.
  const leave = () => {
    timer = cancel(timer);
    if (holding || !latest || handed >= changed || stored >= changed) return;
    handed = sent = changed;
    transport.saveAtOnce(JSON.stringify(toExport(latest, now())));
  };

  const page = options.page ?? (typeof window === 'undefined' ? undefined : window);
  if (page) {
    page.addEventListener('pagehide', leave);
    page.addEventListener('beforeunload', leave);
    // The host is about to end the process (restartApp): the save goes out, and the restart
    // waits for it.
    page.addEventListener(BEFORE_RESTART_EVENT, (event: Event) => {
      flush();
      (event as CustomEvent<{ waitFor(done: Promise<unknown>): void }>).detail?.waitFor(whenSaved());
    });
    page.addEventListener('visibilitychange', () => {
      if (page.document.visibilityState === 'hidden') flush();
    });
  }

  function whenSaved(): Promise<void> {
    if (changed === stored) return Promise.resolve();
    const change = changed;
    return new Promise<void>((resolve, reject) => {
      waiters.push({ change, resolve, reject });
      if (sent < change) flush();
    });
  }

  return {
    async load() {
      let text: string | null;
      try {
        text = await transport.load(session);
      } catch (error) {
        throw new Error(errorText(error));
      }
      if (text === null) return null;
      const parsed = JSON.parse(text) as { exportedAt?: unknown };
      const exportedAt = parsed.exportedAt;
      const doc = migrateExport(parsed);
      if (typeof exportedAt === 'string') {
        // As loaded: the page may change the document before the runs are noted.
        const asLoaded = snapshotOf(doc);
        let loadedText: string | null = text;
        let started: Promise<void> | null = null;
        let delay: unknown = null;
        startBaseline = () => {
          delay = cancel(delay);
          startBaseline = null;
          started ??= parts.baseline(loadedText!, asLoaded, exportedAt, pace).finally(() => {
            loadedText = null;
          });
          baseline = started.catch(() => parts.reset());
        };
        delay = timers.setTimeout(() => startBaseline?.(), BASELINE_DELAY_MS);
      }
      return doc;
    },
    persist(doc) {
      latest = doc;
      changed++;
      timer = cancel(timer);
      timer = timers.setTimeout(flush, SAVE_DELAY_MS);
      if (changed === stored + 1) notify();
    },
    async eraseBacking() {
      try {
        await transport.wipe();
      } catch (error) {
        throw new Error(errorText(error));
      }
    },
    flush,
    async hold() {
      holding = true;
      timer = cancel(timer);
      retryTimer = cancel(retryTimer);
      if (inFlight > 0) await new Promise<void>((resolve) => settled.push(resolve));
    },
    resume() {
      holding = false;
      if (changed > stored) flush();
    },
    retry() {
      retryTimer = cancel(retryTimer);
      flush();
    },
    saveStatus() {
      return { failure: failure && { trouble: failure.trouble, error: failure.error }, unsaved: changed > stored, saving: inFlight > 0 };
    },
    onSaveStatus(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    whenSaved,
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
