// The accounts collection: what the user owns and owes apart from bitcoin. The record, its
// store operations, and the page-level operations that never throw.

import type { StoreDocument } from '../data/document';
import { errorText } from '../data/host';
import { uuidv7 } from '../data/ids';
import { registerCollection, type ProviderCore, type StoreProvider } from '../data/provider';
import type { Result } from '../data/result';

export interface Account {
  id: string;
  name: string;
  // Manual assets: one of ACCOUNT_TYPES; manual liabilities: "Other"; bank-linked accounts:
  // whatever type text the bank sent.
  type: string;
  // For a liability, the amount owed as a positive number.
  balanceUsd: number;
  isLiability: boolean;
  sortOrder: number;
  // Only on accounts made by bank sync; such rows are read-only on the page.
  plaidAccountId?: string;
  createdAt: string;
  updatedAt: string;
}

export interface NewAccount {
  name: string;
  type: string;
  balanceUsd: number;
  isLiability: boolean;
  // Where it goes in the list; by default after every account that exists.
  sortOrder?: number;
}

export type AccountPatch = Partial<Pick<Account, 'name' | 'type' | 'balanceUsd' | 'isLiability' | 'sortOrder'>>;

// One account as bank sync reports it.
export interface BankAccount {
  plaidAccountId: string;
  name: string;
  type: string;
  balanceUsd: number;
  isLiability: boolean;
}

export interface AccountOps {
  list(): Account[];
  create(fields: NewAccount): Account;
  update(id: string, patch: AccountPatch): Account;
  remove(id: string): void;
  // Returns how many accounts were new.
  upsertByPlaidAccountId(entries: BankAccount[]): number;
  removeByPlaidAccountIds(ids: string[]): number;
}

declare module '../data/provider' {
  interface CollectionOps {
    accounts: AccountOps;
  }
}

function records(doc: StoreDocument): Account[] {
  return doc.accounts as unknown as Account[];
}

// A record from elsewhere (a restored backup, an older version) may lack its sort order.
const order = (account: Account): number => (Number.isFinite(account.sortOrder) ? account.sortOrder : 0);

// A change whose save fails (a full local storage) is taken back, so that a failed operation
// leaves the document as it was.
function commitOrUndo(core: ProviderCore, undo: () => void): void {
  try {
    core.commit();
  } catch (error) {
    undo();
    throw error;
  }
}

export function accountOps(core: ProviderCore): AccountOps {
  const stamp = () => core.now().toISOString();
  const all = () => records(core.doc);
  const fresh = (fields: Omit<Account, 'id' | 'createdAt' | 'updatedAt'>): Account => {
    const at = stamp();
    return { id: uuidv7(core.now().getTime()), ...fields, createdAt: at, updatedAt: at };
  };

  return {
    // Array.prototype.sort is stable: accounts of equal sort order keep their stored order.
    list: () => [...all()].sort((a, b) => order(a) - order(b)),

    create(fields) {
      const list = all();
      const record = fresh({
        name: fields.name,
        type: fields.type,
        balanceUsd: fields.balanceUsd,
        isLiability: fields.isLiability,
        sortOrder: fields.sortOrder ?? list.length,
      });
      list.push(record);
      commitOrUndo(core, () => list.pop());
      return record;
    },

    // The record is replaced, not changed in place: an unchanged record stays the same object.
    update(id, patch) {
      const list = all();
      const index = list.findIndex((a) => a.id === id);
      const record = list[index];
      if (!record) throw new Error('account not found');
      const updated = { ...record, ...patch, updatedAt: stamp() };
      list[index] = updated;
      commitOrUndo(core, () => void (list[index] = record));
      return updated;
    },

    remove(id) {
      const list = all();
      const index = list.findIndex((a) => a.id === id);
      if (index < 0) return;
      const [removed] = list.splice(index, 1);
      commitOrUndo(core, () => list.splice(index, 0, removed!));
    },

    upsertByPlaidAccountId(entries) {
      if (entries.length === 0) return 0;
      const list = all();
      let created = 0;
      for (const entry of entries) {
        const fields = { name: entry.name, type: entry.type, balanceUsd: entry.balanceUsd, isLiability: entry.isLiability };
        const index = list.findIndex((a) => a.plaidAccountId !== undefined && a.plaidAccountId === entry.plaidAccountId);
        if (index >= 0) {
          // Replaced, not changed in place, so a batch that fails puts it back.
          list[index] = { ...list[index]!, ...fields, updatedAt: stamp() };
        } else {
          list.push(fresh({ ...fields, sortOrder: list.length, plaidAccountId: entry.plaidAccountId }));
          created++;
        }
      }
      core.commit();
      return created;
    },

    removeByPlaidAccountIds(ids) {
      const drop = new Set(ids);
      const list = all();
      const kept = list.filter((a) => !(a.plaidAccountId !== undefined && drop.has(a.plaidAccountId)));
      const removed = list.length - kept.length;
      if (removed > 0) {
        const previous = [...list];
        list.splice(0, list.length, ...kept);
        commitOrUndo(core, () => list.splice(0, list.length, ...previous));
      }
      return removed;
    },
  };
}

registerCollection('accounts', accountOps);

// ---- Page-level operations: they never throw; `error` is null or the failure's text.

export type { Result } from '../data/result';

function ops(provider: StoreProvider): AccountOps {
  if (!provider.accounts) throw new Error('accounts are not available');
  return provider.accounts;
}

// The rules every hand-made account follows, wherever it is added (the Finances page, the
// first-run accounts step): a trimmed, non-empty name, a balance above 0, and "Other" as the
// type of anything owed.
export function createAccount(provider: StoreProvider, fields: NewAccount): Result & { id: string | null } {
  try {
    const name = fields.name.trim();
    if (name === '') throw new Error('account name is empty');
    if (!(Number.isFinite(fields.balanceUsd) && fields.balanceUsd > 0)) throw new Error('balance must be a number above 0');
    const record = ops(provider).create({
      name,
      type: fields.isLiability ? 'Other' : fields.type,
      balanceUsd: fields.balanceUsd,
      isLiability: fields.isLiability,
      ...(fields.sortOrder !== undefined ? { sortOrder: fields.sortOrder } : {}),
    });
    return { error: null, id: record.id };
  } catch (error) {
    return { error: errorText(error), id: null };
  }
}

export function updateAccount(provider: StoreProvider, id: string, patch: AccountPatch): Result {
  try {
    ops(provider).update(id, patch);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function deleteAccount(provider: StoreProvider, id: string): Result {
  try {
    ops(provider).remove(id);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}
