// The data cache: a read-only snapshot of the live document for rendering, renewed after every
// change of the provider, and the listeners told when it has been renewed.

import { emptyData, type Settings, type StoredRecord, type StoreDocument, type WalletRecord } from './document';
import type { StoreProvider } from './provider';

export interface Snapshot {
  transactions: StoredRecord[];
  recurring: StoredRecord[];
  goals: StoredRecord[];
  accounts: StoredRecord[];
  wallet: WalletRecord;
  plaidItems: StoredRecord[];
  notifications: StoredRecord[];
  settings: Settings;
  snapshots: StoredRecord[];
  meta: StoreDocument['meta'];
}

export interface DataCache {
  loading: boolean;
  data: Snapshot;
}

export interface CacheHandle {
  cache: DataCache;
  ready(): Promise<void>;
  subscribe(listener: () => void): () => void;
}

// The parts of the last snapshot, kept so that a part whose content did not change is handed
// on as the very same array or object: the pages' memos then skip all work that depends on it
// (a change of a setting does not rebuild the views of 100,000 transactions).
type Previous = Partial<Record<keyof Snapshot, unknown>>;

function sameElements(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function sameFields(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

// `fresh` unless it holds exactly what `before` held (the same records, or the same field
// values), in which case `before` itself.
function keep<T>(before: unknown, fresh: T): T {
  if (before === undefined) return fresh;
  if (Array.isArray(fresh) && Array.isArray(before)) return (sameElements(before, fresh) ? before : fresh) as T;
  if (fresh && before && typeof fresh === 'object' && typeof before === 'object' && !Array.isArray(fresh)) {
    return (sameFields(before as Record<string, unknown>, fresh as Record<string, unknown>) ? before : fresh) as T;
  }
  return fresh;
}

// The records that have a date: the fresh list itself when all of them do (the usual case, so
// that 100,000 transactions are not copied twice per change).
function dated<T extends Record<string, unknown>>(list: T[]): T[] {
  for (let i = 0; i < list.length; i++) if (!list[i]!.date) return list.filter((t) => Boolean(t.date));
  return list;
}

// Reads each part of the snapshot through the operation of the module that owns it (which
// also orders it), or takes a shallow copy of the stored value while no module owns it.
function renewSnapshot(provider: StoreProvider, previous: Previous): Snapshot {
  const ops = provider as unknown as Record<string, Record<string, (() => unknown) | undefined> | undefined>;
  const doc = provider.doc;
  const read = <T>(collection: string, operation: string, stored: () => T): T =>
    (ops[collection]?.[operation]?.() as T | undefined) ?? stored();

  const data: Snapshot = {
    transactions: keep(previous.transactions, dated(read('transactions', 'list', () => [...doc.transactions]))),
    recurring: keep(previous.recurring, read('recurring', 'list', () => [...doc.recurring])),
    goals: keep(previous.goals, read('goals', 'list', () => [...doc.goals])),
    accounts: keep(previous.accounts, read('accounts', 'list', () => [...doc.accounts])),
    wallet: keep(previous.wallet, read('wallet', 'get', () => ({ ...doc.wallet }))),
    plaidItems: keep(previous.plaidItems, read('plaidItems', 'list', () => [...doc.plaidItems])),
    notifications: keep(previous.notifications, read('notifications', 'list', () => [...doc.notifications])),
    settings: keep(previous.settings, provider.settings.get()),
    snapshots: [],
    meta: doc.meta,
  };
  data.snapshots = keep(previous.snapshots, read('wallet', 'listSnapshots', () => [...doc.snapshots]));
  return data;
}

export function createDataCache(provider: StoreProvider): CacheHandle {
  const cache: DataCache = { loading: true, data: emptySnapshot() };
  const listeners = new Set<() => void>();
  let started: Promise<void> | null = null;

  const renew = () => {
    cache.data = renewSnapshot(provider, cache.loading ? {} : cache.data);
    cache.loading = false;
    for (const listener of [...listeners]) listener();
  };

  return {
    cache,
    ready() {
      started ??= provider.init().then(() => {
        renew();
        provider.subscribe(renew);
      });
      return started;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

function emptySnapshot(): Snapshot {
  const doc = emptyData();
  return {
    transactions: doc.transactions,
    recurring: doc.recurring,
    goals: doc.goals,
    accounts: doc.accounts,
    wallet: doc.wallet,
    plaidItems: doc.plaidItems,
    notifications: doc.notifications,
    settings: doc.settings,
    snapshots: doc.snapshots,
    meta: doc.meta,
  };
}
