// XML statements (camt.053, OFX 2) read safely: a document type declaration is refused before
// anything is parsed, so no entity is ever expanded and nothing outside the file is fetched; the
// parser itself knows only the five predefined entities. Long files are parsed record by record
// (each entry on its own, between slices), the rest of the document once, with the records'
// places kept, so that errors still name the line of the file.

import { parseXml, XmlElement, type XmlNode } from '@rgrove/parse-xml';

import { createSlicer, type Slicer } from './slices';
import { StatementError } from './statement';

export { XmlElement };

export function localName(name: string): string {
  const colon = name.indexOf(':');
  return colon < 0 ? name : name.slice(colon + 1);
}

export function children(element: XmlElement | null | undefined, name?: string): XmlElement[] {
  if (!element) return [];
  return element.children.filter((node): node is XmlElement => node instanceof XmlElement && (name === undefined || localName(node.name) === name));
}

export function child(element: XmlElement | null | undefined, ...path: string[]): XmlElement | null {
  let at: XmlElement | null = element ?? null;
  for (const name of path) {
    at = children(at, name)[0] ?? null;
    if (!at) return null;
  }
  return at;
}

export function textOf(element: XmlElement | null | undefined, ...path: string[]): string | null {
  const found = child(element, ...path);
  if (!found) return null;
  const text = found.text.trim();
  return text === '' ? null : text;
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

function parse(text: string, firstLine: number): XmlElement {
  try {
    const doc = parseXml(text);
    const root = doc.children.find((node: XmlNode): node is XmlElement => node instanceof XmlElement);
    if (!root) throw new StatementError('the file holds no XML element.', firstLine);
    return root;
  } catch (error) {
    if (error instanceof StatementError) throw error;
    const found = error as { line?: number; message?: string };
    const reason = (found.message ?? String(error)).split('\n')[0]!.replace(/\s*\(line \d+, column \d+\)\s*$/, '');
    throw new StatementError(`the XML is malformed: ${reason}.`, firstLine + (found.line ?? 1) - 1);
  }
}

export interface SlicedXml {
  root: XmlElement;
  // The records, in file order, each parsed on its own with the line it starts on.
  records: { element: XmlElement; line: number }[];
  // Whether an element of the skeleton is the place of record `index` (records are replaced by
  // `<NAME pellory-record="index"/>` in the skeleton).
  recordAt(element: XmlElement): number | null;
}

const RECORD_MARK = 'pellory-record';

// Parses `text`, taking every element named `record` (any prefix) out to be parsed on its own.
export async function parseSliced(text: string, record: string, slicer: Slicer = createSlicer(), maxRecords = Infinity, tooMany?: () => Error): Promise<SlicedXml> {
  refuseDoctype(text);
  const start = new RegExp(`<((?:[A-Za-z_][\\w.-]*:)?${record})(?=[\\s/>])`, 'g');
  const records: { element: XmlElement; line: number }[] = [];
  let skeleton = '';
  let from = 0;
  let line = 1;
  let scanned = 0;
  for (let m = start.exec(text); m; m = start.exec(text)) {
    const tag = m[1]!;
    const open = m.index;
    const selfClosing = /^[^>]*\/>/.exec(text.slice(open, text.indexOf('>', open) + 1));
    const close = `</${tag}>`;
    const endAt = selfClosing ? text.indexOf('>', open) + 1 : text.indexOf(close, open);
    if (endAt < 0) throw new StatementError(`the <${tag}> element that starts here is never closed.`, lineOf(text, open));
    const end = selfClosing ? endAt : endAt + close.length;
    line += countLines(text, scanned, open);
    scanned = open;
    const piece = text.slice(open, end);
    records.push({ element: parse(piece, line), line });
    if (records.length > maxRecords) throw tooMany ? tooMany() : new StatementError('too many records');
    const breaks = piece.split('\n').length - 1;
    skeleton += text.slice(from, open) + `<${tag} ${RECORD_MARK}="${records.length - 1}"/>` + '\n'.repeat(breaks);
    from = end;
    start.lastIndex = end;
    const wait = slicer.pause();
    if (wait) await wait;
  }
  skeleton += text.slice(from);
  const root = parse(skeleton, 1);
  return {
    root,
    records,
    recordAt(element) {
      const mark = element.attributes[RECORD_MARK];
      return mark === undefined ? null : Number(mark);
    },
  };
}

function countLines(text: string, from: number, to: number): number {
  let n = 0;
  for (let i = text.indexOf('\n', from); i >= 0 && i < to; i = text.indexOf('\n', i + 1)) n++;
  return n;
}
