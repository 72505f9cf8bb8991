// The statement imports of the document: one record per import (when, which file, how many rows),
// the rows it added (each carrying the import's id), and the column mappings remembered per CSV
// layout. An import, its undo and the removal of an import are each one document change; rows are
// added and removed whole, never changed in place.

import type { StoreDocument } from '../../data/document';
import { errorText } from '../../data/host';
import { uuidv7 } from '../../data/ids';
import { registerCollection, type ProviderCore, type StoreProvider } from '../../data/provider';
import type { Result } from '../../data/result';
import type { Transaction } from '../transactions';
import type { CsvMapping } from './csv';
import type { StatementFormat } from './statement';

export interface StatementImport {
  id: string;
  importedAt: string;
  fileName: string;
  format: StatementFormat;
  // How many rows it added.
  count: number;
  currency: string;
}

export interface StatementImportOps {
  // Newest first.
  list(): StatementImport[];
  mapping(signature: string): CsvMapping | null;
  // Adds the import's record and its rows (and remembers a CSV layout's mapping) as one change.
  add(record: StatementImport, rows: Transaction[], mapping?: { signature: string; mapping: CsvMapping }): void;
  // Removes the import's rows and its record as one change; returns how many rows went.
  remove(importId: string): number;
}

declare module '../../data/provider' {
  interface CollectionOps {
    statementImports: StatementImportOps;
  }
}

const imports = (doc: StoreDocument) => (doc.statementImports ?? []) as unknown as StatementImport[];

export function statementImportOps(core: ProviderCore): StatementImportOps {
  return {
    list: () => [...imports(core.doc)].reverse(),

    mapping(signature) {
      const found = core.doc.statementMappings?.[signature];
      return found && typeof found === 'object' ? (found as CsvMapping) : null;
    },

    add(record, rows, mapping) {
      const doc = core.doc;
      const list = doc.transactions;
      for (const row of rows) list.push(row as unknown as (typeof list)[number]);
      doc.statementImports = [...(doc.statementImports ?? []), record as unknown as StoreDocument['transactions'][number]];
      if (mapping) doc.statementMappings = { ...doc.statementMappings, [mapping.signature]: mapping.mapping };
      core.commit();
    },

    remove(importId) {
      const doc = core.doc;
      const list = doc.transactions;
      // Compacted in place: a spread of a long list would overflow the call stack.
      let kept = 0;
      for (const t of list) if (t.importId !== importId) list[kept++] = t;
      const removed = list.length - kept;
      list.length = kept;
      const before = doc.statementImports ?? [];
      const after = before.filter((record) => record.id !== importId);
      if (after.length !== before.length) doc.statementImports = after;
      if (removed > 0 || after.length !== before.length) core.commit();
      return removed;
    },
  };
}

registerCollection('statementImports', statementImportOps);

function ops(provider: StoreProvider): StatementImportOps {
  if (!provider.statementImports) throw new Error('statement imports are not available');
  return provider.statementImports;
}

export function statementImports(provider: StoreProvider): StatementImport[] {
  return provider.statementImports?.list() ?? [];
}

export function rememberedMapping(provider: StoreProvider, signature: string): CsvMapping | null {
  return provider.statementImports?.mapping(signature) ?? null;
}

// A change of the provider in one batch; the new document keys it made are taken away again when
// it fails (the batch puts back only the keys that were there before it).
function inBatch<T>(provider: StoreProvider, work: () => T): T {
  const had = { imports: 'statementImports' in provider.doc, mappings: 'statementMappings' in provider.doc };
  try {
    return provider.batch(work);
  } catch (error) {
    if (!had.imports) delete provider.doc.statementImports;
    if (!had.mappings) delete provider.doc.statementMappings;
    throw error;
  }
}

export interface ImportInput {
  fileName: string;
  format: StatementFormat;
  currency: string;
  // Made by `importRecords` with `importId`.
  importId: string;
  rows: Transaction[];
  mapping?: { signature: string; mapping: CsvMapping };
}

export const newImportId = (now: Date) => uuidv7(now.getTime());

export function importStatement(provider: StoreProvider, input: ImportInput, now: Date): Result {
  try {
    const record: StatementImport = {
      id: input.importId,
      importedAt: now.toISOString(),
      fileName: input.fileName,
      format: input.format,
      count: input.rows.length,
      currency: input.currency,
    };
    inBatch(provider, () => ops(provider).add(record, input.rows, input.mapping));
    return { error: null };
  } catch (error) {
    return { error: errorText(error) };
  }
}

// Removes exactly the rows the import added (and its record). Undo and "Remove" alike.
export function removeImport(provider: StoreProvider, importId: string): Result & { removed: number } {
  try {
    const removed = inBatch(provider, () => ops(provider).remove(importId));
    return { error: null, removed };
  } catch (error) {
    return { error: errorText(error), removed: 0 };
  }
}

// How many of the import's rows were changed since (a new group, a note…).
export function editedSince(provider: StoreProvider, importId: string): number {
  let edited = 0;
  for (const t of provider.doc.transactions) if (t.importId === importId && t.updatedAt !== t.createdAt) edited++;
  return edited;
}
