// For tests: a storage in memory standing in for the web view's local storage, optionally
// holding a stored document, optionally refusing every write (a full storage).
import { LOCAL_STORAGE_KEY } from './backings';
import { toExport, type StoreDocument } from './document';

export function memoryStorage(initial: Record<string, string> = {}, failWrites = false): Storage {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new Error('quota exceeded');
      items.set(k, v);
    },
    removeItem: (k: string) => void items.delete(k),
  } as Storage;
}

// A storage holding `doc` as the local-storage provider stores it.
export function storageHolding(doc: StoreDocument, failWrites = false): Storage {
  return memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }, failWrites);
}
