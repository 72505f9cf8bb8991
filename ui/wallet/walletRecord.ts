// The wallet record (where the user's bitcoin balance comes from) and the balance snapshots
// taken each time that balance changes. Both are operations of the store provider's `wallet`
// collection.
//
// The record may hold an extended public key. It is never written to the console or a log.

import type { StoreDocument, StoredRecord } from '../data/document';
import { uuidv7 } from '../data/ids';
import { registerCollection, type ProviderCore } from '../data/provider';
import { SATS_PER_BTC } from '../market/currencies';

export type WalletMode = 'xpub' | 'manual';

export interface WalletState {
  mode: WalletMode | null;
  // The extended public key, trimmed; only in mode "xpub".
  xpub: string | null;
  balanceBtc: number;
  // When the balance was last read from the explorer; null for a manual balance or no wallet.
  lastScanAt: string | null;
  updatedAt: string;
}

export interface BalanceSnapshot {
  id: string;
  ts: string;
  balanceSats: number;
  // The quoted price at that time; null when no quote had arrived yet.
  priceUsd: number | null;
}

export type NewSnapshot = Omit<BalanceSnapshot, 'id'>;

export interface WalletOps {
  get(): WalletState;
  saveXpub(key: string, balanceBtc: number): WalletState;
  setManualBalance(balanceBtc: number): WalletState;
  setBalance(balanceBtc: number): WalletState;
  clear(): WalletState;
  addSnapshot(fields: NewSnapshot): BalanceSnapshot;
  listSnapshots(): BalanceSnapshot[];
}

declare module '../data/provider' {
  interface CollectionOps {
    wallet: WalletOps;
  }
}

// A balance in BTC as whole sats, rounded to the nearest.
export function btcToSats(btc: number): number {
  return Math.round(btc * SATS_PER_BTC);
}

function checkBalance(balanceBtc: number): void {
  if (typeof balanceBtc !== 'number' || !Number.isFinite(balanceBtc)) throw new Error('wallet balance must be a finite number');
}

function snapshots(doc: StoreDocument): BalanceSnapshot[] {
  return doc.snapshots as unknown as BalanceSnapshot[];
}

export function walletOps(core: ProviderCore): WalletOps {
  const record = () => core.doc.wallet as unknown as WalletState;
  const copy = (): WalletState => ({ ...record() });
  // Changes the record in place (fields written by other versions stay), stamps it and saves.
  const change = (fields: Partial<WalletState>, scanned: boolean): WalletState => {
    const at = core.now().toISOString();
    Object.assign(record(), fields, scanned ? { lastScanAt: at } : {}, { updatedAt: at });
    core.commit();
    return copy();
  };

  return {
    get: copy,

    saveXpub(key, balanceBtc) {
      checkBalance(balanceBtc);
      const xpub = typeof key === 'string' ? key.trim() : '';
      if (!xpub) throw new Error('wallet key is missing');
      return change({ mode: 'xpub', xpub, balanceBtc }, true);
    },

    setManualBalance(balanceBtc) {
      checkBalance(balanceBtc);
      return change({ mode: 'manual', xpub: null, balanceBtc, lastScanAt: null }, false);
    },

    setBalance(balanceBtc) {
      checkBalance(balanceBtc);
      return change({ balanceBtc }, true);
    },

    clear: () => change({ mode: null, xpub: null, balanceBtc: 0, lastScanAt: null }, false),

    addSnapshot(fields) {
      const snapshot: BalanceSnapshot = {
        id: uuidv7(core.now().getTime()),
        ts: fields.ts,
        balanceSats: fields.balanceSats,
        priceUsd: fields.priceUsd,
      };
      snapshots(core.doc).push(snapshot);
      core.commit();
      return { ...snapshot };
    },

    listSnapshots: () => [...snapshots(core.doc)],
  };
}

registerCollection('wallet', walletOps);

// For readers of the cache's snapshot, whose collections are stored records.
export function asSnapshots(records: StoredRecord[]): BalanceSnapshot[] {
  return records as unknown as BalanceSnapshot[];
}
