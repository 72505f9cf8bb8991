// What every statement reader gives: the rows a bank statement holds, each with its calendar day,
// its signed amount in the statement's currency (negative is money out), who it was with, and
// the bank's own id for it when the format has one.

export type StatementFormat = 'csv' | 'ofx' | 'qif' | 'camt' | 'mt940';

export const FORMAT_NAMES: Record<StatementFormat, string> = {
  csv: 'CSV',
  ofx: 'OFX',
  qif: 'QIF',
  camt: 'camt.053',
  mt940: 'MT940',
};

export interface StatementRow {
  // YYYY-MM-DD, the day the bank gives (never moved by a time zone).
  date: string;
  // Signed, in the row's currency: below 0 is money out.
  amount: number;
  merchant: string;
  note: string | null;
  // The bank's own id of the row (FITID, AcctSvcrRef, an id column), when the file has one.
  bankId: string | null;
  // The row's own currency when the file names one for it (ISO 4217 code).
  currency: string | null;
  // Where the row starts in the file (1-based), for messages about it.
  line: number;
}

export interface Statement {
  format: StatementFormat;
  // The currency the file names for its rows, or null when the format has none.
  currency: string | null;
  rows: StatementRow[];
}

// A statement that cannot be read: the message names the problem, and the line when one line is
// at fault.
export class StatementError extends Error {
  constructor(
    message: string,
    readonly line: number | null = null,
  ) {
    super(line === null ? message : `Line ${line}: ${message}`);
  }
}

// Beyond this many rows a file is refused: no bank statement is that long, and a preview of it
// could not be checked by anyone.
export const MAX_ROWS = 100_000;

export function tooManyRows(): StatementError {
  return new StatementError(`This file holds more than ${MAX_ROWS.toLocaleString('en-US')} rows, more than any bank statement; choose a shorter period.`);
}

// The characters a regular expression's \s matches (and trim() removes).
function isWhiteSpace(c: number): boolean {
  if (c === 0x20 || (c >= 0x09 && c <= 0x0d)) return true;
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

// Runs of white space (line breaks included) become one space, and the ends are trimmed. Most
// texts need nothing done (single spaces between words), and are given back as they are after a
// look at their characters: the regular expression costs several times as much, thousands of
// times over in a statement.
export function squash(text: string): string {
  let afterSpace = true;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x20) {
      if (afterSpace) return text.replace(/\s+/g, ' ').trim();
      afterSpace = true;
    } else if (isWhiteSpace(c)) return text.replace(/\s+/g, ' ').trim();
    else afterSpace = false;
  }
  return afterSpace && text !== '' ? text.trim() : text;
}
