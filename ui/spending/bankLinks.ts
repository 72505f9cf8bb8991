// The linked banks (`plaidItems`): one record per institution linked through the bank-link
// service, its store operations, and the view of them the frame hands every page.

import type { Snapshot } from '../data/cache';
import type { StoreDocument } from '../data/document';
import { uuidv7 } from '../data/ids';
import { registerCollection, type ProviderCore } from '../data/provider';

// "removed" is never written here; it arrives only with restored data, and counts as
// disconnected everywhere.
export type BankLinkStatus = 'active' | 'login_required' | 'removed';

export interface BankLink {
  id: string;
  itemId: string;
  institutionId: string | null;
  institutionName: string | null;
  status: BankLinkStatus;
  lastSyncedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface BankLinkFields {
  itemId: string;
  institutionId?: string | null;
  institutionName?: string | null;
  status?: BankLinkStatus;
  lastSyncedAt?: string | null;
}

export interface PlaidItemOps {
  list(): BankLink[];
  upsert(fields: BankLinkFields): BankLink;
  remove(itemId: string): void;
}

declare module '../data/provider' {
  interface CollectionOps {
    plaidItems: PlaidItemOps;
  }
}

// How many banks one installation may link.
export const MAX_BANK_LINKS = 5;

const UPDATABLE = ['institutionId', 'institutionName', 'status', 'lastSyncedAt'] as const;

function records(doc: StoreDocument): BankLink[] {
  return doc.plaidItems as unknown as BankLink[];
}

export function plaidItemOps(core: ProviderCore): PlaidItemOps {
  const stamp = () => core.now().toISOString();
  const all = () => records(core.doc);

  return {
    list: () => all().map((link) => ({ ...link })),

    upsert(fields) {
      const list = all();
      const index = list.findIndex((link) => link.itemId === fields.itemId);
      if (index >= 0) {
        // Replaced, not changed in place, so a batch that fails puts it back.
        const record = { ...list[index]! };
        const target = record as unknown as Record<string, unknown>;
        for (const key of UPDATABLE) {
          // A field given empty clears the stored value.
          if (fields[key] !== undefined) target[key] = fields[key] === '' ? null : fields[key];
        }
        record.updatedAt = stamp();
        list[index] = record;
        core.commit();
        return { ...record };
      }
      const at = stamp();
      const record: BankLink = {
        id: uuidv7(core.now().getTime()),
        itemId: fields.itemId,
        institutionId: fields.institutionId || null,
        institutionName: fields.institutionName || null,
        status: fields.status || 'active',
        lastSyncedAt: fields.lastSyncedAt || null,
        createdAt: at,
        updatedAt: at,
      };
      list.push(record);
      core.commit();
      return { ...record };
    },

    remove(itemId) {
      const list = all();
      const index = list.findIndex((link) => link.itemId === itemId);
      if (index < 0) return;
      list.splice(index, 1);
      core.commit();
    },
  };
}

registerCollection('plaidItems', plaidItemOps);

// A link that still counts as connected (anything but "removed").
export function isConnected(link: { status?: unknown }): boolean {
  return link.status !== 'removed';
}

// The linked-banks view of the page context.
export interface PlaidView {
  loading: boolean;
  txnMode: 'auto' | 'manual';
  // The links that are not "removed", in stored order.
  items: BankLink[];
}

declare module '../context/page' {
  interface PageViews {
    // The linked banks (all but "removed" ones) and whether transactions come from them.
    plaid: PlaidView;
  }
}

export function buildPlaidView(data: Pick<Snapshot, 'plaidItems' | 'settings'>, loading: boolean): PlaidView {
  return {
    loading,
    txnMode: data.settings.txnMode === 'auto' ? 'auto' : 'manual',
    items: (data.plaidItems as unknown as BankLink[]).filter(isConnected),
  };
}
