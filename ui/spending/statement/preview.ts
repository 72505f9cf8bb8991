// The preview of an import: every new row of the statement with its day, merchant, amount in US
// dollars (converted as hand entry converts: at today's rate), its bitcoin price of that day,
// its group and icon, and whether it is ticked; the rows whose bank id was imported before are
// left out and counted.

import { groupWord, type GroupCode } from '../categories';
import type { Transaction } from '../transactions';
import { uuidv7 } from '../../data/ids';
import type { StoredRecord } from '../../data/document';
import { prepareRow } from '../txData';
import { categoryFor, dayKey, merchantKeys, takeProbableDuplicate, type History } from './match';
import { createSlicer, type Slicer } from './slices';
import type { StatementRow } from './statement';

export interface PreviewRow {
  // Its place in the statement's rows.
  index: number;
  date: string;
  merchant: string;
  merchantKey: string;
  note: string | null;
  // Signed, in `currency`.
  amount: number;
  currency: string;
  income: boolean;
  group: GroupCode;
  icon: string;
  bankId: string | null;
  // The bitcoin price of the row's day, or null when no price of that day is known.
  priceUsd: number | null;
  // Probably already in Pellory (no bank id; same day, amount and merchant).
  probable: boolean;
  ticked: boolean;
}

export interface Preview {
  rows: PreviewRow[];
  // Rows left out because their bank id was imported before (or came twice in the file).
  alreadyImported: number;
}

export interface PreviewInput {
  rows: readonly StatementRow[];
  // The currency of rows that name none of their own.
  currency: string;
  history: History;
  // The bitcoin price of a day, or null.
  priceOn(date: string): number | null;
}

export async function buildPreview(input: PreviewInput, slicer: Slicer = createSlicer()): Promise<Preview> {
  const { history } = input;
  const seen = new Set<string>();
  const rows: PreviewRow[] = [];
  let alreadyImported = 0;
  const keyOf = merchantKeys();
  for (let index = 0; index < input.rows.length; index++) {
    const row = input.rows[index]!;
    if (row.amount === 0) continue;
    if (row.bankId !== null) {
      if (history.bankIds.has(row.bankId) || seen.has(row.bankId)) {
        alreadyImported++;
        continue;
      }
      seen.add(row.bankId);
    }
    const income = row.amount > 0;
    const key = keyOf(row.merchant);
    const { group, icon } = categoryFor(history, row.merchant, income, key);
    rows.push({
      index,
      date: row.date,
      merchant: row.merchant,
      merchantKey: key,
      note: row.note,
      amount: row.amount,
      currency: row.currency ?? input.currency,
      income,
      group,
      icon,
      bankId: row.bankId,
      priceUsd: input.priceOn(row.date),
      probable: false,
      ticked: true,
    });
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return { rows, alreadyImported };
}

// Marks (and unticks) the rows without a bank id that match a held row of the same day,
// direction, merchant and amount. Done again whenever the statement's currency changes.
export function markProbableDuplicates(preview: Preview, history: History, usdOf: (row: PreviewRow) => number): PreviewRow[] {
  const amounts = new Map<string, number[]>();
  const own: History = { ...history, amounts };
  return preview.rows.map((row) => {
    if (row.bankId !== null) return row.probable ? { ...row, probable: false } : row;
    // Each check takes from a fresh copy of the day's held amounts.
    const day = dayKey(row.date, row.income, row.merchantKey);
    if (!amounts.has(day)) amounts.set(day, [...(history.amounts.get(day) ?? [])]);
    const probable = takeProbableDuplicate(own, row.date, row.income, row.merchantKey, usdOf(row), row.currency !== 'USD');
    return probable === row.probable && row.ticked === !probable ? row : { ...row, probable, ticked: !probable };
  });
}

export interface Totals {
  count: number;
  spentUsd: number;
  incomeUsd: number;
  // Unrounded sats of the ticked rows, each at its own price (the live one when it has none).
  spentSats: number;
  incomeSats: number;
}

export function totalsOf(rows: readonly PreviewRow[], usdOf: (row: PreviewRow) => number, livePrice: number): Totals {
  const totals: Totals = { count: 0, spentUsd: 0, incomeUsd: 0, spentSats: 0, incomeSats: 0 };
  for (const row of rows) {
    if (!row.ticked) continue;
    const usd = usdOf(row);
    const sats = (usd / (row.priceUsd && row.priceUsd > 0 ? row.priceUsd : livePrice)) * 100_000_000;
    totals.count++;
    if (row.income) {
      totals.incomeUsd += usd;
      totals.incomeSats += sats;
    } else {
      totals.spentUsd += usd;
      totals.spentSats += sats;
    }
  }
  return totals;
}

// One group and icon for a row, or for every row of its merchant (and direction) at once.
export function recategorise(rows: readonly PreviewRow[], target: PreviewRow, group: GroupCode, icon: string, wholeMerchant: boolean): PreviewRow[] {
  return rows.map((row) =>
    row === target || (wholeMerchant && row.merchantKey === target.merchantKey && row.income === target.income) ? { ...row, group, icon } : row,
  );
}

// The records an import adds: new objects, one per ticked row, in the statement's order.
export async function importRecords(
  rows: readonly PreviewRow[],
  usdOf: (row: PreviewRow) => number,
  importId: string,
  now: Date,
  slicer: Slicer = createSlicer(),
): Promise<Transaction[]> {
  const ms = now.getTime();
  const at = now.toISOString();
  const records: Transaction[] = [];
  for (const row of rows) {
    if (!row.ticked) continue;
    const record: Transaction = {
      id: uuidv7(ms),
      date: row.date,
      merchant: row.merchant.trim() || (row.income ? 'Credit' : 'Debit'),
      amountUsd: usdOf(row),
      category: groupWord(row.group),
      icon: row.icon,
      note: row.note?.trim() || null,
      source: 'statement',
      btcPriceUsd: row.priceUsd,
      importId,
      createdAt: at,
      updatedAt: at,
    };
    if (row.bankId !== null) record.bankId = row.bankId;
    records.push(record);
    prepareRow(record as unknown as StoredRecord);
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return records;
}
