// What a statement's rows become next to the user's own history: each row's group and icon (the
// ones most recently given to the same merchant, else a sensible default), and which rows are
// already in Pellory (by the bank's id, or probably, by day, amount and merchant).

import type { StoredRecord } from '../../data/document';
import { groupCode, type GroupCode } from '../categories';
import { createSlicer, type Slicer } from './slices';

// A merchant as compared: without case, digits, card numbers, punctuation and the place a card
// terminal appends ("STARBUCKS #1234 SEATTLE WA" and "Starbucks 88 Seattle WA" are one merchant).
export function merchantKey(name: string): string {
  // Card numbers and the like (only a name with a digit, an x or a * can hold one).
  const text = /[\dx*]/i.test(name)
    ? name
        .replace(/\b(?:x{2,}|\*{2,}|#)\s*\d+/gi, ' ')
        .replace(/[x*]{4,}\d*/gi, ' ')
        .replace(/\b(?:card|karte|carte|kaart|n\.?\s*carta)\s*(?:no\.?|nr\.?|number)?\s*[x*\d][x*\d\s-]{3,}/gi, ' ')
    : name;
  const words = asciiWords(text) ?? text.replace(/[^\p{L}\s&]/gu, ' ').trim().split(/\s+/);
  // A place suffix: the town and a two-letter state or country code after it.
  const last = words.length >= 3 ? words[words.length - 1]! : '';
  return (/^[A-Z]{2}$/.test(last) ? words.slice(0, -2) : words).join(' ').toLowerCase();
}

// The words of a name of ASCII characters only (null for any other): the runs of letters and '&'.
// (A plain loop: a statement names thousands of merchants once each.)
function asciiWords(text: string): string[] | null {
  const words: string[] = [];
  let start = -1;
  for (let i = 0; i <= text.length; i++) {
    const c = i < text.length ? text.charCodeAt(i) : 0x20;
    if (c > 0x7f) return null;
    if ((c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || c === 0x26) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      words.push(text.slice(start, i));
      start = -1;
    }
  }
  return words;
}

// A merchant's key, worked out once per distinct name: a history or a statement names the same
// merchants again and again.
export function merchantKeys(): (name: string) => string {
  const keys = new Map<string, string>();
  return (name) => {
    let key = keys.get(name);
    if (key === undefined) keys.set(name, (key = merchantKey(name)));
    return key;
  };
}

export interface Category {
  group: GroupCode;
  icon: string;
}

// Defaults for money out, by words in the merchant's name; the first match wins.
const DEFAULTS: [RegExp, GroupCode, string][] = [
  [/bitcoin|\bbtc\b|coinbase|kraken|bitstamp|strike|swan bitcoin|river financial/i, 'b', 'bitcoin'],
  [/\b(atm|cash|withdrawal|geldautomat|bargeld|retrait|teller)\b/i, 'd', 'cash'],
  [/\b(fee|fees|charge|gebühr|gebuehr|entgelt|frais|agios|interest|zinsen|srvchg)\b/i, 'n', 'fees'],
  [/\b(rent|miete|loyer|mortgage|hypothek)\b/i, 'n', 'home'],
  [/grocer|supermarket|supermarkt|aldi|lidl|rewe|edeka|tesco|sainsbury|walmart|carrefour|intermarch|albert heijn|kroger|safeway|whole foods/i, 'n', 'grocery'],
  [/insurance|versicherung|assurance|verzekering/i, 'n', 'insurance'],
  [/electric|energy|strom|stadtwerke|\bgas\b|water|utility|utilities|e\.?d\.?f\b/i, 'n', 'bills'],
  [/phone|mobile|telekom|vodafone|verizon|t-mobile|\bkpn\b|internet|broadband/i, 'n', 'phone'],
  [/\b(fuel|petrol|gasoline|tankstelle|shell|esso|aral|chevron|exxon|socar|bp)\b/i, 'n', 'fuel'],
  [/\b(tax|taxes|steuer|finanzamt|impôt|irs|hmrc)\b/i, 'n', 'taxes'],
  [/pharmac|apotheke|drugstore|\bcvs\b|walgreens/i, 'n', 'pharmacy'],
  [/\b(uber|lyft|taxi|transit|bahn|train|metro|subway|ns reizen|tfl)\b/i, 'n', 'transport'],
  [/starbucks|coffee|café|cafe\b|costa/i, 'f', 'coffee'],
  [/restaurant|dining|bistro|pizza|sushi|grill/i, 'd', 'dining'],
  [/mcdonald|burger king|kfc|subway|wendy/i, 'f', 'fastfood'],
  [/netflix|spotify|disney|hulu|youtube|prime video|apple\.com\/bill/i, 'd', 'media'],
  [/amazon|ebay|zalando|etsy/i, 'd', 'shopping'],
];

export function defaultCategory(merchant: string, income: boolean): Category {
  if (income) return { group: 'i', icon: 'other-income' };
  for (const [pattern, group, icon] of DEFAULTS) if (pattern.test(merchant)) return { group, icon };
  return { group: 'd', icon: 'other' };
}

// What the document already holds, read once for a whole statement.
export interface History {
  // By direction and merchant key: the group and icon most recently given.
  categories: Map<string, Category & { date: string; createdAt: string }>;
  // The bank ids of rows imported from statements before.
  bankIds: Set<string>;
  // By day, direction and merchant key: the US-dollar amounts held.
  amounts: Map<string, number[]>;
}

const directed = (income: boolean, key: string) => `${income ? '+' : '-'}${key}`;
export const dayKey = (date: string, income: boolean, key: string) => `${date}|${directed(income, key)}`;

export async function readHistory(transactions: readonly StoredRecord[], slicer: Slicer = createSlicer()): Promise<History> {
  const categories: History['categories'] = new Map();
  const bankIds = new Set<string>();
  const amounts = new Map<string, number[]>();
  const keyOf = merchantKeys();
  for (let i = 0; i < transactions.length; i++) {
    const t = transactions[i]!;
    if (typeof t.bankId === 'string') bankIds.add(t.bankId);
    const group = groupCode(String(t.category ?? ''));
    const date = typeof t.date === 'string' ? t.date : '';
    if (group !== undefined && typeof t.merchant === 'string' && date) {
      const income = group === 'i';
      const key = keyOf(t.merchant);
      const id = directed(income, key);
      const createdAt = typeof t.createdAt === 'string' ? t.createdAt : '';
      const known = categories.get(id);
      if (!known || date > known.date || (date === known.date && createdAt >= known.createdAt)) {
        categories.set(id, { group, icon: typeof t.icon === 'string' && t.icon ? t.icon : 'other', date, createdAt });
      }
      const day = dayKey(date, income, key);
      const list = amounts.get(day);
      const usd = Math.abs(Number(t.amountUsd) || 0);
      if (list) list.push(usd);
      else amounts.set(day, [usd]);
    }
    const wait = slicer.pause();
    if (wait) await wait;
  }
  return { categories, bankIds, amounts };
}

// `key` is the merchant's key, when it is known already.
export function categoryFor(history: History, merchant: string, income: boolean, key = merchantKey(merchant)): Category {
  const known = history.categories.get(directed(income, key));
  return known ? { group: known.group, icon: known.icon } : defaultCategory(merchant, income);
}

// Whether two US-dollar amounts are the same purchase: to the cent in dollars, within 2 % when
// the statement's currency was converted (the rate has moved since).
export function sameAmount(held: number, usd: number, converted: boolean): boolean {
  const tolerance = converted ? Math.max(0.01, usd * 0.02) : 0.005;
  return Math.abs(held - usd) <= tolerance;
}

// Takes one held amount of that day, direction and merchant (by its key) that matches `usd`: true when the row
// is probably already in Pellory. Each held row answers for one statement row only, so two equal
// coffees in the file on a day Pellory holds one leave one of them new.
export function takeProbableDuplicate(history: History, date: string, income: boolean, key: string, usd: number, converted: boolean): boolean {
  const list = history.amounts.get(dayKey(date, income, key));
  if (!list) return false;
  const at = list.findIndex((held) => sameAmount(held, usd, converted));
  if (at < 0) return false;
  list.splice(at, 1);
  return true;
}

// The history of the transactions as they stand, read once while they stay the same: the dialog
// starts reading it when it opens, so that it is ready by the time a file has been chosen, and
// lets it go when it closes. Rows are replaced on every change, never changed in place, so the
// same rows in the same places are the same history.
let held: { rows: readonly StoredRecord[]; history: Promise<History> } | null = null;

export function historyOf(transactions: readonly StoredRecord[]): Promise<History> {
  if (held && held.rows.length === transactions.length && held.rows.every((row, i) => row === transactions[i])) return held.history;
  // A copy: the document's own list may change while it is read.
  const rows = transactions.slice();
  const history = readHistory(rows);
  held = { rows, history };
  history.catch(() => {
    if (held?.history === history) held = null;
  });
  return history;
}

export function forgetHistory(): void {
  held = null;
}
