// Amounts as banks write them: `1,234.56`, `1.234,56`, `1 234,56`, `1'234.56`, `-12.00`,
// `12.00-`, `(12.00)`, `-$7,971.39`, `+ 12,5 EUR`, `9,`. Which mark is the decimal one is decided
// for a whole column (or file) at once, from every value in it: `1,234` alone could be either.

export type DecimalMark = '.' | ',';

// A currency named before or after the digits (after a leading sign too): a code or a sign.
const SIGNS = '$€£¥₹₽₩₺₴₦₫฿₱₪¢';
const CURRENCY_BEFORE = new RegExp(`^([+\\-−]?)\\s*(?:[A-Z]{3}|[${SIGNS}])\\s*`);
const CURRENCY_AFTER = new RegExp(`\\s*(?:[A-Z]{3}|[${SIGNS}])$`);
const GROUPING_SPACES = /[\s\u00a0\u202f']/g;

interface Shape {
  negative: boolean;
  body: string;
}

// The sign and the digits with their marks, or null when the text is no amount.
function shape(raw: string): Shape | null {
  let text = raw.trim();
  if (text === '') return null;
  let negative = false;
  if (/^\(.*\)$/.test(text)) {
    negative = true;
    text = text.slice(1, -1);
  }
  text = text.replace(CURRENCY_BEFORE, '$1').replace(CURRENCY_AFTER, '').replace(GROUPING_SPACES, '');
  if (text.startsWith('-') || text.startsWith('−')) {
    negative = !negative;
    text = text.slice(1);
  } else if (text.startsWith('+')) {
    text = text.slice(1);
  }
  if (text.endsWith('-') || text.endsWith('−')) {
    negative = !negative;
    text = text.slice(0, -1);
  } else if (text.endsWith('+')) {
    text = text.slice(0, -1);
  }
  if (!/^(\d[\d.,]*|[.,]\d+)$/.test(text)) return null;
  return { negative, body: text };
}

// Most values in files with a '.' mark are plain: digits, maybe a '-' before them, and maybe a '.'
// between digits. Their value without the general rules (which give the same); undefined for any
// other text.
function plainAmount(raw: string): number | null | undefined {
  const start = raw.charCodeAt(0) === 0x2d ? 1 : 0;
  let dot = -1;
  for (let i = start; i < raw.length; i++) {
    const c = raw.charCodeAt(i);
    if (c === 0x2e && dot < 0) dot = i;
    else if (c < 0x30 || c > 0x39) return undefined;
  }
  if (raw.length === start || dot === start || dot === raw.length - 1) return undefined;
  const value = Number(start ? raw.slice(1) : raw);
  if (!Number.isFinite(value)) return null;
  const rounded = Math.round(value * 1e6) / 1e6;
  return start && rounded !== 0 ? -rounded : rounded;
}

// What a value says of its decimal mark: '.' or ',' when only that reading makes sense, null
// when it cannot tell (no mark, or one mark followed by exactly three digits).
function markOf(body: string): DecimalMark | null {
  const lastDot = body.lastIndexOf('.');
  const lastComma = body.lastIndexOf(',');
  if (lastDot >= 0 && lastComma >= 0) return lastDot > lastComma ? '.' : ',';
  const mark = lastDot >= 0 ? '.' : lastComma >= 0 ? ',' : null;
  if (mark === null) return null;
  const count = body.split(mark).length - 1;
  if (count > 1) return mark === '.' ? ',' : '.';
  const after = body.length - body.lastIndexOf(mark) - 1;
  return after === 3 ? null : mark;
}

// The decimal mark of a column: the one most of its values show (the first 2,000 that tell are
// plenty), or `fallback` when none tells.
export function decimalMarkOf(values: Iterable<string>, fallback: DecimalMark = '.'): DecimalMark {
  let dot = 0;
  let comma = 0;
  for (const value of values) {
    if (dot + comma >= 2000) break;
    const found = shape(value);
    if (!found) continue;
    const mark = markOf(found.body);
    if (mark === '.') dot++;
    else if (mark === ',') comma++;
  }
  if (dot === comma) return fallback;
  return dot > comma ? '.' : ',';
}

// The signed value, or null when `raw` is no amount in that mark. Values are rounded to
// millionths so that `0.1 + 0.2` sorts of sums never show.
export function parseAmount(raw: string, mark: DecimalMark = '.'): number | null {
  if (mark === '.') {
    const plain = plainAmount(raw);
    if (plain !== undefined) return plain;
  }
  const found = shape(raw);
  if (!found) return null;
  const grouping = mark === '.' ? ',' : '.';
  const parts = found.body.split(mark);
  if (parts.length > 2) return null;
  const whole = parts[0]!;
  const fraction = parts[1] ?? '';
  if (fraction.includes(grouping)) return null;
  // Grouping marks sit between groups of three digits.
  if (whole.includes(grouping) && !new RegExp(`^\\d{1,3}(\\${grouping}\\d{3})+$`).test(whole)) return null;
  const digits = whole.split(grouping).join('') + (fraction ? `.${fraction}` : '');
  if (digits === '' || digits === '.') return null;
  const value = Number(digits.startsWith('.') ? `0${digits}` : digits);
  if (!Number.isFinite(value)) return null;
  const rounded = Math.round(value * 1e6) / 1e6;
  return found.negative && rounded !== 0 ? -rounded : rounded;
}
