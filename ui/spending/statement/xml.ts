// XML statements (camt.053, OFX 2) read safely and fast: a document type declaration is refused
// before anything is read, so no entity is ever expanded and nothing outside the file is fetched
// (without one, only the five predefined entities and character references exist). The rest is
// read by the small reader below, which checks what makes XML well-formed (tags that match, one
// document element, quoted attributes, known references) and builds plain elements as it goes,
// in slices. The engine's own XML parser builds a whole tree of nodes in one task (300-400 ms for
// a statement of 10,000 entries, the window held meanwhile), and walking those nodes costs as
// much again. Errors name the line of the file.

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

function childNamed(element: XmlElement | null, name: string | undefined): XmlElement | null {
  if (!element || name === undefined) return element;
  const kids = element.children;
  for (let i = 0; i < kids.length; i++) if (kids[i]!.name === name) return kids[i]!;
  return null;
}

// The element at a path of up to three names below `element`. (Named arguments and a plain loop:
// a reader calls this a dozen times for each of thousands of records, most of them before the
// engine has compiled it.)
export function child(element: XmlElement | null | undefined, first: string, second?: string, third?: string): XmlElement | null {
  return childNamed(childNamed(childNamed(element ?? null, first), second), third);
}

export function textOf(element: XmlElement | null | undefined, first: string, second?: string, third?: string): string | null {
  const found = child(element, first, second, third);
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

class Malformed extends Error {
  constructor(
    readonly reason: string,
    readonly offset: number,
  ) {
    super(reason);
  }
}

const PREDEFINED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
const REFERENCE = /&(?:#x([0-9A-Fa-f]+)|#([0-9]+)|([A-Za-z_:][\w.:-]*))?(;?)/g;

// Text with its references replaced; `at` is where the text starts in the file (for errors).
function decodeReferences(raw: string, at: number): string {
  if (!raw.includes('&')) return raw;
  return raw.replace(REFERENCE, (whole, hex: string | undefined, decimal: string | undefined, name: string | undefined, semicolon: string, offset: number) => {
    if (!semicolon || (!hex && !decimal && !name)) throw new Malformed("an '&' that starts no reference (write &amp; for the character itself)", at + offset);
    if (name !== undefined) {
      const known = PREDEFINED[name];
      if (known === undefined) throw new Malformed(`the entity '${name}' is not defined`, at + offset);
      return known;
    }
    const code = hex !== undefined ? parseInt(hex, 16) : Number(decimal);
    const allowed = code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
    if (!allowed) throw new Malformed(`the character reference ${whole} names no allowed character`, at + offset);
    return String.fromCodePoint(code);
  });
}

// The reader looks at characters by their codes and finds the ends of things with indexOf: the
// engine's regular expressions cost several times as much per tag.
const GT = 0x3e;
const SLASH = 0x2f;
const EQUALS = 0x3d;
const QUOTE = 0x22;
const APOSTROPHE = 0x27;

const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x09 || c === 0x0d;
// Letters, '_' and ':' start a name (and everything past ASCII, as XML allows most of it); digits,
// '.' and '-' may follow.
const startsName = (c: number) => (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || c === 0x5f || c === 0x3a || c >= 0xc0;
const inName = (c: number) => startsName(c) || (c >= 0x30 && c <= 0x39) || c === 0x2e || c === 0x2d || c === 0xb7;

// The end of the name that starts at `at` (where it would start if there were one).
function nameEnd(text: string, at: number): number {
  if (at >= text.length || !startsName(text.charCodeAt(at))) return at;
  let i = at + 1;
  while (i < text.length && inName(text.charCodeAt(i))) i++;
  return i;
}

function skipSpace(text: string, at: number): number {
  while (at < text.length && isSpace(text.charCodeAt(at))) at++;
  return at;
}

const localName = (qualified: string) => {
  const colon = qualified.indexOf(':');
  return colon < 0 ? qualified : qualified.slice(colon + 1);
};

const TAGS_PER_STEP = 256;

const NO_ATTRIBUTES: Record<string, string> = Object.freeze({}) as Record<string, string>;
const NO_CHILDREN: XmlElement[] = Object.freeze([]) as unknown as XmlElement[];

const notWellFormed = (text: string, tagAt: number) =>
  new Malformed(`a start tag is not well-formed (${JSON.stringify(text.slice(tagAt, tagAt + 40).split('\n')[0])})`, tagAt);

// A start tag's attributes from `at` (just past its name) to its '>': [attributes, where the tag
// ends, whether it closes itself].
function readAttributes(text: string, tagAt: number, at: number): [Record<string, string>, number, boolean] {
  let attributes = NO_ATTRIBUTES;
  for (;;) {
    const afterSpace = skipSpace(text, at);
    const c = text.charCodeAt(afterSpace);
    if (c === GT) return [attributes, afterSpace + 1, false];
    if (c === SLASH && text.charCodeAt(afterSpace + 1) === GT) return [attributes, afterSpace + 2, true];
    // An attribute must be set apart from what comes before it.
    if (afterSpace === at) throw notWellFormed(text, tagAt);
    const end = nameEnd(text, afterSpace);
    if (end === afterSpace) throw notWellFormed(text, tagAt);
    const name = text.slice(afterSpace, end);
    let i = skipSpace(text, end);
    if (text.charCodeAt(i) !== EQUALS) throw notWellFormed(text, tagAt);
    i = skipSpace(text, i + 1);
    const quote = text.charCodeAt(i);
    if (quote !== QUOTE && quote !== APOSTROPHE) throw notWellFormed(text, tagAt);
    const close = text.indexOf(quote === QUOTE ? '"' : "'", i + 1);
    if (close < 0) throw notWellFormed(text, tagAt);
    const raw = text.slice(i + 1, close);
    if (raw.includes('<')) throw notWellFormed(text, tagAt);
    if (attributes === NO_ATTRIBUTES) attributes = {};
    const local = localName(name);
    if (Object.hasOwn(attributes, local)) throw new Malformed(`the attribute ${name} is given twice`, tagAt);
    attributes[local] = decodeReferences(raw, i + 1);
    at = close + 1;
  }
}

// Why the markup at `at` is not something the reader knows.
function badMarkup(text: string, at: number): Malformed {
  if (text.startsWith('<!--', at)) return new Malformed('a comment is never closed (-->)', at);
  if (text.startsWith('<![CDATA[', at)) return new Malformed('a CDATA section is never closed (]]>)', at);
  if (text.startsWith('<?', at)) return new Malformed('a processing instruction is never closed (?>)', at);
  if (text.startsWith('</', at)) return new Malformed('an end tag is not closed properly', at);
  if (text.startsWith('<!', at)) return new Malformed('markup declarations are not allowed here', at);
  return notWellFormed(text, at);
}

// A record handed over as soon as it ends, with the open elements around it (the document element
// first), instead of being kept in the tree.
export type OnRecord = (record: XmlElement, ancestors: readonly XmlElement[]) => void;

// Parses `text` into plain elements. Every element named `record` (a local name) is told the line
// it starts on, which the elements inside it share (the others have 0); more than `maxRecords` of
// them is refused as soon as the one too many starts. With `onRecord`, each record (not one inside
// another) goes there and not into the tree: a reader that takes records one by one keeps the
// whole tree from ever being built, which spares most of the memory and its collection.
export async function parseXmlStatement(
  text: string,
  record: string,
  slicer: Slicer = createSlicer(),
  maxRecords = Infinity,
  tooMany?: () => Error,
  onRecord?: OnRecord,
): Promise<XmlElement> {
  refuseDoctype(text);
  try {
    return await parse(text, record, slicer, maxRecords, tooMany, onRecord);
  } catch (error) {
    if (!(error instanceof Malformed)) throw error;
    throw new StatementError(`the XML is malformed: ${error.reason}.`, lineOf(text, error.offset));
  }
}

async function parse(text: string, record: string, slicer: Slicer, maxRecords: number, tooMany?: () => Error, onRecord?: OnRecord): Promise<XmlElement> {
  // The open elements, with their qualified names and where they start, and the text of each so
  // far (kept only while it has no child element: the text of the others is never read).
  const open: XmlElement[] = [];
  const openNames: string[] = [];
  const openAt: number[] = [];
  const texts: string[] = [];
  let root: XmlElement | null = null;
  let records = 0;
  // The depth of the record being read for `onRecord`, or -1.
  let handedAt = -1;
  // Lines are counted as far as the last record's start only.
  let line = 1;
  let counted = 0;

  // Text inside an element without children is kept; the rest (the line breaks and indents
  // between elements, mostly) is only checked, without being copied out of the file.
  const addText = (piece: string, at: number) => {
    const depth = open.length;
    if (depth === 0) {
      const first = piece.search(/\S/);
      if (first >= 0) throw new Malformed(root ? 'there is text after the document ends' : 'the document starts with text, not an element', at + first);
      return;
    }
    if (open[depth - 1]!.children === NO_CHILDREN) texts[depth - 1] += piece;
  };
  const passText = (from: number, to: number) => {
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (c === 0x26 /* & */ || c === 0x5d /* ] */ || (open.length === 0 && !isSpace(c))) return checkedText(from, to);
    }
  };
  const checkedText = (from: number, to: number) => {
    const raw = text.slice(from, to);
    const badEnd = raw.indexOf(']]>');
    if (badEnd >= 0) throw new Malformed("']]>' is not allowed in text", from + badEnd);
    addText(decodeReferences(raw, from), from);
  };

  // The reading goes on a few hundred tags at a time, between which the slicer may yield.
  let at = 0;
  const readSome = () => {
    for (let tags = 0; tags < TAGS_PER_STEP && at < text.length; tags++) {
      const lt = text.indexOf('<', at);
      const textEnd = lt < 0 ? text.length : lt;
      if (textEnd > at) {
        const depth = open.length;
        if (depth > 0 && open[depth - 1]!.children === NO_CHILDREN) checkedText(at, textEnd);
        else passText(at, textEnd);
      }
      if (lt < 0) {
        at = text.length;
        break;
      }
      at = lt;
      const next = text.charCodeAt(at + 1);
      if (next === SLASH) {
        const end = nameEnd(text, at + 2);
        const gt = skipSpace(text, end);
        if (end === at + 2 || text.charCodeAt(gt) !== GT) throw badMarkup(text, at);
        const depth = open.length;
        // (Compared in place: most end tags match, and copying out each name costs.)
        const expected = depth === 0 ? '' : openNames[depth - 1]!;
        if (end - at - 2 !== expected.length || !text.startsWith(expected, at + 2)) {
          const name = text.slice(at + 2, end);
          if (depth === 0) throw new Malformed(`the end tag ${name} closes no element`, at);
          throw new Malformed(`Opening and ending tag mismatch: ${expected} line ${lineOf(text, openAt[depth - 1]!)} and ${name}`, at);
        }
        const element = open.pop()!;
        openNames.pop();
        openAt.pop();
        const own = texts.pop()!;
        if (element.children === NO_CHILDREN) element.text = own.trim();
        if (open.length === handedAt) {
          handedAt = -1;
          onRecord!(element, open);
        }
        at = gt + 1;
      } else if (next === 0x21 /* ! */) {
        if (text.startsWith('<!--', at)) {
          const close = text.indexOf('-->', at + 4);
          if (close < 0) throw badMarkup(text, at);
          at = close + 3;
        } else if (text.startsWith('<![CDATA[', at)) {
          const close = text.indexOf(']]>', at + 9);
          if (close < 0) throw badMarkup(text, at);
          if (open.length === 0) throw new Malformed('a CDATA section lies outside the document element', at);
          addText(text.slice(at + 9, close), at);
          at = close + 3;
        } else throw badMarkup(text, at);
      } else if (next === 0x3f /* ? */) {
        // The XML declaration and processing instructions (OFX 2's `<?OFX …?>` header) carry
        // nothing read here: the text is decoded already, whatever encoding the declaration names.
        const close = text.indexOf('?>', at + 2);
        if (close < 0) throw badMarkup(text, at);
        at = close + 2;
      } else {
        const end = nameEnd(text, at + 1);
        if (end === at + 1) throw badMarkup(text, at);
        const qualified = text.slice(at + 1, end);
        let attributes = NO_ATTRIBUTES;
        let selfClosing = false;
        let after: number;
        if (text.charCodeAt(end) === GT) after = end + 1;
        else [attributes, after, selfClosing] = readAttributes(text, at, end);
        const depth = open.length;
        if (depth === 0 && root) throw new Malformed(`a second document element (${qualified}) follows the first`, at);
        const name = localName(qualified);
        let elementLine = depth === 0 ? 0 : open[depth - 1]!.line;
        if (name === record) {
          if (++records > maxRecords) throw tooMany ? tooMany() : new StatementError('too many records');
          for (let i = text.indexOf('\n', counted); i >= 0 && i < at; i = text.indexOf('\n', i + 1)) line++;
          counted = at;
          elementLine = line;
        }
        const element: XmlElement = { name, attributes, text: '', children: NO_CHILDREN, line: elementLine };
        const handed = onRecord !== undefined && name === record && handedAt < 0 && depth > 0;
        if (depth === 0) root = element;
        else if (handed) {
          if (selfClosing) onRecord(element, open);
          else handedAt = depth;
        } else {
          const parent = open[depth - 1]!;
          if (parent.children === NO_CHILDREN) parent.children = [];
          parent.children.push(element);
        }
        if (!selfClosing) {
          open.push(element);
          openNames.push(qualified);
          openAt.push(at);
          texts.push('');
        }
        at = after;
      }
    }
  };
  while (at < text.length) {
    readSome();
    const wait = slicer.pause();
    if (wait) await wait;
  }
  if (open.length > 0) {
    const depth = open.length;
    throw new Malformed(`Premature end of data in tag ${openNames[depth - 1]} line ${lineOf(text, openAt[depth - 1]!)}`, text.length);
  }
  if (!root) throw new StatementError('the file holds no XML element.');
  return root;
}
