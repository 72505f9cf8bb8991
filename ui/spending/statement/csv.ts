// Bank CSV exports: the delimiter (`,` `;` tab `|`) found from the rows themselves, the header row
// found below whatever the bank put above it (account, period, balance), quoted fields with line
// breaks kept whole. A layout's columns are mapped to what they hold (date, amount or debit and
// credit or amount with a credit/debit mark, description or payee, optionally the bank's id) once
// per layout, and its rows read through that mapping.

import Papa from 'papaparse';

import { decimalMarkOf, parseAmount, type DecimalMark } from './amounts';
import { looksLikeDate, parseDate, readDateColumn, type DayOrder } from './dates';
import { createSlicer, type Slicer } from './slices';
import { MAX_ROWS, squash, StatementError, tooManyRows, type StatementRow } from './statement';

export const DELIMITERS = [',', ';', '\t', '|'] as const;
export type Delimiter = (typeof DELIMITERS)[number];

export interface CsvTable {
  delimiter: Delimiter;
  // Every row as read, blank ones included.
  rows: string[][];
  // The line each row starts on (1-based).
  lines: number[];
}

export type ColumnRole = 'date' | 'amount' | 'debit' | 'credit' | 'mark' | 'payee' | 'description' | 'id';

export const ROLE_LABELS: Record<ColumnRole, string> = {
  date: 'Date',
  amount: 'Amount',
  debit: 'Debit (money out)',
  credit: 'Credit (money in)',
  mark: 'Credit/debit mark',
  payee: 'Payee',
  description: 'Description',
  id: 'Bank’s id',
};

// Which column holds what, by column index; the order of day and month when the dates need it.
export interface CsvMapping {
  roles: Partial<Record<ColumnRole, number>>;
  order: DayOrder | null;
}

// A CSV file read as far as it can be without a mapping.
export interface CsvLayout {
  table: CsvTable;
  // Index in `table.rows` of the header row, or -1 when the file has none.
  headerRow: number;
  // The column names (the header's cells, or "Column 1"… without one).
  columns: string[];
  // What identifies the layout: the same bank's next export has the same signature.
  signature: string;
  // The first rows after the header, as read, for the mapping step.
  sample: string[][];
  // A mapping guessed from the column names and values.
  guess: CsvMapping;
}

const PREVIEW_ROWS = 60;

function parseRows(text: string, delimiter: Delimiter, preview = 0): string[][] {
  return Papa.parse<string[]>(text, { delimiter, preview, skipEmptyLines: false }).data;
}

const filled = (row: string[]) => row.filter((cell) => cell.trim() !== '').length;

// The delimiter whose rows agree best: most rows with the same number (two or more) of fields.
export function findDelimiter(text: string): Delimiter {
  let best: Delimiter = ',';
  let bestScore = -1;
  for (const delimiter of DELIMITERS) {
    const counts = new Map<number, number>();
    for (const row of parseRows(text, delimiter, PREVIEW_ROWS)) {
      if (row.length < 2 || filled(row) < 2) continue;
      counts.set(row.length, (counts.get(row.length) ?? 0) + 1);
    }
    let score = 0;
    for (const [fields, rows] of counts) score = Math.max(score, rows * 1000 + fields);
    if (score > bestScore) {
      best = delimiter;
      bestScore = score;
    }
  }
  return best;
}

// The whole file as rows, parsed a chunk at a time between slices (the parser picks up a row cut
// by a chunk's end in the next chunk); refused once it holds more rows than a statement.
export function parseTable(text: string, slicer: Slicer = createSlicer()): Promise<CsvTable> {
  const delimiter = findDelimiter(text.slice(0, 65_536));
  return new Promise((resolve, reject) => {
    const rows: string[][] = [];
    const lines: number[] = [];
    let line = 1;
    let failed = false;
    Papa.parse<string[]>(text, {
      delimiter,
      skipEmptyLines: false,
      chunkSize: 64 * 1024,
      chunk(result: Papa.ParseResult<string[]>, parser: Papa.Parser) {
        if (failed) return;
        for (const row of result.data) {
          rows.push(row);
          lines.push(line);
          line += 1;
          for (const cell of row) for (let i = cell.indexOf('\n'); i >= 0; i = cell.indexOf('\n', i + 1)) line++;
        }
        if (rows.length > MAX_ROWS + 50) {
          failed = true;
          parser.abort();
          reject(tooManyRows());
          return;
        }
        const wait = slicer.pause();
        if (wait) {
          parser.pause();
          void wait.then(() => parser.resume());
        }
      },
      complete() {
        if (!failed) resolve({ delimiter, rows, lines });
      },
    });
  });
}

const looksLikeAmount = (cell: string) => parseAmount(cell, '.') !== null || parseAmount(cell, ',') !== null;

// The header row: the first row of two or more text cells (no dates, no amounts), about as wide
// as the rows of transactions, with one of them (a row holding a date) right below it. -1 when
// the transactions start at once.
export function findHeaderRow(rows: string[][]): number {
  const limit = Math.min(rows.length, PREVIEW_ROWS);
  const hasDate = (row: string[] | undefined) => row !== undefined && row.some((cell) => looksLikeDate(cell));
  // The width most rows of two or more cells share (the wider on a tie): the transactions'.
  const widths = new Map<number, number>();
  for (const row of rows.slice(0, limit)) if (filled(row) >= 2) widths.set(filled(row), (widths.get(filled(row)) ?? 0) + 1);
  const typical = [...widths].sort((a, b) => b[1] - a[1] || b[0] - a[0])[0]?.[0] ?? 2;
  for (let i = 0; i < limit; i++) {
    const row = rows[i]!;
    if (filled(row) < Math.max(2, typical - 1)) continue;
    if (row.some((cell) => cell.trim() !== '' && (looksLikeDate(cell) || looksLikeAmount(cell)))) {
      if (hasDate(row)) return -1;
      continue;
    }
    let next = i + 1;
    while (next < rows.length && filled(rows[next]!) === 0) next++;
    if (hasDate(rows[next]) && filled(rows[next]!) >= Math.max(2, typical - 1)) return i;
  }
  throw new StatementError('No rows of transactions were found: no column of this file holds dates.');
}

const KEYWORDS: [ColumnRole, RegExp][] = [
  ['id', /^(id|transaction id|transaktions-?id|reference|ref\.?|referenz|fitid|bank reference)$/i],
  ['mark', /credit\s*\/\s*debit|debit\s*\/\s*credit|cr\s*\/\s*dr|dr\s*\/\s*cr|soll\s*\/\s*haben|^s\s*\/\s*h$|^(dc|d\/c|c\/d)$/i],
  ['debit', /debit|soll|withdrawal|paid out|money out|^out$|ausgang|belastung|débit|uitgaven|af$/i],
  ['credit', /credit|haben|deposit|paid in|money in|^in$|eingang|gutschrift|crédit|inkomsten|bij$/i],
  ['amount', /amount|betrag|umsatz|montant|importe|bedrag|importo|^sum$|^value$/i],
  ['payee', /payee|^name|auftraggeber|empfänger|beneficiary|counterparty|merchant|partner|begünstigt|bénéficiaire|tegenrekening|zahlungspflichtig/i],
  ['description', /description|beschreibung|verwendungszweck|details|memo|narrative|^text$|libellé|purpose|concepto|omschrijving/i],
  ['date', /date|datum|buchung|booking|posted|fecha|^data$|valuta|wertstellung|tag$/i],
];
// Dates of value rather than booking are taken only when there is no other date column.
const VALUE_DATE = /value|valuta|wertstellung|valeur/i;
const NOT_AN_AMOUNT = /balance|saldo|solde|kontostand/i;

function roleOfName(name: string): ColumnRole | null {
  for (const [role, pattern] of KEYWORDS) if (pattern.test(name.trim())) return role;
  return null;
}

// A mapping from the column names, checked against the values: a column is a date column only
// if its values are dates, an amount column only if they are amounts.
export function guessMapping(columns: string[], sample: string[][]): CsvMapping {
  const roles: Partial<Record<ColumnRole, number>> = {};
  const values = (index: number) => sample.map((row) => row[index] ?? '').filter((cell) => cell.trim() !== '');
  const mostly = (index: number, test: (cell: string) => boolean) => {
    const cells = values(index);
    return cells.length > 0 && cells.filter(test).length >= cells.length * 0.8;
  };
  const dates: number[] = [];
  columns.forEach((name, index) => {
    const role = roleOfName(name);
    if (role === 'date' || (role === null && mostly(index, looksLikeDate))) {
      if (mostly(index, looksLikeDate)) dates.push(index);
      return;
    }
    if (role === null || roles[role] !== undefined) return;
    if ((role === 'amount' || role === 'debit' || role === 'credit') && (NOT_AN_AMOUNT.test(name) || !mostly(index, looksLikeAmount))) return;
    roles[role] = index;
  });
  const booking = dates.find((index) => !VALUE_DATE.test(columns[index]!));
  if (dates.length > 0) roles.date = booking ?? dates[0]!;
  // Debit and credit go together, or the amount alone.
  if (roles.amount !== undefined || roles.debit === undefined || roles.credit === undefined) {
    delete roles.debit;
    delete roles.credit;
  }
  if (roles.amount === undefined && roles.debit === undefined) {
    const amount = columns.findIndex((name, index) => index !== roles.date && !NOT_AN_AMOUNT.test(name) && mostly(index, (cell) => looksLikeAmount(cell) && !looksLikeDate(cell)));
    if (amount >= 0) roles.amount = amount;
  }
  if (roles.mark !== undefined && roles.amount === undefined) delete roles.mark;
  if (roles.payee === undefined && roles.description === undefined) {
    const text = columns.findIndex((_, index) => !Object.values(roles).includes(index) && mostly(index, (cell) => /[A-Za-zÀ-ÿ]{3}/.test(cell)));
    if (text >= 0) roles.description = text;
  }
  const order = roles.date === undefined ? null : readDateColumn(values(roles.date)).order;
  return { roles, order };
}

export function layoutSignature(columns: string[], headerRow: number): string {
  return headerRow < 0 ? `columns:${columns.length}` : columns.map((name) => squash(name).toLowerCase()).join('|');
}

// Reads the file as far as a mapping needs: the delimiter, the rows, the header and a guess.
export async function readCsvLayout(text: string, slicer: Slicer = createSlicer()): Promise<CsvLayout> {
  const table = await parseTable(text, slicer);
  const widest = table.rows.reduce((most, row) => Math.max(most, filled(row)), 0);
  if (widest < 2) throw new StatementError('This file has only one column: a statement needs at least a date and an amount. If it came from a spreadsheet, export it as CSV with separate columns.');
  const headerRow = findHeaderRow(table.rows);
  const header = headerRow >= 0 ? table.rows[headerRow]! : [];
  const width = Math.max(
    headerRow >= 0 ? header.length : 0,
    ...table.rows.slice(headerRow + 1, headerRow + 1 + PREVIEW_ROWS).map((row) => row.length),
  );
  // A header with a trailing delimiter names one column more than its rows have; drop it.
  let count = width;
  while (count > 1 && headerRow >= 0 && (header[count - 1] ?? '').trim() === '' && table.rows.slice(headerRow + 1, headerRow + 20).every((row) => (row[count - 1] ?? '').trim() === '')) count--;
  const columns = Array.from({ length: count }, (_, i) => (headerRow >= 0 && header[i]?.trim() ? squash(header[i]!) : `Column ${i + 1}`));
  const sample = table.rows.slice(headerRow + 1).filter((row) => filled(row) > 0).slice(0, 8);
  // The guess looks at rows of transactions only (those holding a date), not at totals below them.
  const guessSample = table.rows.slice(headerRow + 1, headerRow + 1 + PREVIEW_ROWS).filter((row) => row.some((cell) => looksLikeDate(cell)));
  return { table, headerRow, columns, signature: layoutSignature(columns, headerRow), sample, guess: guessMapping(columns, guessSample) };
}

// What is missing from a mapping before rows can be read, or null when it is whole.
export function mappingProblem(mapping: CsvMapping): string | null {
  const { roles } = mapping;
  if (roles.date === undefined) return 'Choose the column that holds the date.';
  const split = roles.debit !== undefined || roles.credit !== undefined;
  if (roles.amount === undefined && !(roles.debit !== undefined && roles.credit !== undefined)) {
    return split ? 'Choose both the debit and the credit column.' : 'Choose the amount column, or the debit and credit columns.';
  }
  if (roles.amount !== undefined && split) return 'Choose either one amount column or the debit and credit columns, not both.';
  if (roles.payee === undefined && roles.description === undefined) return 'Choose the column with the description or the payee.';
  return null;
}

const DEBIT_MARK = /^(d|dr|db|debit|debet|soll|s|-|out|belastung|lastschrift|af|débit)$/i;
const CREDIT_MARK = /^(c|cr|credit|haben|h|\+|in|gutschrift|bij|crédit)$/i;

export interface CsvDates {
  // Whether the date column needs the user to say the order of day and month.
  needsOrder: boolean;
}

// Whether the mapped date column can tell its own order.
export function dateOrderOf(layout: CsvLayout, dateColumn: number): { order: DayOrder | null; needsOrder: boolean } {
  const values = layout.table.rows.slice(layout.headerRow + 1).map((row) => row[dateColumn] ?? '');
  const reading = readDateColumn(values);
  return { order: reading.order, needsOrder: reading.ambiguous && reading.order === null };
}

// The statement's rows through `mapping`. Blank rows and rows without a date are left out (and
// counted); rows after the last dated row (totals, closing balances) are ignored; a row whose
// date or amount cannot be read is an error naming its line.
export async function readCsvRows(layout: CsvLayout, mapping: CsvMapping, slicer: Slicer = createSlicer()): Promise<{ rows: StatementRow[]; skipped: number }> {
  const problem = mappingProblem(mapping);
  if (problem) throw new StatementError(problem);
  const { roles } = mapping;
  const { rows: all, lines } = layout.table;
  const start = layout.headerRow + 1;
  const cell = (row: string[], role: ColumnRole) => (roles[role] === undefined ? '' : (row[roles[role]!] ?? '').trim());
  const dateIndex = roles.date!;

  // The last row that has a date: what follows is the bank's summary.
  let end = all.length;
  while (end > start && !looksLikeDate(all[end - 1]![dateIndex] ?? '')) end--;
  if (end === start) throw new StatementError('No rows with a date were found in the column chosen for dates.');

  const order = mapping.order ?? dateOrderOf(layout, dateIndex).order;
  const amountValues = function* () {
    for (let i = start; i < end; i++) for (const role of ['amount', 'debit', 'credit'] as const) yield cell(all[i]!, role);
  };
  const mark: DecimalMark = decimalMarkOf(amountValues(), layout.table.delimiter === ';' ? ',' : '.');
  const amountOf = (text: string, line: number): number => {
    if (text === '') return 0;
    const value = parseAmount(text, mark);
    if (value === null) throw new StatementError(`“${text}” is not an amount.`, line);
    return value;
  };

  const rows: StatementRow[] = [];
  let skipped = 0;
  for (let i = start; i < end; i++) {
    const row = all[i]!;
    const line = lines[i]!;
    if (filled(row) === 0) continue;
    const dateText = cell(row, 'date');
    if (dateText === '') {
      skipped++;
      continue;
    }
    const date = parseDate(dateText, order ?? 'dmy');
    if (date === null) throw new StatementError(`“${dateText}” is not a date.`, line);
    let amount: number;
    if (roles.amount !== undefined) {
      const text = cell(row, 'amount');
      if (text === '') {
        skipped++;
        continue;
      }
      amount = amountOf(text, line);
      if (roles.mark !== undefined) {
        const sign = cell(row, 'mark');
        if (DEBIT_MARK.test(sign)) amount = -Math.abs(amount);
        else if (CREDIT_MARK.test(sign)) amount = Math.abs(amount);
      }
    } else {
      const debit = cell(row, 'debit');
      const credit = cell(row, 'credit');
      if (debit === '' && credit === '') {
        skipped++;
        continue;
      }
      amount = Math.round((Math.abs(amountOf(credit, line)) - Math.abs(amountOf(debit, line))) * 1e6) / 1e6;
    }
    if (amount === 0) {
      skipped++;
      continue;
    }
    const payee = squash(cell(row, 'payee'));
    const description = squash(cell(row, 'description'));
    rows.push({
      date,
      amount,
      merchant: payee || description,
      note: payee && description ? description : null,
      bankId: cell(row, 'id') || null,
      currency: null,
      line,
    });
    if (rows.length > MAX_ROWS) throw tooManyRows();
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return { rows, skipped };
}
