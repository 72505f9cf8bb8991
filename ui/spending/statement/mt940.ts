// SWIFT MT940 customer statements: each `:61:` statement line with the `:86:` text that follows
// it. The currency comes from the opening balance (`:60F:` or `:60M:`); German structured `:86:`
// texts (`GVC?00…?20…`) give the counterparty (`?32`, `?33`) as merchant and the purpose
// (`?20`–`?29`, `?60`–`?63`) as note; the bank's reference (after `//`) is the row's id.

import { parseAmount } from './amounts';
import { isoDay } from './dates';
import { createSlicer, type Slicer } from './slices';
import { MAX_ROWS, squash, StatementError, tooManyRows, type Statement, type StatementRow } from './statement';

export function isMt940(text: string): boolean {
  return /(^|\n)\s*:20:/.test(text.slice(0, 4096)) && /(^|\n):61:/.test(text) || /^\{1:F01/.test(text.trimStart());
}

interface Field {
  tag: string;
  value: string;
  line: number;
}

function fields(text: string): Field[] {
  const out: Field[] = [];
  const lines = text.split(/\r?\n|\r/);
  lines.forEach((raw, index) => {
    const m = /^:(\d\d[A-Z]?):(.*)$/.exec(raw);
    if (m) {
      out.push({ tag: m[1]!, value: m[2]!, line: index + 1 });
    } else if (out.length > 0 && raw !== '-' && !/^-\}/.test(raw) && !/^\{/.test(raw)) {
      const last = out[out.length - 1]!;
      last.value += `\n${raw}`;
    }
  });
  return out;
}

// `:61:` YYMMDD[MMDD](C|D|RC|RD)[funds letter]amount N|F|S type reference[//bank reference]
const STATEMENT_LINE = /^(\d{2})(\d{2})(\d{2})(\d{4})?(RC|RD|C|D)([A-Z])?(\d+,\d*)([NFS][A-Z0-9]{3})([^\n]*?)(?:\/\/([^\n]*))?(?:\n([\s\S]*))?$/;

function dayOf(year: number, month: number, day: number): string | null {
  return isoDay(year, month, day);
}

function bookingDate(value: string, entry: string | undefined): string | null {
  const year = 2000 + Number(value.slice(0, 2)) - (Number(value.slice(0, 2)) >= 80 ? 100 : 0);
  const month = Number(value.slice(2, 4));
  const day = Number(value.slice(4, 6));
  if (!entry) return dayOf(year, month, day);
  const entryMonth = Number(entry.slice(0, 2));
  const entryDay = Number(entry.slice(2, 4));
  // The entry date has no year: the value date's, moved by one across a new year.
  let entryYear = year;
  if (entryMonth - month > 6) entryYear--;
  else if (month - entryMonth > 6) entryYear++;
  return dayOf(entryYear, entryMonth, entryDay) ?? dayOf(year, month, day);
}

// A `:86:` text: structured (`?NN` sub-fields) or free lines.
function details(text: string): { merchant: string | null; note: string | null } {
  const flat = text.replace(/\r?\n/g, '');
  if (/^\d{3}\?/.test(flat) || /^\?\d\d/.test(flat)) {
    const parts = new Map<number, string>();
    for (const m of flat.matchAll(/\?(\d\d)([^?]*)/g)) {
      const code = Number(m[1]);
      parts.set(code, (parts.get(code) ?? '') + m[2]);
    }
    const join = (codes: number[]) => squash(codes.map((code) => parts.get(code) ?? '').join(''));
    const purpose = join([20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 60, 61, 62, 63]);
    const name = join([32, 33]);
    const posting = squash(parts.get(0) ?? '');
    return { merchant: name || posting || purpose || null, note: purpose && (name || posting) ? purpose : null };
  }
  const lines = text.split(/\r?\n/).map(squash).filter(Boolean);
  if (lines.length === 0) return { merchant: null, note: null };
  return { merchant: lines[0]!, note: lines.length > 1 ? lines.slice(1).join(' ') : null };
}

export async function readMt940(text: string, slicer: Slicer = createSlicer()): Promise<Statement> {
  const rows: StatementRow[] = [];
  const currencies = new Map<string, number>();
  let currency: string | null = null;
  let last: StatementRow | null = null;
  let sawLine = false;
  for (const field of fields(text)) {
    if (field.tag === '60F' || field.tag === '60M') {
      const m = /^[CD]\d{6}([A-Z]{3})/.exec(field.value.trim());
      if (!m) throw new StatementError('the opening balance (:60F:) cannot be read.', field.line);
      currency = m[1]!;
      continue;
    }
    if (field.tag === '61') {
      sawLine = true;
      const m = STATEMENT_LINE.exec(field.value.trim());
      if (!m) throw new StatementError('this statement line (:61:) cannot be read.', field.line);
      const [, yy, mm, dd, entry, mark, , amountText, , , bankRef] = m;
      const date = bookingDate(`${yy}${mm}${dd}`, entry);
      if (!date) throw new StatementError('this statement line (:61:) has no valid date.', field.line);
      const value = parseAmount(amountText!, ',');
      if (value === null) throw new StatementError(`“${amountText}” is not an amount.`, field.line);
      // A reversal of a credit takes money out; a reversal of a debit brings it back.
      const out = mark === 'D' || mark === 'RC';
      const reference = bankRef?.trim();
      last = {
        date,
        amount: out ? -value : value,
        merchant: '',
        note: null,
        bankId: reference && reference.toUpperCase() !== 'NONREF' ? reference : null,
        currency,
        line: field.line,
      };
      if (currency) currencies.set(currency, (currencies.get(currency) ?? 0) + 1);
      rows.push(last);
      if (rows.length > MAX_ROWS) throw tooManyRows();
      const wait = slicer.pause();
      if (wait) await wait;
      continue;
    }
    if (field.tag === '86' && last && last.merchant === '') {
      const found = details(field.value);
      last.merchant = found.merchant ?? '';
      last.note = found.note;
    }
  }
  if (!sawLine) throw new StatementError('This MT940 file holds no statement lines (:61:).');
  for (const row of rows) if (row.merchant === '') row.merchant = row.amount < 0 ? 'Debit' : 'Credit';
  const common = [...currencies].sort((a, b) => b[1] - a[1])[0]?.[0] ?? null;
  return { format: 'mt940', currency: common, rows };
}
