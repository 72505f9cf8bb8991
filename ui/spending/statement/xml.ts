// XML statements (camt.053, OFX 2) read safely and fast: a document type declaration is refused
// before anything is parsed, so no entity is ever expanded and nothing outside the file is
// fetched (without one, only the five predefined entities and character references exist); the
// rest is parsed by the engine's own XML parser in one go, and the records keep the line they
// start on, so that errors still name the line of the file.

import { createSlicer, type Slicer } from './slices';
import { StatementError } from './statement';

// An element as read: its local name (without a prefix), its attributes by local name, its text
// when it is a leaf, its child elements, and the line of the record it belongs to (0 outside one).
export interface XmlElement {
  name: string;
  attributes: Record<string, string>;
  text: string;
  children: XmlElement[];
  line: number;
}

export function children(element: XmlElement | null | undefined, name?: string): XmlElement[] {
  if (!element) return [];
  return name === undefined ? element.children : element.children.filter((kid) => kid.name === name);
}

export function child(element: XmlElement | null | undefined, ...path: string[]): XmlElement | null {
  let at: XmlElement | null = element ?? null;
  for (const name of path) {
    at = at?.children.find((kid) => kid.name === name) ?? null;
    if (!at) return null;
  }
  return at;
}

export function textOf(element: XmlElement | null | undefined, ...path: string[]): string | null {
  const found = child(element, ...path);
  return found && found.text !== '' ? found.text : null;
}

function lineOf(text: string, offset: number): number {
  let line = 1;
  for (let i = text.indexOf('\n'); i >= 0 && i < offset; i = text.indexOf('\n', i + 1)) line++;
  return line;
}

function refuseDoctype(text: string): void {
  const at = text.search(/<!DOCTYPE|<!ENTITY/i);
  if (at >= 0) {
    throw new StatementError(
      'the file declares a document type (DTD) or entities, which a bank statement never needs; Pellory does not read such files, so nothing in it is expanded or fetched.',
      lineOf(text, at),
    );
  }
}

// The parser's complaint, as the engine words it: "error on line 7 at column 20: Opening and
// ending tag mismatch: …".
function malformed(report: string): StatementError {
  const m = /line (\d+) at column \d+:\s*([^\n]*)/.exec(report);
  const reason = (m?.[2] ?? report.split('\n').find((l) => l.trim() !== '') ?? 'it cannot be parsed').trim().replace(/[.\s]+$/, '');
  return new StatementError(`the XML is malformed: ${reason}.`, m ? Number(m[1]) : null);
}

const NO_ATTRIBUTES: Record<string, string> = Object.freeze({}) as Record<string, string>;

// Parses `text` into plain elements (the engine's tree is walked once: reading it again and again
// costs more than the walk). Every element named `record` is told the line it starts on, and its
// insides are copied between slices; more than `maxRecords` of them is refused before the tree is
// walked.
export async function parseXmlStatement(text: string, record: string, slicer: Slicer = createSlicer(), maxRecords = Infinity, tooMany?: () => Error): Promise<XmlElement> {
  refuseDoctype(text);
  // Where each record starts, in the order the parser meets them (comments and CDATA sections are
  // passed over, as the parser passes over them).
  const starts: number[] = [];
  const pattern = new RegExp(`<!--[\\s\\S]*?-->|<!\\[CDATA\\[[\\s\\S]*?\\]\\]>|<(?:[A-Za-z_][\\w.-]*:)?${record}(?=[\\s/>])`, 'g');
  let line = 1;
  let scanned = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m[0].startsWith('<!')) continue;
    for (let i = text.indexOf('\n', scanned); i >= 0 && i < m.index; i = text.indexOf('\n', i + 1)) line++;
    scanned = m.index;
    starts.push(line);
    if (starts.length > maxRecords) throw tooMany ? tooMany() : new StatementError('too many records');
  }

  // The XML declaration and processing instructions (OFX 2's `<?OFX …?>` header) carry nothing
  // read here (the text is decoded already, whatever encoding the declaration names): blanked,
  // lines kept.
  const body = text.replace(/<\?[\s\S]*?\?>/g, (pi) => pi.replace(/[^\n]/g, ' '));
  const doc = new DOMParser().parseFromString(body, 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error) throw malformed(error.textContent ?? '');
  const top = doc.documentElement;
  if (!top) throw new StatementError('the file holds no XML element.');

  let index = 0;
  const records: { element: XmlElement; from: Element }[] = [];
  const copy = (from: Element, line: number, inRecord: boolean): XmlElement => {
    const isRecord = from.localName === record;
    let attributes = NO_ATTRIBUTES;
    if (from.hasAttributes()) {
      attributes = {};
      for (const attribute of Array.from(from.attributes)) attributes[attribute.localName] = attribute.value;
    }
    const element: XmlElement = { name: from.localName, attributes, text: '', children: [], line: isRecord ? (starts[index++] ?? 0) : line };
    if (isRecord && !inRecord) records.push({ element, from });
    else fill(element, from, inRecord || isRecord);
    return element;
  };
  const fill = (element: XmlElement, from: Element, inRecord: boolean) => {
    for (let kid = from.firstElementChild; kid; kid = kid.nextElementSibling) element.children.push(copy(kid, element.line, inRecord));
    if (element.children.length === 0) element.text = (from.textContent ?? '').trim();
  };
  const root = copy(top, 0, false);
  for (const { element, from } of records) {
    fill(element, from, true);
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return root;
}
