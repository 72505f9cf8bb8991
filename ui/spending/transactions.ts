// The transactions collection: the record, its store operations, and the page-level
// operations that never throw.

import type { StoreDocument } from '../data/document';
import { errorText } from '../data/host';
import { uuidv7 } from '../data/ids';
import { registerCollection, type ProviderCore, type StoreProvider } from '../data/provider';
import type { Result } from '../data/result';
import { quotedBtcPrice } from '../market/prices';
import { groupWord, type GroupCode } from './categories';

export type TransactionSource = 'manual' | 'recurring' | 'plaid' | 'statement';

export interface Transaction {
  id: string;
  date: string;
  at?: string | null;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
  note: string | null;
  source: TransactionSource;
  recurringId?: string | null;
  plaidTransactionId?: string;
  plaidAccountId?: string;
  // Rows brought in from a bank statement: the bank's own id of the row (when the file gives
  // one), and the import that added it.
  bankId?: string;
  importId?: string;
  btcPriceUsd: number | null;
  createdAt: string;
  updatedAt: string;
}

export interface NewTransaction {
  date: string;
  merchant: string;
  amountUsd: number;
  category: string;
  icon?: string;
  note?: string | null;
  source?: TransactionSource;
  recurringId?: string | null;
  btcPriceUsd?: number | null;
}

export interface PlaidItem {
  plaidTransactionId: string;
  plaidAccountId: string;
  date: string;
  at?: string | null;
  merchant: string;
  amountUsd: number;
  category: string;
  icon: string;
  btcPriceUsd?: number | null;
}

export interface RecurringPosting {
  recurringId: string;
  date: string;
  merchant: string;
  amountUsd: number;
  category: string;
  icon?: string;
  note?: string | null;
  btcPriceUsd?: number | null;
}

export type PlaidChanges = Partial<Pick<Transaction, 'date' | 'at' | 'merchant' | 'amountUsd' | 'btcPriceUsd'>>;

export interface TransactionOps {
  list(): Transaction[];
  create(input: NewTransaction): Transaction;
  update(id: string, changes: Partial<Transaction>): Transaction;
  // `update` for many records in one change, each found through one table of the list (bulk
  // edits of thousands of rows); when one is missing nothing is changed.
  updateMany(entries: { id: string; changes: Partial<Transaction> }[]): void;
  remove(id: string): void;
  upsertPlaid(items: PlaidItem[]): number;
  updatePlaid(plaidTransactionId: string, changes: PlaidChanges): void;
  // `updatePlaid` for many bank ids at once, in order; returns how many records matched.
  updatePlaidMany(entries: { plaidTransactionId: string; changes: PlaidChanges }[]): number;
  removeByPlaidTxnIds(ids: string[]): number;
  postRecurring(items: RecurringPosting[]): number;
}

declare module '../data/provider' {
  interface CollectionOps {
    transactions: TransactionOps;
  }
}

function records(doc: StoreDocument): Transaction[] {
  return doc.transactions as unknown as Transaction[];
}

// What a bank may change on a record it sent before: never its group, icon, note or price
// unless the change names the price.
function applyPlaidChanges(record: Transaction, changes: PlaidChanges, at: string): void {
  for (const key of ['date', 'at', 'merchant', 'amountUsd', 'btcPriceUsd'] as const) {
    if (changes[key] !== undefined) (record as unknown as Record<string, unknown>)[key] = changes[key];
  }
  record.updatedAt = at;
}

export function transactionOps(core: ProviderCore): TransactionOps {
  const stamp = () => core.now().toISOString();
  const all = () => records(core.doc);
  // A new record with its id and time stamps; the fields it is given come last and win.
  const fresh = (fields: Omit<Transaction, 'id' | 'createdAt' | 'updatedAt'>): Transaction => {
    const at = stamp();
    return { id: uuidv7(core.now().getTime()), ...fields, createdAt: at, updatedAt: at };
  };

  return {
    list: () => [...all()],

    create(input) {
      const record = fresh({
        date: input.date,
        merchant: input.merchant,
        amountUsd: input.amountUsd,
        category: input.category,
        icon: input.icon || 'cart',
        note: input.note ?? null,
        source: input.source ?? 'manual',
        recurringId: input.recurringId ?? null,
        btcPriceUsd: input.btcPriceUsd ?? null,
      });
      all().push(record);
      core.commit();
      return record;
    },

    // The record is replaced, not changed in place, so a batch that fails puts it back.
    update(id, changes) {
      const list = all();
      const index = list.findIndex((t) => t.id === id);
      if (index < 0) throw new Error('transaction not found');
      const record: Transaction = { ...list[index]!, ...changes, updatedAt: stamp() };
      list[index] = record;
      core.commit();
      return record;
    },

    updateMany(entries) {
      const list = all();
      const indexOf = new Map(list.map((t, index) => [t.id, index]));
      const indexes = entries.map(({ id }) => {
        const index = indexOf.get(id);
        if (index === undefined) throw new Error('transaction not found');
        return index;
      });
      const at = stamp();
      entries.forEach(({ changes }, k) => {
        const index = indexes[k]!;
        list[index] = { ...list[index]!, ...changes, updatedAt: at };
      });
      core.commit();
    },

    remove(id) {
      const list = all();
      const index = list.findIndex((t) => t.id === id);
      if (index >= 0) list.splice(index, 1);
      core.commit();
    },

    upsertPlaid(items) {
      const list = all();
      const known = new Set<string>();
      for (const t of list) if (t.plaidTransactionId) known.add(t.plaidTransactionId);
      // One moment for the whole call: every record it adds shares the time stamps.
      const ms = core.now().getTime();
      const stamped = new Date(ms).toISOString();
      let inserted = 0;
      for (const item of items) {
        if (known.has(item.plaidTransactionId)) continue;
        known.add(item.plaidTransactionId);
        list.push({
          id: uuidv7(ms),
          date: item.date,
          at: item.at ?? null,
          merchant: item.merchant,
          amountUsd: item.amountUsd,
          category: item.category,
          icon: item.icon,
          note: null,
          source: 'plaid',
          plaidTransactionId: item.plaidTransactionId,
          plaidAccountId: item.plaidAccountId,
          btcPriceUsd: item.btcPriceUsd ?? null,
          createdAt: stamped,
          updatedAt: stamped,
        });
        inserted++;
      }
      if (inserted > 0) core.commit();
      return inserted;
    },

    updatePlaid(plaidTransactionId, changes) {
      const list = all();
      const index = list.findIndex((t) => t.plaidTransactionId === plaidTransactionId);
      if (index < 0) return;
      const record = { ...list[index]! };
      applyPlaidChanges(record, changes, stamp());
      list[index] = record;
      core.commit();
    },

    // Records are replaced, not changed in place, so a batch that fails puts them back.
    updatePlaidMany(entries) {
      const list = all();
      const byBankId = new Map<string, number>();
      list.forEach((t, index) => {
        if (t.plaidTransactionId !== undefined && !byBankId.has(t.plaidTransactionId)) byBankId.set(t.plaidTransactionId, index);
      });
      const at = stamp();
      let matched = 0;
      for (const entry of entries) {
        const index = byBankId.get(entry.plaidTransactionId);
        if (index === undefined) continue;
        const record = { ...list[index]! };
        applyPlaidChanges(record, entry.changes, at);
        list[index] = record;
        matched++;
      }
      if (matched > 0) core.commit();
      return matched;
    },

    removeByPlaidTxnIds(ids) {
      const drop = new Set(ids);
      const list = all();
      // Compacted in place: a spread of a long list would overflow the call stack.
      let kept = 0;
      for (const t of list) {
        if (!(t.plaidTransactionId !== undefined && drop.has(t.plaidTransactionId))) list[kept++] = t;
      }
      const removed = list.length - kept;
      if (removed > 0) {
        list.length = kept;
        core.commit();
      }
      return removed;
    },

    postRecurring(items) {
      const list = all();
      const key = (recurringId: string, date: string) => `${recurringId}\u0000${date}`;
      const posted = new Set<string>();
      for (const t of list) if (t.recurringId) posted.add(key(t.recurringId, t.date));
      // One moment for the whole call: every record it adds shares the time stamps.
      const ms = core.now().getTime();
      const at = new Date(ms).toISOString();
      let inserted = 0;
      for (const item of items) {
        const k = key(item.recurringId, item.date);
        if (posted.has(k)) continue;
        posted.add(k);
        list.push({
          id: uuidv7(ms),
          date: item.date,
          merchant: item.merchant,
          amountUsd: item.amountUsd,
          category: item.category,
          icon: item.icon || 'cart',
          note: item.note ?? null,
          source: 'recurring',
          recurringId: item.recurringId,
          btcPriceUsd: item.btcPriceUsd ?? null,
          createdAt: at,
          updatedAt: at,
        });
        inserted++;
      }
      if (inserted > 0) core.commit();
      return inserted;
    },
  };
}

registerCollection('transactions', transactionOps);

// ---- Page-level operations: they never throw; `error` is null or the failure's text.

export type { Result } from '../data/result';

const AUTO_SYNC_ON = 'Auto-sync is on — transactions come from your bank.';

function ops(provider: StoreProvider): TransactionOps {
  if (!provider.transactions) throw new Error('transactions are not available');
  return provider.transactions;
}

export interface TransactionEntry {
  date: string;
  merchant: string;
  amountUsd: number;
  group: GroupCode;
  icon: string;
  note?: string | null;
  btcPriceUsd?: number | null;
}

export function addTransaction(provider: StoreProvider, entry: TransactionEntry): Result & { id: string | null } {
  try {
    if (provider.settings.get().txnMode === 'auto') return { error: AUTO_SYNC_ON, id: null };
    const record = ops(provider).create({
      date: entry.date,
      merchant: entry.merchant,
      amountUsd: entry.amountUsd,
      category: groupWord(entry.group),
      icon: entry.icon,
      note: entry.note || null,
      source: 'manual',
      btcPriceUsd: entry.btcPriceUsd ?? quotedBtcPrice(),
    });
    return { error: null, id: record.id };
  } catch (error) {
    return { error: errorText(error), id: null };
  }
}

// The row keys a page may change, and the record fields they stand for.
export interface RowChanges {
  m?: string;
  u?: number;
  c?: GroupCode;
  iso?: string;
  note?: string | null;
  i?: string;
  btcPriceUsd?: number | null;
}

// A row's changes as the record's fields.
function recordChanges(fields: RowChanges): Partial<Transaction> {
  const changes: Partial<Transaction> = {};
  if (fields.m !== undefined) changes.merchant = fields.m;
  if (fields.u !== undefined) changes.amountUsd = fields.u;
  if (fields.c !== undefined) changes.category = groupWord(fields.c);
  if (fields.iso !== undefined) changes.date = fields.iso;
  if (fields.note !== undefined) changes.note = fields.note;
  if (fields.i !== undefined) changes.icon = fields.i;
  if (fields.btcPriceUsd !== undefined) changes.btcPriceUsd = fields.btcPriceUsd;
  return changes;
}

export function updateTransaction(provider: StoreProvider, id: string, fields: RowChanges): Result {
  try {
    ops(provider).update(id, recordChanges(fields));
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

export function deleteTransaction(provider: StoreProvider, id: string): Result {
  try {
    ops(provider).remove(id);
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

// One group and/or icon for many rows, as one document change: one save, and when a row fails
// (it was deleted meanwhile, say) nothing is changed and its message is the error.
export function applyToTransactions(provider: StoreProvider, ids: string[], fields: { c?: GroupCode; i?: string }): Result {
  if (ids.length === 0 || (fields.c === undefined && fields.i === undefined)) return { error: null };
  const changes: RowChanges = {};
  if (fields.c !== undefined) changes.c = fields.c;
  if (fields.i !== undefined) changes.i = fields.i;
  try {
    const fieldsOf = recordChanges(changes);
    // In a batch: a write refused there and then puts every row back.
    provider.batch(() => ops(provider).updateMany(ids.map((id) => ({ id, changes: fieldsOf }))));
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}
