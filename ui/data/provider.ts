// The StoreProvider owns the live document, offers an operation for every change the pages
// make, and hands every change to a backing that persists the whole document.
//
// Collections add their own operations by registering a module (see `registerCollection`);
// the provider itself knows nothing about them.

import { emptyData, importableDocument, toExport, type ExportWrapper, type Settings, type StoreDocument } from './document';
import type { SaveTrouble } from './host';

export type ProviderKind = 'json-file' | 'local-storage';

// A save the store refused: why (the host's kind of trouble) and the host's own text.
export interface SaveFailure {
  trouble: SaveTrouble;
  error: string;
}

export interface SaveStatus {
  // Set while the last save was refused and none has been stored since.
  failure: SaveFailure | null;
  // Changes are not yet known to be in the store.
  unsaved: boolean;
  // A save is on its way.
  saving: boolean;
}

// A refused save in the words the user is shown ("Not saved: the disk is full").
export class SaveRefused extends Error {
  constructor(readonly failure: SaveFailure) {
    super(notSavedText(failure));
  }
}

const TROUBLE_WORDS: Partial<Record<SaveTrouble, string>> = {
  'disk-full': 'the disk is full',
  'no-access': "Pellory can't write to its data folder",
  keyring: 'the keyring is not available',
  'key-missing': 'the key for your data is missing from the keyring',
};

export function notSavedText(failure: SaveFailure): string {
  return `Not saved: ${TROUBLE_WORDS[failure.trouble] ?? failure.error}`;
}

// What differs between the providers: where the document comes from and goes to.
export interface Backing {
  load(): Promise<StoreDocument | null>;
  persist(doc: StoreDocument): void;
  eraseBacking(): Promise<void>;
  // A backing that saves later: sends the save it holds now; holds every save (until `resume`)
  // once those already on their way are answered.
  flush?(): void;
  hold?(): Promise<void>;
  resume?(): void;
  // A backing whose saves can be refused after the change: how saving stands, a way to hear of
  // it, to wait for it, and to try again now.
  saveStatus?(): SaveStatus;
  onSaveStatus?(listener: () => void): () => void;
  whenSaved?(): Promise<void>;
  retry?(): void;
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
  // Erases the stored document and makes the empty one the live one. Nothing is saved again for
  // the rest of the page load: the pages start again at the first run.
  wipe(): Promise<void>;
  // Sends a save that is waiting for its quiet period now.
  flush(): void;
  // Runs `work`, which replaces the stored document from outside (an erase, an undone restore):
  // saves already on their way are answered first, and none is sent while it runs. When it
  // succeeds nothing more is saved for the rest of the page load (the pages start again); when
  // it fails, saving goes on with every change, those made meanwhile included.
  replaceStored(work: () => Promise<unknown>): Promise<void>;
  subscribe(listener: Listener): () => void;
  // How saving stands, and its listeners (called when it changes).
  saveStatus(): SaveStatus;
  onSaveStatus(listener: Listener): () => void;
  // Settles once every change made so far is in the store (a save that waits for its quiet
  // period goes at once); rejects with SaveRefused when the save that carries them is refused.
  whenSaved(): Promise<void>;
  // Tries a refused save again now.
  retrySave(): void;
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

// In tests and development builds every row of the document is frozen once it is in it: the
// file backing reuses the saved text of rows that are the same objects as before, so a row
// changed in place would go unsaved. Store operations replace rows instead.
const FREEZE_ROWS = import.meta.env.DEV && import.meta.env.MODE !== 'benchmark';

function freeze(value: unknown): void {
  if (!value || typeof value !== 'object' || Object.isFrozen(value)) return;
  Object.freeze(value);
  for (const inner of Object.values(value)) freeze(inner);
}

function freezeRows(doc: StoreDocument): void {
  for (const value of Object.values(doc)) if (Array.isArray(value)) for (const row of value) freeze(row);
}

export function createStoreProvider(kind: ProviderKind, backing: Backing, options: ProviderOptions = {}): StoreProvider {
  const now = options.now ?? (() => new Date());
  const listeners = new Set<Listener>();
  let doc = emptyData(now());
  // After a failed first load nothing may be written: the stored file must stay as it is.
  let readOnly = false;
  // While the stored document is being replaced from outside, changes are made in memory only.
  let holding = false;
  let changedWhileHolding = false;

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
    if (FREEZE_ROWS) freezeRows(doc);
    if (holding) changedWhileHolding = true;
    else if (!readOnly) backing.persist(doc);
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
        if (FREEZE_ROWS) freezeRows(doc);
      } catch (error) {
        readOnly = true;
        throw error;
      }
      notify();
    },

    settings: {
      get: () => ({ ...doc.settings }),
      patch(fields) {
        doc.settings = { ...doc.settings, ...fields, updatedAt: now().toISOString() };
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
    // leaves everything as it was. Nothing is saved between the erase and the pages' reload,
    // not even a change that arrives while it runs (a bank or wallet answer, say).
    async wipe() {
      await provider.replaceStored(() => backing.eraseBacking());
      doc = emptyData(now());
      notify();
    },

    flush() {
      if (!readOnly && !holding) backing.flush?.();
    },

    async replaceStored(work) {
      holding = true;
      changedWhileHolding = false;
      try {
        await backing.hold?.();
        await work();
      } catch (error) {
        holding = false;
        backing.resume?.();
        if (changedWhileHolding && !readOnly) backing.persist(doc);
        throw error;
      }
      readOnly = true;
      holding = false;
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    saveStatus: () => backing.saveStatus?.() ?? { failure: null, unsaved: false, saving: false },
    onSaveStatus: (listener) => backing.onSaveStatus?.(listener) ?? (() => undefined),
    whenSaved() {
      if (readOnly || !backing.whenSaved) return Promise.resolve();
      return backing.whenSaved().catch((failure: SaveFailure) => {
        throw new SaveRefused(failure);
      });
    },
    retrySave() {
      if (!readOnly) backing.retry?.();
    },
  };

  const entry = { target: provider as unknown as Record<string, unknown>, core };
  providers.push(entry);
  for (const module of collectionModules) attach(module, entry);
  return provider as StoreProvider;
}
