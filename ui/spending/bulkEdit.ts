// Bulk edit: finding the rows a search names, what they share now, and applying one group or
// icon to many rows with an undo that puts back exactly what each row had.

import type { StoreProvider } from '../data/provider';
import { GROUPS, groupLabel, iconKeyForGrouping, iconLabel, incomeIconLabel, isIncomeIcon, isSpendingIcon, spendingIconLabel, type GroupCode, type SpendingGroup } from './categories';
import { applyToTransactions, type Result, type Transaction } from './transactions';
import type { TransactionRow } from './txData';

export type BulkType = 'spending' | 'income';

// Rows whose merchant and note hold the search (amounts are not searched), split by type.
export function bulkMatches(rows: readonly TransactionRow[], search: string): { spending: TransactionRow[]; income: TransactionRow[] } {
  const needle = search.trim().toLowerCase();
  const spending: TransactionRow[] = [];
  const income: TransactionRow[] = [];
  if (!needle) return { spending, income };
  for (const row of rows) {
    if (!`${row.m} ${row.note ?? ''}`.toLowerCase().includes(needle)) continue;
    (row.c === 'i' ? income : spending).push(row);
  }
  return { spending, income };
}

// The user's choice, else income when only income matches, else spending.
export function bulkType(chosen: BulkType | null, matches: { spending: unknown[]; income: unknown[] }): BulkType {
  if (chosen) return chosen;
  return matches.income.length > 0 && matches.spending.length === 0 ? 'income' : 'spending';
}

// The one value all selected rows share, "Mixed" when they differ, "—" when none is selected.
export function currentGroup(selected: readonly TransactionRow[], wastefulName: string): string {
  return shared(selected.map((r) => (r.c ? groupLabel(r.c, wastefulName) : GROUPS.f.label)));
}

export function currentIcon(selected: readonly TransactionRow[], type: BulkType): string {
  return shared(
    selected.map((r) => {
      const key = iconKeyForGrouping(r.i);
      if (type === 'income') return isIncomeIcon(key) ? incomeIconLabel(key) : iconLabel(key);
      return isSpendingIcon(key) ? spendingIconLabel(key) : iconLabel(key);
    }),
  );
}

function shared(values: string[]): string {
  if (values.length === 0) return '—';
  return values.every((v) => v === values[0]) ? values[0]! : 'Mixed';
}

// "Apply to 3 transactions", or why it cannot be pressed yet.
export function applyLabel(selectedCount: number, chosen: boolean, type: BulkType, applying: boolean): string {
  if (applying) return 'Applying…';
  if (selectedCount === 0) return 'Select transactions';
  if (chosen) return `Apply to ${selectedCount} transaction${selectedCount === 1 ? '' : 's'}`;
  return type === 'income' ? 'Pick a source' : 'Pick a category or icon';
}

// What each changed row had before, and the group and icon the change left it with: an undo
// restores a row unless its group or icon has been changed since (or it was deleted); an edit of
// anything else (merchant, amount, note) does not stop the undo.
export interface BulkUndo {
  rows: { id: string; category?: string; icon?: string; after: { category: string; icon: string } }[];
  count: number;
}

export function applyBulk(provider: StoreProvider, ids: string[], fields: { c?: SpendingGroup | 'i'; i?: string }): Result & { undo: BulkUndo | null } {
  const records = provider.transactions?.list() ?? [];
  const byId = new Map(records.map((t) => [t.id, t]));
  const before = ids.map((id) => {
    const record = byId.get(id);
    return {
      id,
      ...(fields.c !== undefined ? { category: record?.category } : {}),
      ...(fields.i !== undefined ? { icon: record?.icon } : {}),
    };
  });
  const result = applyToTransactions(provider, ids, fields as { c?: GroupCode; i?: string });
  if (result.error !== null) return { error: result.error, undo: null };
  const after = new Map((provider.transactions?.list() ?? []).map((t) => [t.id, { category: t.category, icon: t.icon }]));
  return {
    error: null,
    undo: { rows: before.map((row) => ({ ...row, after: after.get(row.id) ?? { category: '', icon: '' } })), count: ids.length },
  };
}

// Puts back each row's former group and icon in one document change. Rows deleted since, or
// whose group or icon was changed since, are left as they are; the others are restored.
export function undoBulk(provider: StoreProvider, undo: BulkUndo): Result & { restored: number } {
  const ops = provider.transactions;
  if (!ops) return { error: 'transactions are not available', restored: 0 };
  try {
    const now = new Map(ops.list().map((t) => [t.id, t]));
    const entries: { id: string; changes: Partial<Transaction> }[] = [];
    for (const row of undo.rows) {
      const record = now.get(row.id);
      if (!record || record.category !== row.after.category || record.icon !== row.after.icon) continue;
      const changes: Partial<Transaction> = {};
      if ('category' in row && row.category !== undefined) changes.category = row.category;
      if ('icon' in row && row.icon !== undefined) changes.icon = row.icon;
      entries.push({ id: row.id, changes });
    }
    if (entries.length > 0) provider.batch(() => ops.updateMany(entries));
    return { error: null, restored: entries.length };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error), restored: 0 };
  }
}

// "5 transactions updated".
export function bulkNotice(count: number): string {
  return `${count} transaction${count === 1 ? '' : 's'} updated`;
}

