// The text of a statement file: its bytes decoded in the encoding it is in. A byte-order mark
// decides first (UTF-8, UTF-16), then UTF-16 without one (every other byte zero), then what the
// file says of itself (an XML declaration, an OFX header), then valid UTF-8, and last the
// charset detector's best guess among the single-byte encodings banks use, Windows-1252 when it
// has none. Binary and empty files are refused here.

import chardet from 'chardet';

import { StatementError } from './statement';

export interface DecodedText {
  text: string;
  encoding: string;
}

// The encodings a single-byte guess may name, as the web platform's decoder calls them.
const SINGLE_BYTE: Record<string, string> = {
  'ISO-8859-1': 'windows-1252',
  'windows-1252': 'windows-1252',
  'ISO-8859-2': 'iso-8859-2',
  'windows-1250': 'windows-1250',
  'ISO-8859-5': 'iso-8859-5',
  'windows-1251': 'windows-1251',
  'KOI8-R': 'koi8-r',
  'ISO-8859-7': 'iso-8859-7',
  'ISO-8859-9': 'windows-1254',
  'windows-1254': 'windows-1254',
};

function decoder(label: string, fatal: boolean): TextDecoder | null {
  try {
    return new TextDecoder(label, { fatal });
  } catch {
    return null;
  }
}

function lineAt(bytes: Uint8Array, offset: number): number {
  let line = 1;
  for (let i = 0; i < offset && i < bytes.length; i++) if (bytes[i] === 0x0a) line++;
  return line;
}

// Where UTF-8 decoding first fails, found by decoding line by line.
function firstBadUtf8Line(bytes: Uint8Array): number {
  const strict = new TextDecoder('utf-8', { fatal: true });
  let start = 0;
  let line = 1;
  for (let i = 0; i <= bytes.length; i++) {
    if (i === bytes.length || bytes[i] === 0x0a) {
      try {
        strict.decode(bytes.subarray(start, i));
      } catch {
        return line;
      }
      start = i + 1;
      line++;
    }
  }
  return lineAt(bytes, bytes.length);
}

// UTF-16 without a mark: in text made mostly of Latin letters, one byte of each pair is zero.
function utf16Without(bytes: Uint8Array): 'utf-16le' | 'utf-16be' | null {
  const n = Math.min(bytes.length - (bytes.length % 2), 4096);
  if (n < 4) return null;
  let evenZero = 0;
  let oddZero = 0;
  for (let i = 0; i < n; i += 2) {
    if (bytes[i] === 0) evenZero++;
    if (bytes[i + 1] === 0) oddZero++;
  }
  const pairs = n / 2;
  if (oddZero > pairs * 0.6 && evenZero < pairs * 0.1) return 'utf-16le';
  if (evenZero > pairs * 0.6 && oddZero < pairs * 0.1) return 'utf-16be';
  return null;
}

// What the file says of its own encoding in its first bytes: an XML declaration's `encoding`, or
// an OFX 1 header's CHARSET (1252, ISO-8859-1, UTF-8…).
function declared(head: string): string | null {
  const xml = /^\s*<\?xml[^>]*\bencoding\s*=\s*["']([A-Za-z0-9._-]+)["']/.exec(head);
  if (xml) return xml[1]!;
  if (/^\s*OFXHEADER\s*:/.test(head)) {
    const charset = /(?:^|\n)\s*CHARSET\s*:\s*([A-Za-z0-9._-]+)/.exec(head)?.[1];
    const encoding = /(?:^|\n)\s*ENCODING\s*:\s*([A-Za-z0-9._-]+)/.exec(head)?.[1];
    if (encoding?.toUpperCase() === 'UTF-8') return 'utf-8';
    if (!charset || charset.toUpperCase() === 'NONE') return null;
    return /^\d+$/.test(charset) ? `windows-${charset}` : charset;
  }
  return null;
}

function looksBinary(text: string): boolean {
  let control = 0;
  const n = Math.min(text.length, 8192);
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c === 0) return true;
    if (c < 32 && c !== 9 && c !== 10 && c !== 13 && c !== 12) control++;
  }
  return control > n * 0.02;
}

function finish(text: string, encoding: string): DecodedText {
  if (text.trim() === '') throw new StatementError('This file is empty.');
  if (looksBinary(text)) throw new StatementError('This is not a text file: it holds binary data. Choose the statement your bank exported (CSV, OFX, QFX, QIF, camt.053 XML or MT940).');
  return { text, encoding };
}

export function decodeStatement(bytes: Uint8Array): DecodedText {
  if (bytes.length === 0) throw new StatementError('This file is empty.');
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return utf8(bytes.subarray(3), 'UTF-8');
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return finish(new TextDecoder('utf-16le').decode(bytes.subarray(2)), 'UTF-16');
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return finish(new TextDecoder('utf-16be').decode(bytes.subarray(2)), 'UTF-16');
  const wide = utf16Without(bytes);
  if (wide) return finish(new TextDecoder(wide).decode(bytes), 'UTF-16');

  const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, 1024));
  const named = declared(head);
  if (named) {
    const label = named.toLowerCase();
    if (label === 'utf-8' || label === 'utf8') return utf8(bytes, 'UTF-8', true);
    if (label === 'us-ascii' || label === 'ascii') return utf8(bytes, 'US-ASCII', true);
    const single = decoder(label, false);
    if (single && !/^utf-?16/.test(label)) return finish(single.decode(bytes), named);
  }
  try {
    return finish(new TextDecoder('utf-8', { fatal: true }).decode(bytes), 'UTF-8');
  } catch {
    // not UTF-8: a single-byte encoding
  }
  if (bytes.includes(0)) return finish('\u0000', 'binary');
  // A few kilobytes from the first byte beyond ASCII tell the encoding as well as the whole file.
  const first = Math.max(0, bytes.findIndex((byte) => byte >= 0x80) - 512);
  const guess = chardet.analyse(bytes.subarray(first, first + 4096)).find((match) => SINGLE_BYTE[match.name] !== undefined);
  const label = guess && guess.confidence >= 20 ? SINGLE_BYTE[guess.name]! : 'windows-1252';
  return finish(new TextDecoder(label).decode(bytes), label);
}

// UTF-8 (or ASCII, which is a part of it) as the file claims: bytes that are not UTF-8 are an
// error that names their line, never characters silently replaced.
function utf8(bytes: Uint8Array, name: string, claimed = false): DecodedText {
  try {
    return finish(new TextDecoder('utf-8', { fatal: true }).decode(bytes), name);
  } catch {
    const line = firstBadUtf8Line(bytes);
    throw new StatementError(
      claimed ? `the file says it is ${name}, but this line is not; it may have been saved in another encoding.` : 'this line is not UTF-8 text, though the file begins as UTF-8.',
      line,
    );
  }
}
