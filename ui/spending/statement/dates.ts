// Calendar days as statements write them. A column (or file) of dates is read with one form for
// all of its values; the order of day and month in `01/02/2024` is decided from the values that
// show it (a 13 or more), and left open when none does.

export type DayOrder = 'dmy' | 'mdy';

const MONTHS: Record<string, number> = {
  jan: 1, feb: 2, mar: 3, apr: 4, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, sept: 9, oct: 10, nov: 11, dec: 12,
  // German, French, Dutch and Spanish short names that differ.
  mär: 3, mrz: 3, mai: 5, okt: 10, dez: 12, janv: 1, févr: 2, fév: 2, mars: 3, avr: 4, juin: 6, juil: 7,
  août: 8, aou: 8, déc: 12, mei: 5, ene: 1, abr: 4, ago: 8, dic: 12,
};

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

// A two-digit year is of this century up to 69, else of the last; QIF's three-digit years
// (`099`) count from 1900.
export function fullYear(text: string): number {
  const n = Number(text);
  if (text.length >= 4) return n;
  if (text.length === 3) return 1900 + n;
  return n < 70 ? 2000 + n : 1900 + n;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function daysIn(year: number, month: number): number {
  if (!Number.isInteger(month)) return new Date(Date.UTC(year, month, 0)).getUTCDate();
  return month === 2 && ((year % 4 === 0 && year % 100 !== 0) || year % 400 === 0) ? 29 : MONTH_DAYS[month - 1]!;
}

export function isoDay(year: number, month: number, day: number): string | null {
  if (!Number.isInteger(year) || year < 1900 || year > 2199 || month < 1 || month > 12 || day < 1) return null;
  const last = daysIn(year, month);
  if (day > last) return null;
  return `${year}-${pad(month)}-${pad(day)}`;
}

type Parts = { kind: 'iso'; iso: string | null } | { kind: 'pair'; a: number; b: number; year: number; sep: string };

const isDigit = (text: string, at: number) => {
  const c = text.charCodeAt(at);
  return c >= 0x30 && c <= 0x39;
};

const ISO_DIGITS = [0, 1, 2, 3, 5, 6, 8, 9];

// `2024-12-31` as it stands, the form of most XML statements.
function isPlainIso(text: string): boolean {
  if (text.length !== 10 || text.charCodeAt(4) !== 0x2d || text.charCodeAt(7) !== 0x2d) return false;
  for (let i = 0; i < ISO_DIGITS.length; i++) if (!isDigit(text, ISO_DIGITS[i]!)) return false;
  return true;
}

// The pieces of one date text, with the time after it (if any) dropped.
function parts(raw: string): Parts | null {
  if (isPlainIso(raw)) return { kind: 'iso', iso: isoDay(Number(raw.slice(0, 4)), Number(raw.slice(5, 7)), Number(raw.slice(8, 10))) };
  const text = raw.trim();
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:$|[T\s+Z]|[+-]\d\d:?\d\d)/.exec(text);
  if (m) return { kind: 'iso', iso: isoDay(Number(m[1]), Number(m[2]), Number(m[3])) };
  m = /^(\d{4})(\d{2})(\d{2})(?:$|\d|[\s.[])/.exec(text);
  if (m) return { kind: 'iso', iso: isoDay(Number(m[1]), Number(m[2]), Number(m[3])) };
  m = /^(\d{4})[/.](\d{1,2})[/.](\d{1,2})(?:$|\s)/.exec(text);
  if (m) return { kind: 'iso', iso: isoDay(Number(m[1]), Number(m[2]), Number(m[3])) };
  m = /^(\d{1,2})\s*([/.\-])\s*(\d{1,2})\s*(?:[/.\-']|'\s*)\s*(\d{2,4})(?=$|[\sT,])/.exec(text);
  if (m) return { kind: 'pair', a: Number(m[1]), b: Number(m[3]), year: fullYear(m[4]!), sep: m[2]! };
  // 31 Dec 2024, 31-Dec-24, 31. Dezember 2024
  m = /^(\d{1,2})\.?[\s\-/]*([A-Za-zÀ-ÿ]{3,})\.?[\s\-/,]*(\d{2,4})(?=$|\s)/.exec(text);
  if (m) {
    const month = MONTHS[m[2]!.toLowerCase()] ?? MONTHS[m[2]!.toLowerCase().slice(0, 3)];
    return { kind: 'iso', iso: month ? isoDay(fullYear(m[3]!), month, Number(m[1])) : null };
  }
  // Dec 31, 2024
  m = /^([A-Za-zÀ-ÿ]{3,})\.?\s+(\d{1,2}),?\s+(\d{2,4})(?=$|\s)/.exec(text);
  if (m) {
    const month = MONTHS[m[1]!.toLowerCase()] ?? MONTHS[m[1]!.toLowerCase().slice(0, 3)];
    return { kind: 'iso', iso: month ? isoDay(fullYear(m[3]!), month, Number(m[2])) : null };
  }
  return null;
}

export interface DateReading {
  // 'dmy' or 'mdy' when the values decide it; null when they cannot (or need not).
  order: DayOrder | null;
  // Whether the values need an order at all (some are `01/02/2024`-like).
  ambiguous: boolean;
  // The first value that is no date in any order, if one is.
  bad: string | null;
}

// What a column's values say of their order. It stops at the first value that decides it: a value
// that says the opposite later is then a date that cannot be read, reported with its line.
export function readDateColumn(values: Iterable<string>): DateReading {
  let dayFirst = false;
  let monthFirst = false;
  let pairs = 0;
  let dots = 0;
  let bad: string | null = null;
  for (const value of values) {
    if (value.trim() === '') continue;
    const found = parts(value);
    if (!found || (found.kind === 'iso' && found.iso === null)) {
      bad ??= value;
      continue;
    }
    if (found.kind !== 'pair') continue;
    pairs++;
    if (found.sep === '.') dots++;
    if (found.a > 12) dayFirst = true;
    if (found.b > 12) monthFirst = true;
    if (dayFirst !== monthFirst) break;
  }
  if (dayFirst && monthFirst) return { order: null, ambiguous: true, bad: bad ?? 'mixed day and month order' };
  if (dayFirst) return { order: 'dmy', ambiguous: true, bad };
  if (monthFirst) return { order: 'mdy', ambiguous: true, bad };
  // Dotted dates put the day first wherever they are written.
  if (pairs > 0 && dots === pairs) return { order: 'dmy', ambiguous: true, bad };
  return { order: null, ambiguous: pairs > 0, bad };
}

// The day `raw` names, read with `order` where it has two small numbers; null when no date.
export function parseDate(raw: string, order: DayOrder = 'dmy'): string | null {
  const found = parts(raw);
  if (!found) return null;
  if (found.kind === 'iso') return found.iso;
  return order === 'dmy' ? isoDay(found.year, found.b, found.a) : isoDay(found.year, found.a, found.b);
}

// Whether `raw` reads as a date in some order (to find a file's date column and its first row).
export function looksLikeDate(raw: string): boolean {
  const found = parts(raw);
  if (!found) return false;
  if (found.kind === 'iso') return found.iso !== null;
  return isoDay(found.year, found.b, found.a) !== null || isoDay(found.year, found.a, found.b) !== null;
}
