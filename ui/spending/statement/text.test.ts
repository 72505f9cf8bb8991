// How statement text is decoded, and how its amounts and dates are read.
import { describe, expect, it } from 'vitest';

import { decimalMarkOf, parseAmount } from './amounts';
import { parseDate, readDateColumn } from './dates';
import { decodeStatement } from './decode';
import { bytesOfBase64 } from './flow';
import { squash } from './statement';

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const utf8 = (text: string) => new TextEncoder().encode(text);
function utf16(text: string, order: 'le' | 'be', bom: boolean): Uint8Array {
  const out: number[] = bom ? (order === 'le' ? [0xff, 0xfe] : [0xfe, 0xff]) : [];
  for (const c of text) {
    const code = c.charCodeAt(0);
    out.push(...(order === 'le' ? [code & 0xff, code >> 8] : [code >> 8, code & 0xff]));
  }
  return Uint8Array.from(out);
}

describe('decoding', () => {
  const text = 'Datum;Empfänger;Betrag\n31.12.2024;Bäckerei Müller;-3,50\n';
  it.each([
    ['UTF-8 with a mark', Uint8Array.from([0xef, 0xbb, 0xbf, ...utf8(text)]), 'UTF-8'],
    ['UTF-8 without one', utf8(text), 'UTF-8'],
    ['UTF-16 LE with a mark', utf16(text, 'le', true), 'UTF-16'],
    ['UTF-16 BE with a mark', utf16(text, 'be', true), 'UTF-16'],
    ['UTF-16 LE without one', utf16(text, 'le', false), 'UTF-16'],
    ['Windows-1252', latin1(text), 'windows-1252'],
  ])('%s', (_, bytes, encoding) => {
    expect(decodeStatement(bytes)).toEqual({ text, encoding });
  });

  it('follows what an OFX header or XML declaration says, and refuses bytes that are not what it says', () => {
    expect(decodeStatement(latin1('OFXHEADER:100\nCHARSET:1252\n\n<OFX><NAME>Café</OFX>')).text).toContain('Café');
    expect(() => decodeStatement(latin1('<?xml version="1.0" encoding="UTF-8"?>\n<Document>\n<Nm>Café</Nm>'))).toThrow(
      'Line 3: the file says it is UTF-8, but this line is not',
    );
  });

  it.each([
    ['an empty file', new Uint8Array(0), 'This file is empty.'],
    ['blank lines only', utf8('\n \r\n'), 'This file is empty.'],
    ['a binary file', Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 1, 2, 0, 0]), 'This is not a text file'],
  ])('refuses %s', (_, bytes, message) => {
    expect(() => decodeStatement(bytes)).toThrow(message);
  });
});

it('decodes the Base64 of a chosen file in pieces, whatever its length', async () => {
  for (const length of [0, 1, 2, 3, 256 * 1024 * 3 + 2]) {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7919) % 256);
    const decoded = await bytesOfBase64(Buffer.from(bytes).toString('base64'));
    expect(Buffer.from(decoded).equals(Buffer.from(bytes))).toBe(true);
  }
});

describe('amounts', () => {
  it.each([
    ['1,234.56', '.', 1234.56],
    ['1.234,56', ',', 1234.56],
    ['1 234,56', ',', 1234.56],
    ['1\u00a0234,56', ',', 1234.56],
    ["1'234.56", '.', 1234.56],
    ['-12.00', '.', -12],
    ['12.00-', '.', -12],
    ['(12.00)', '.', -12],
    ['-$7,971.39', '.', -7971.39],
    ['$10,000.00', '.', 10000],
    ['+ 12,5 EUR', ',', 12.5],
    ['9,', ',', 9],
    ['.5', '.', 0.5],
    ['1,234', '.', 1234],
    ['1,234', ',', 1.234],
    ['12.', '.', 12],
    ['0012.50', '.', 12.5],
    ['-0.00', '.', 0],
    ['-', '.', null],
    ['1.2.3', '.', null],
    ['12..5', '.', null],
    ['1,23,4.00', '.', null],
    ['abc', '.', null],
    ['', '.', null],
  ] as const)('%s with %s as the decimal mark is %s', (raw, mark, value) => {
    expect(parseAmount(raw, mark)).toBe(value);
  });

  it('decides the decimal mark from the whole column', () => {
    expect(decimalMarkOf(['1,234', '5,50'])).toBe(',');
    expect(decimalMarkOf(['1,234', '5.50'])).toBe('.');
    expect(decimalMarkOf(['1.234', '2.000'], ',')).toBe(',');
    expect(decimalMarkOf(['1.234.567', '8'])).toBe(',');
  });
});

it.each([
  ['Blue Bottle 12', 'Blue Bottle 12'],
  ['  Blue\t\tBottle \n', 'Blue Bottle'],
  ['Blue  Bottle', 'Blue Bottle'],
  ['Blue\u00a0Bottle\u3000', 'Blue Bottle'],
  [' Blue', 'Blue'],
  ['Blue ', 'Blue'],
  ['', ''],
])('squashes the white space of %j', (raw, squashed) => {
  expect(squash(raw)).toBe(squashed);
});

describe('dates', () => {
  it.each([
    ['2024-12-31', 'dmy', '2024-12-31'],
    ['2022-01-02 12:16:54', 'dmy', '2022-01-02'],
    ['2017-04-01+02:00', 'dmy', '2017-04-01'],
    ['31.12.2024', 'dmy', '2024-12-31'],
    ['12/31/2024', 'mdy', '2024-12-31'],
    ['31/12/2024', 'dmy', '2024-12-31'],
    ['01/02/2024', 'dmy', '2024-02-01'],
    ['01/02/2024', 'mdy', '2024-01-02'],
    ['31 Dec 2024', 'dmy', '2024-12-31'],
    ['31-Dec-24', 'dmy', '2024-12-31'],
    ['Dec 31, 2024', 'dmy', '2024-12-31'],
    ["12/31'24", 'mdy', '2024-12-31'],
    ['31.12.24', 'dmy', '2024-12-31'],
    ['03/25/099', 'mdy', '1999-03-25'],
    ['20241231', 'dmy', '2024-12-31'],
    ['31.02.2024', 'dmy', null],
    ['2024-02-30', 'dmy', null],
    ['2000-02-29', 'dmy', '2000-02-29'],
    ['1900-02-29', 'dmy', null],
    [' 2024-12-31 ', 'dmy', '2024-12-31'],
    ['Saldo', 'dmy', null],
  ] as const)('%s (%s) is %s', (raw, order, iso) => {
    expect(parseDate(raw, order)).toBe(iso);
  });

  it('decides the order of day and month from the whole column, and says when it cannot', () => {
    expect(readDateColumn(['01/02/2024', '13/02/2024'])).toMatchObject({ order: 'dmy', ambiguous: true, bad: null });
    expect(readDateColumn(['01/02/2024', '02/13/2024'])).toMatchObject({ order: 'mdy', ambiguous: true });
    expect(readDateColumn(['01/02/2024', '03/04/2024'])).toMatchObject({ order: null, ambiguous: true });
    expect(readDateColumn(['01.02.2024', '03.04.2024'])).toMatchObject({ order: 'dmy' });
    expect(readDateColumn(['2024-01-02'])).toMatchObject({ order: null, ambiguous: false });
    expect(readDateColumn(['13/01/2024', '01/13/2024'])).toMatchObject({ order: 'dmy' });
  });
});
