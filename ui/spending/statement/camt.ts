// ISO 20022 camt.053 bank-to-customer statements (versions 001.02 to 001.13): booked entries only,
// each with its credit/debit mark, its own currency, the bank's reference as its id, the
// counterparty as merchant and the remittance text as note. An entry that books a batch with
// several transaction details (each with its amount) becomes one row per detail.

import { parseAmount } from './amounts';
import { parseDate } from './dates';
import { createSlicer, type Slicer } from './slices';
import { MAX_ROWS, squash, StatementError, tooManyRows, type Statement, type StatementRow } from './statement';
import { child, children, parseXmlStatement, textOf, type XmlElement } from './xml';

export function isCamt(text: string): boolean {
  return /urn:iso:std:iso:20022:tech:xsd:camt\.\d{3}\.\d{3}\.\d{2}/.test(text.slice(0, 4096)) || /<(?:\w+:)?BkToCstmrStmt[\s>]/.test(text.slice(0, 4096));
}

function amountOf(element: XmlElement | null): { value: number; currency: string | null } | null {
  const amt = child(element, 'Amt') ?? child(element, 'AmtDtls', 'TxAmt', 'Amt') ?? child(element, 'AmtDtls', 'InstdAmt', 'Amt');
  if (!amt) return null;
  const value = parseAmount(amt.text, '.');
  if (value === null) return null;
  return { value: Math.abs(value), currency: amt.attributes.Ccy ?? null };
}

function dateOf(entry: XmlElement): string | null {
  const text = textOf(entry, 'BookgDt', 'Dt') ?? textOf(entry, 'BookgDt', 'DtTm') ?? textOf(entry, 'ValDt', 'Dt') ?? textOf(entry, 'ValDt', 'DtTm');
  return text ? parseDate(text) : null;
}

// A party's name in both the older (`Cdtr/Nm`) and the newer (`Cdtr/Pty/Nm`) forms.
function partyName(parties: XmlElement | null, role: 'Dbtr' | 'Cdtr'): string | null {
  const ultimate = role === 'Dbtr' ? 'UltmtDbtr' : 'UltmtCdtr';
  return textOf(parties, role, 'Nm') ?? textOf(parties, role, 'Pty', 'Nm') ?? textOf(parties, ultimate, 'Nm') ?? textOf(parties, ultimate, 'Pty', 'Nm');
}

function remittance(details: XmlElement | null): string | null {
  const info = child(details, 'RmtInf');
  const parts = children(info, 'Ustrd').map((u) => u.text);
  for (const structured of children(info, 'Strd')) {
    const reference = textOf(structured, 'CdtrRefInf', 'Ref');
    if (reference) parts.push(reference);
    for (const extra of children(structured, 'AddtlRmtInf')) parts.push(extra.text);
  }
  const text = squash(parts.filter(Boolean).join(' '));
  return text === '' ? null : text;
}

function isBooked(entry: XmlElement): boolean {
  const status = textOf(entry, 'Sts', 'Cd') ?? textOf(entry, 'Sts');
  return status === null || status.toUpperCase() === 'BOOK';
}

function rowsOfEntry(entry: XmlElement, line: number, fallbackCurrency: string | null): StatementRow[] {
  const amount = amountOf(entry);
  if (!amount) throw new StatementError('an entry has no amount that can be read.', line);
  const indicator = textOf(entry, 'CdtDbtInd');
  if (indicator !== 'CRDT' && indicator !== 'DBIT') throw new StatementError('an entry has no credit/debit indicator (CRDT or DBIT).', line);
  const date = dateOf(entry);
  if (!date) throw new StatementError('an entry has no booking date that can be read.', line);
  const entryRef = textOf(entry, 'AcctSvcrRef') ?? textOf(entry, 'NtryRef');
  const entryText = textOf(entry, 'AddtlNtryInf');
  const details = children(entry, 'NtryDtls').flatMap((d) => children(d, 'TxDtls'));

  const rowOf = (detail: XmlElement | null, value: number, credit: boolean, currency: string | null, bankId: string | null): StatementRow => {
    const parties = child(detail, 'RltdPties');
    const party = credit ? partyName(parties, 'Dbtr') : partyName(parties, 'Cdtr');
    const info = remittance(detail);
    const extra = textOf(detail, 'AddtlTxInf') ?? entryText;
    const merchant = squash(party ?? info ?? extra ?? (credit ? 'Credit' : 'Debit'));
    const noteParts = [party ? info : null, party || info ? extra : null].filter((part): part is string => Boolean(part));
    const note = noteParts.length ? squash(noteParts.join(' · ')) : null;
    return { date, amount: credit ? value : -value, merchant, note, bankId, currency: currency ?? fallbackCurrency, line };
  };

  const split = details.length > 1 && details.every((detail) => amountOf(detail) !== null);
  if (!split) {
    const detail = details[0] ?? null;
    return [rowOf(detail, amount.value, indicator === 'CRDT', amount.currency, entryRef ?? textOf(detail, 'Refs', 'AcctSvcrRef'))];
  }
  return details.map((detail, index) => {
    const own = amountOf(detail)!;
    const mark = textOf(detail, 'CdtDbtInd') ?? indicator;
    const ref = textOf(detail, 'Refs', 'AcctSvcrRef') ?? (entryRef ? `${entryRef}/${index + 1}` : null);
    return rowOf(detail, own.value, mark === 'CRDT', own.currency ?? amount.currency, ref);
  });
}

// The statement's own currency: its account's, else its opening balance's.
function currencyOf(stmt: XmlElement): string | null {
  const opening = children(stmt, 'Bal').find((bal) => ['OPBD', 'PRCD'].includes(textOf(bal, 'Tp', 'CdOrPrtry', 'Cd') ?? ''));
  return textOf(stmt, 'Acct', 'Ccy') ?? child(opening, 'Amt')?.attributes.Ccy ?? null;
}

export async function readCamt(text: string, slicer: Slicer = createSlicer()): Promise<Statement> {
  const version = /camt\.(\d{3})\.001\.(\d{2})/.exec(text.slice(0, 4096));
  if (version && (version[1] !== '053' || Number(version[2]) < 2 || Number(version[2]) > 13)) {
    throw new StatementError(`This is an ISO 20022 camt.${version[1]}.001.${version[2]} file; Pellory reads camt.053 bank statements, versions 001.02 to 001.13.`);
  }
  const rows: StatementRow[] = [];
  const currencies = new Map<string, number>();
  // Entries are read as each one ends (Document/BkToCstmrStmt/Stmt/Ntry only): a statement's
  // account and balances come before its entries.
  let stmt: XmlElement | null = null;
  let currency: string | null = null;
  const onEntry = (entry: XmlElement, around: readonly XmlElement[]) => {
    if (around.length !== 3 || around[0]!.name !== 'Document' || around[1]!.name !== 'BkToCstmrStmt' || around[2]!.name !== 'Stmt') return;
    if (around[2] !== stmt) {
      stmt = around[2]!;
      currency = currencyOf(stmt);
    }
    if (!isBooked(entry)) return;
    for (const row of rowsOfEntry(entry, entry.line, currency)) {
      rows.push(row);
      if (row.currency) currencies.set(row.currency, (currencies.get(row.currency) ?? 0) + 1);
    }
  };
  const root = await parseXmlStatement(text, 'Ntry', slicer, MAX_ROWS, tooManyRows, onEntry);
  if (root.name !== 'Document' || !child(root, 'BkToCstmrStmt')) {
    throw new StatementError('This XML file is not a camt.053 bank statement (it has no BkToCstmrStmt).');
  }
  const common = [...currencies].sort((a, b) => b[1] - a[1])[0]?.[0] ?? null;
  return { format: 'camt', currency: common, rows };
}
