// QIF (Quicken interchange): the bank and credit-card sections (`!Type:Bank`, `!Type:CCard`,
// and cash) with their records ended by `^`: D the date, T or U the signed amount, P the payee,
// M the memo, N the check number. Other sections (accounts, categories, investments) are passed
// over, and so is an opening balance, which Quicken writes as a transfer to the account itself.

import { decimalMarkOf, parseAmount } from './amounts';
import { parseDate, readDateColumn } from './dates';
import { createSlicer, type Slicer } from './slices';
import { MAX_ROWS, squash, StatementError, tooManyRows, type Statement, type StatementRow } from './statement';

export function isQif(text: string): boolean {
  return /^\s*!(Type|Account|Option|Clear)/i.test(text);
}

interface Record {
  line: number;
  fields: Map<string, string>;
}

const READ_TYPES = /^!Type:(Bank|CCard|Cash|Oth\s*[AL])\s*$/i;

// The date at the start of a D field; Quicken writes years after 1999 as `'24` and some
// programs glue text after the date.
function dateText(value: string): string {
  const m = /^\s*(\d{1,2}\s*[/.\-]\s*\d{1,2}\s*(?:[/.\-']|'\s*)\s*\d{2,4}|\d{4}-\d{2}-\d{2})/.exec(value);
  return m ? m[1]!.replace(/\s+/g, '') : value.trim();
}

export async function readQif(text: string, slicer: Slicer = createSlicer()): Promise<Statement> {
  const lines = text.split(/\r?\n|\r/);
  const records: Record[] = [];
  let reading = false;
  let sawSection = false;
  let current: Record | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.startsWith('!')) {
      if (/^!Type:/i.test(line)) {
        reading = READ_TYPES.test(line.trim());
        sawSection ||= reading;
      } else if (/^!Account/i.test(line)) {
        reading = false;
      }
      current = null;
      continue;
    }
    if (!reading || line.trim() === '') continue;
    if (line.startsWith('^')) {
      if (current) records.push(current);
      current = null;
      if (records.length > MAX_ROWS) throw tooManyRows();
      continue;
    }
    current ??= { line: i + 1, fields: new Map() };
    const code = line[0]!;
    // Split lines (S, E, $) belong to the record; only the first of each other field counts.
    if (!current.fields.has(code)) current.fields.set(code, line.slice(1));
    const wait = slicer.pause();
    if (wait) await wait;
  }
  if (current && current.fields.size > 0) records.push(current);
  if (!sawSection) throw new StatementError('This QIF file has no bank or credit-card section (!Type:Bank or !Type:CCard).');

  const order = readDateColumn(records.map((r) => dateText(r.fields.get('D') ?? ''))).order ?? 'mdy';
  const amounts = records.map((r) => r.fields.get('T') ?? r.fields.get('U') ?? '');
  const mark = decimalMarkOf(amounts);
  const rows: StatementRow[] = [];
  for (const record of records) {
    const { fields, line } = record;
    const payee = squash(fields.get('P') ?? '');
    const category = fields.get('L') ?? '';
    if (/^opening balance$/i.test(payee) && /^\[.*\]$/.test(category.trim())) continue;
    const rawDate = fields.get('D');
    if (rawDate === undefined) throw new StatementError('a record has no date (D line).', line);
    const date = parseDate(dateText(rawDate), order);
    if (!date) throw new StatementError(`“${rawDate.trim()}” is not a date.`, line);
    const rawAmount = fields.get('T') ?? fields.get('U');
    if (rawAmount === undefined) throw new StatementError('a record has no amount (T line).', line);
    const amount = parseAmount(rawAmount, mark);
    if (amount === null) throw new StatementError(`“${rawAmount.trim()}” is not an amount.`, line);
    if (amount === 0) continue;
    const memo = squash(fields.get('M') ?? '');
    rows.push({ date, amount, merchant: payee || memo || 'Transaction', note: payee && memo ? memo : null, bankId: null, currency: null, line });
  }
  return { format: 'qif', currency: null, rows };
}
