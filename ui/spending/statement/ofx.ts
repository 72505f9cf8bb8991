// OFX statements: 1.x (SGML: a header of `NAME:VALUE` lines, then tags whose leaf elements are
// never closed) and 2.x / QFX (XML). Every STMTTRN of the bank (STMTRS) and credit-card (CCSTMTRS)
// statements becomes a row: DTPOSTED its day, TRNAMT its signed amount, NAME (or PAYEE/NAME, else
// MEMO) its merchant, MEMO its note, FITID the bank's id, and the statement's CURDEF its currency.

import { parseAmount } from './amounts';
import { createSlicer, type Slicer } from './slices';
import { MAX_ROWS, squash, StatementError, tooManyRows, type Statement, type StatementRow } from './statement';
import { parseXmlStatement, type XmlElement } from './xml';

export function isOfx(text: string): boolean {
  const head = text.slice(0, 2048);
  return /^\s*OFXHEADER\s*:/.test(head) || /<\?OFX\b/i.test(head) || /^\s*(<\?xml[^>]*>\s*)?<OFX>/i.test(head);
}

// A parsed element: its name, its text (leaves) and its children, with the line it starts on.
interface Node {
  name: string;
  text: string;
  children: Node[];
  line: number;
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
function unescape(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : Number(name.slice(1));
      return Number.isFinite(code) && code > 0 && code < 0x110000 ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });
}

// Leaves that a bank may leave empty (and unclosed): they never open an aggregate.
const LEAVES = new Set(['NAME', 'MEMO', 'FITID', 'CHECKNUM', 'REFNUM', 'PAYEEID', 'SIC', 'TRNAMT', 'DTPOSTED', 'DTUSER', 'DTAVAIL', 'TRNTYPE', 'CURDEF', 'CURSYM', 'CURRATE', 'ACCTID', 'BANKID', 'ACCTTYPE', 'MESSAGE', 'SEVERITY', 'CODE', 'BALAMT', 'DTASOF', 'DTSTART', 'DTEND', 'TRNUID']);

// OFX 1's SGML: a tag followed by text is a leaf (closed or not); a tag followed by another tag
// opens an aggregate, which its end tag closes together with anything left open inside it.
async function parseSgml(body: string, firstLine: number, slicer: Slicer): Promise<Node> {
  const root: Node = { name: '#root', text: '', children: [], line: firstLine };
  const stack: Node[] = [root];
  const tag = /<(\/?)([A-Za-z0-9_.]+)[^>]*>([^<]*)/g;
  let line = firstLine;
  let last = 0;
  for (let m = tag.exec(body); m; m = tag.exec(body)) {
    for (let i = body.indexOf('\n', last); i >= 0 && i < m.index; i = body.indexOf('\n', i + 1)) line++;
    last = m.index;
    const [, closing, rawName, after] = m;
    const name = rawName!.toUpperCase();
    if (closing) {
      const at = stack.map((n) => n.name).lastIndexOf(name);
      if (at > 0) stack.length = at;
      continue;
    }
    const text = after!.trim();
    const node: Node = { name, text: text === '' ? '' : unescape(text), children: [], line };
    stack[stack.length - 1]!.children.push(node);
    if (text === '' && !LEAVES.has(name)) stack.push(node);
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return root;
}

function fromXml(element: XmlElement): Node {
  return { name: element.name.toUpperCase(), text: element.text, children: element.children.map(fromXml), line: element.line };
}

const find = (node: Node | undefined, name: string) => node?.children.find((c) => c.name === name);
const text = (node: Node | undefined, ...path: string[]) => {
  let at = node;
  for (const name of path) at = find(at, name);
  return at && at.text !== '' ? at.text : null;
};

function* statements(node: Node): Generator<Node> {
  if (node.name === 'STMTRS' || node.name === 'CCSTMTRS') {
    yield node;
    return;
  }
  for (const kid of node.children) yield* statements(kid);
}

// OFX dates are YYYYMMDD[HHMMSS[.XXX]][[offset:TZ]]; the day is the first eight digits, as the
// bank wrote it, never moved by the time zone.
function ofxDay(value: string | null): string | null {
  const m = value && /^(\d{4})(\d{2})(\d{2})/.exec(value);
  if (!m) return null;
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return `${m[1]}-${m[2]}-${m[3]}`;
}

function rowOf(trn: Node, currency: string | null): StatementRow {
  const date = ofxDay(text(trn, 'DTPOSTED') ?? text(trn, 'DTUSER'));
  if (!date) throw new StatementError('a transaction has no posting date (DTPOSTED) that can be read.', trn.line);
  const amountText = text(trn, 'TRNAMT');
  const amount = amountText === null ? null : parseAmount(amountText, amountText.includes(',') && !amountText.includes('.') ? ',' : '.');
  if (amount === null) throw new StatementError(`a transaction's amount (TRNAMT) “${amountText ?? ''}” cannot be read.`, trn.line);
  const name = text(trn, 'NAME') ?? text(trn, 'PAYEE', 'NAME');
  const memo = text(trn, 'MEMO');
  return {
    date,
    amount,
    merchant: squash(name ?? memo ?? text(trn, 'TRNTYPE') ?? 'Transaction'),
    note: name && memo ? squash(memo) : null,
    bankId: text(trn, 'FITID'),
    // A CURRENCY aggregate says the amount is in another currency than the statement's.
    currency: text(trn, 'CURRENCY', 'CURSYM') ?? currency,
    line: trn.line,
  };
}

export async function readOfx(source: string, slicer: Slicer = createSlicer()): Promise<Statement> {
  const start = source.search(/<OFX>/i);
  if (start < 0) throw new StatementError('This OFX file has no <OFX> element.');
  const firstLine = source.slice(0, start).split('\n').length;
  let root: Node;
  if (/^\s*OFXHEADER\s*:\s*100/.test(source) || (/^\s*OFXHEADER\s*:/.test(source) && !/<\?xml/i.test(source.slice(0, start)))) {
    root = await parseSgml(source.slice(start), firstLine, slicer);
  } else {
    root = { name: '#root', text: '', children: [fromXml(await parseXmlStatement(source, 'STMTTRN', slicer, MAX_ROWS, tooManyRows))], line: 1 };
  }
  const rows: StatementRow[] = [];
  const currencies = new Map<string, number>();
  let found = false;
  for (const stmt of statements(root)) {
    found = true;
    const currency = text(stmt, 'CURDEF');
    if (currency) currencies.set(currency, (currencies.get(currency) ?? 0) + 1);
    for (const trn of find(stmt, 'BANKTRANLIST')?.children.filter((c) => c.name === 'STMTTRN') ?? []) {
      rows.push(rowOf(trn, currency));
      if (rows.length > MAX_ROWS) throw tooManyRows();
      const wait = slicer.pause();
      if (wait) await wait;
    }
  }
  if (!found) throw new StatementError('This OFX file holds no bank or credit-card statement (no STMTRS or CCSTMTRS).');
  const common = [...currencies].sort((a, b) => b[1] - a[1])[0]?.[0] ?? null;
  return { format: 'ofx', currency: common, rows };
}
