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

// Reads each part of the snapshot through the operation of the module that owns it (which
// also orders it), or takes a shallow copy of the stored value while no module owns it.
function renewSnapshot(provider: StoreProvider): Snapshot {
  const ops = provider as unknown as Record<string, Record<string, (() => unknown) | undefined> | undefined>;
  const doc = provider.doc;
  const read = <T>(collection: string, operation: string, stored: () => T): T =>
    (ops[collection]?.[operation]?.() as T | undefined) ?? stored();

  const data: Snapshot = {
    transactions: read('transactions', 'list', () => [...doc.transactions]).filter((t) => Boolean(t.date)),
    recurring: read('recurring', 'list', () => [...doc.recurring]),
    goals: read('goals', 'list', () => [...doc.goals]),
    accounts: read('accounts', 'list', () => [...doc.accounts]),
    wallet: read('wallet', 'get', () => ({ ...doc.wallet })),
    plaidItems: read('plaidItems', 'list', () => [...doc.plaidItems]),
    notifications: read('notifications', 'list', () => [...doc.notifications]),
    settings: provider.settings.get(),
    snapshots: [],
    meta: doc.meta,
  };
  data.snapshots = read('wallet', 'listSnapshots', () => [...doc.snapshots]);
  return data;
}

export function createDataCache(provider: StoreProvider): CacheHandle {
  const cache: DataCache = { loading: true, data: emptySnapshot() };
  const listeners = new Set<() => void>();
  let started: Promise<void> | null = null;

  const renew = () => {
    cache.data = renewSnapshot(provider);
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
