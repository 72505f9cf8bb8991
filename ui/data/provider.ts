// The StoreProvider owns the live document, offers an operation for every change the pages
// make, and hands every change to a backing that persists the whole document.
//
// Collections add their own operations by registering a module (see `registerCollection`);
// the provider itself knows nothing about them.

import { emptyData, migrateExport, toExport, type ExportWrapper, type Settings, type StoreDocument } from './document';

export type ProviderKind = 'json-file' | 'local-storage';

// What differs between the providers: where the document comes from and goes to.
export interface Backing {
  load(): Promise<StoreDocument | null>;
  persist(doc: StoreDocument): void;
  eraseBacking(): Promise<void>;
}

export type Listener = () => void;
export type Clock = () => Date;

// What a collection module gets to work with: the live document, the clock, and `commit`,
// which persists the whole document and notifies every listener after a change.
export interface ProviderCore {
  readonly doc: StoreDocument;
  readonly now: Clock;
  commit(): void;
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
  exportAll(): ExportWrapper;
  importAll(wrapper: unknown): ImportCounts;
  wipe(): Promise<void>;
  subscribe(listener: Listener): () => void;
  // Runs `work` as one change: the operations inside it change the document as usual, but the
  // document is saved and the listeners are told once, at the end. When `work` throws, or that
  // save fails, the document goes back to what it was before and the error is passed on.
  batch<T>(work: () => T): T;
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

// A copy of the document down to its records' own fields: enough to put back whatever the
// collections' operations change (they replace fields of records, never reach deeper), and far
// cheaper than a deep copy of a large document.
function shallowCopy(doc: StoreDocument): StoreDocument {
  const copy: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(doc)) {
    if (Array.isArray(value)) copy[key] = value.map((item) => (typeof item === 'object' && item !== null ? { ...item } : item));
    else copy[key] = typeof value === 'object' && value !== null ? { ...value } : value;
  }
  return copy as StoreDocument;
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
  // Inside `batch`: commits wait for its end.
  let batching = false;
  let changedInBatch = false;

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const commit = () => {
    if (batching) {
      changedInBatch = true;
      return;
    }
    if (!readOnly) backing.persist(doc);
    notify();
  };
  const core: ProviderCore = {
    get doc() {
      return doc;
    },
    now,
    commit,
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

    exportAll: () => toExport(doc, now()),

    importAll(wrapper) {
      const imported = migrateExport(wrapper, now());
      doc = imported;
      commit();
      return {
        transactions: imported.transactions.length,
        goals: imported.goals.length,
        accounts: imported.accounts.length,
      };
    },

    async wipe() {
      doc = emptyData(now());
      await backing.eraseBacking();
      commit();
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    batch(work) {
      if (batching) return work();
      const live = doc;
      const before = shallowCopy(live);
      batching = true;
      changedInBatch = false;
      try {
        const result = work();
        batching = false;
        if (changedInBatch) commit();
        return result;
      } catch (error) {
        batching = false;
        // Back to the document as it was, in the same object (a pending save holds it), and
        // the snapshot renewed, since records were changed in place.
        if (doc === live) {
          const target = live as Record<string, unknown>;
          for (const key of Object.keys(target)) delete target[key];
          Object.assign(target, before);
        }
        notify();
        throw error;
      }
    },
  };

  const entry = { target: provider as unknown as Record<string, unknown>, core };
  providers.push(entry);
  for (const module of collectionModules) attach(module, entry);
  return provider as StoreProvider;
}
