// The StoreProvider owns the live document, offers an operation for every change the pages
// make, and hands every change to a backing that persists the whole document.
//
// Collections add their own operations by registering a module (see `registerCollection`);
// the provider itself knows nothing about them.

import { emptyData, importableDocument, toExport, type ExportWrapper, type Settings, type StoreDocument } from './document';

export type ProviderKind = 'json-file' | 'local-storage';

// What differs between the providers: where the document comes from and goes to.
export interface Backing {
  load(): Promise<StoreDocument | null>;
  persist(doc: StoreDocument): void;
  eraseBacking(): Promise<void>;
  // A backing that saves later: sends the save it holds now, or drops it unsent.
  flush?(): void;
  discardPending?(): void;
}

export type Listener = () => void;
export type Clock = () => Date;

// What a collection module gets to work with: the live document, the clock, `commit`, which
// persists the whole document and notifies every listener after a change, and `batch`.
export interface ProviderCore {
  readonly doc: StoreDocument;
  readonly now: Clock;
  commit(): void;
  batch<T>(work: () => T): T;
}

export interface ImportCounts {
  transactions: number;
  goals: number;
  accounts: number;
}

export interface SettingsOps {
  get(): Settings;
  patch(fields: Partial<Settings>): Settings;
}

// Collection modules widen this interface with their own members (declaration merging), e.g.
//   declare module '../data/provider' { interface CollectionOps { goals: GoalOps } }
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface CollectionOps {}

export interface StoreProviderBase {
  readonly kind: ProviderKind;
  // The live document. Pages read the cache's snapshot instead; this is for the data layer.
  readonly doc: StoreDocument;
  init(): Promise<void>;
  settings: SettingsOps;
  // Runs `work` as one document change: the commits inside it become one save and one
  // notification at the end. When `work` throws, the document's collections and settings are put
  // back as they were and nothing is saved. Work in a batch adds, removes or replaces records
  // (it does not change a record in place), so that putting the collections back undoes it all.
  batch<T>(work: () => T): T;
  exportAll(): ExportWrapper;
  // Replaces the whole document with the one `wrapper` carries, once it is upgraded and found
  // whole; anything less is refused (with the reason) and changes nothing.
  importAll(wrapper: unknown): ImportCounts;
  // Makes the empty document the live one and erases the stored one. Like a first run, nothing
  // is written again until the next change.
  wipe(): Promise<void>;
  // Sends a save that is waiting for its quiet period now.
  flush(): void;
  // For the rest of the page load nothing is saved, and a save still waiting is dropped: the
  // stored document has been replaced from outside (an undone restore) and the pages reload.
  stopSaving(): void;
  subscribe(listener: Listener): () => void;
}

export type StoreProvider = StoreProviderBase & Partial<CollectionOps>;

type CollectionName = keyof CollectionOps;
interface CollectionModule<N extends CollectionName> {
  name: N;
  create(core: ProviderCore): CollectionOps[N];
}

const collectionModules: CollectionModule<CollectionName>[] = [];
const providers: { target: Record<string, unknown>; core: ProviderCore }[] = [];

function attach(module: CollectionModule<CollectionName>, provider: (typeof providers)[number]) {
  provider.target[module.name] = module.create(provider.core);
}

// Adds a collection's operations to every provider, those made before and those made after:
// the order in which modules load does not matter.
export function registerCollection<N extends CollectionName>(name: N, create: (core: ProviderCore) => CollectionOps[N]) {
  const module = { name, create } as unknown as CollectionModule<CollectionName>;
  collectionModules.push(module);
  for (const provider of providers) attach(module, provider);
}

export interface ProviderOptions {
  now?: Clock;
}

export function createStoreProvider(kind: ProviderKind, backing: Backing, options: ProviderOptions = {}): StoreProvider {
  const now = options.now ?? (() => new Date());
  const listeners = new Set<Listener>();
  let doc = emptyData(now());
  // After a failed first load nothing may be written: the stored file must stay as it is.
  let readOnly = false;

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  // Commits inside a batch wait for its end.
  let batchDepth = 0;
  let batchCommitted = false;
  const commit = () => {
    if (batchDepth > 0) {
      batchCommitted = true;
      return;
    }
    if (!readOnly) backing.persist(doc);
    notify();
  };
  const batch = <T>(work: () => T): T => {
    const before: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(doc)) {
      if (Array.isArray(value)) before[key] = value.slice();
      else if (value && typeof value === 'object') before[key] = { ...value };
    }
    batchDepth++;
    let result: T;
    try {
      result = work();
    } catch (error) {
      batchDepth--;
      Object.assign(doc, before);
      if (batchDepth === 0) batchCommitted = false;
      throw error;
    }
    batchDepth--;
    if (batchDepth === 0 && batchCommitted) {
      batchCommitted = false;
      try {
        commit();
      } catch (error) {
        // A write refused there and then (a full local storage) leaves the document as it was,
        // so that the next change does not store what the user was told failed.
        Object.assign(doc, before);
        throw error;
      }
    }
    return result;
  };
  const core: ProviderCore = {
    get doc() {
      return doc;
    },
    now,
    commit,
    batch,
  };

  const provider: StoreProviderBase = {
    kind,
    get doc() {
      return doc;
    },

    async init() {
      try {
        const loaded = await backing.load();
        if (loaded) doc = loaded;
      } catch (error) {
        readOnly = true;
        throw error;
      }
      notify();
    },

    settings: {
      get: () => ({ ...doc.settings }),
      patch(fields) {
        Object.assign(doc.settings, fields, { updatedAt: now().toISOString() });
        commit();
        return { ...doc.settings };
      },
    },

    batch,

    exportAll: () => toExport(doc, now()),

    importAll(wrapper) {
      const imported = importableDocument(wrapper, now());
      const counts = {
        transactions: imported.transactions.length,
        goals: imported.goals.length,
        accounts: imported.accounts.length,
      };
      doc = imported;
      commit();
      return counts;
    },

    // The live document is emptied only once the stored one is gone: an erase that fails
    // leaves everything as it was.
    async wipe() {
      await backing.eraseBacking();
      doc = emptyData(now());
      notify();
    },

    flush() {
      if (!readOnly) backing.flush?.();
    },

    stopSaving() {
      readOnly = true;
      backing.discardPending?.();
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };

  const entry = { target: provider as unknown as Record<string, unknown>, core };
  providers.push(entry);
  for (const module of collectionModules) attach(module, entry);
  return provider as StoreProvider;
}
