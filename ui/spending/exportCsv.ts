// The exported files: a generic CSV encoder (shared by every file the application writes) and
// the transactions file built from the rows of txData.all. Pure functions: the rows, the live
// price (read once by the caller) and the date come in; text and a file name come out.

import { plainFixed } from '../market/format';
import { GROUPS } from './categories';
import type { TransactionRow } from './txData';

export const CSV_CONTENT_TYPE = 'text/csv;charset=utf-8;';

const SATS_PER_BTC = 100_000_000;

// One cell: a missing value is empty; a cell holding a double quote, comma, carriage return or
// line feed is quoted, with inner double quotes doubled.
export function csvCell(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function csvLine(cells: readonly unknown[]): string {
  return cells.map(csvCell).join(',');
}

// Lines joined by CR LF, with no line break after the last one.
export function csvText(lines: readonly (readonly unknown[])[]): string {
  return lines.map(csvLine).join('\r\n');
}

// The file as the web view downloads it: UTF-8 (a Blob encodes strings so, without a BOM).
export function csvBlob(text: string): Blob {
  return new Blob([text], { type: CSV_CONTENT_TYPE });
}

// "<prefix>_YYYY-MM-DD.csv" with the date from the UTC clock.
export function exportFileName(prefix: string, now: Date): string {
  return `${prefix}_${now.toISOString().slice(0, 10)}.csv`;
}

export const transactionsFileName = (now: Date) => exportFileName('pellory_transactions', now);

export const TRANSACTION_HEADER = ['Date', 'Merchant', 'Category', 'Amount USD', 'BTC Price USD', 'BTC', 'Sats', 'Note', 'Source'];

const positive = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

// A row's cells. Numbers are plain, however large (never "1e+21"). Its price is the stored one when positive, otherwise `livePrice` (0 when no
// price is known, which leaves the price cell empty and the bitcoin values at 0).
export function transactionCells(row: TransactionRow, livePrice: number): string[] {
  const price = positive(row.priceUsd) || positive(livePrice);
  const btc = price > 0 ? row.u / price : 0;
  return [
    row.iso,
    row.m,
    row.c ? GROUPS[row.c].label : '',
    plainFixed(row.u, 2),
    price > 0 ? plainFixed(price, 2) : '',
    plainFixed(btc, 8),
    plainFixed(Math.round(btc * SATS_PER_BTC), 0),
    row.note ?? '',
    row.source ?? '',
  ];
}

export function transactionsCsv(rows: readonly TransactionRow[], livePrice: number): string {
  return csvText([TRANSACTION_HEADER, ...rows.map((row) => transactionCells(row, livePrice))]);
}
