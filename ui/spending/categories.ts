// Category groups and the icon catalogue. The pages work with one-letter group codes; the
// store keeps the words.

import { THEME_COLORS } from '../kit/themeColors';

export const GROUP_CODES = ['b', 'n', 'd', 'f', 'i'] as const;
export type GroupCode = (typeof GROUP_CODES)[number];
export type GroupWord = 'bitcoin' | 'necessary' | 'discretionary' | 'wasteful' | 'income';
export type SpendingGroup = Exclude<GroupCode, 'i'>;

export interface Group {
  code: GroupCode;
  word: GroupWord;
  label: string;
  // The wasteful and income tones are the theme's negative and positive colours.
  dot: string;
  defaultIcon: string;
  breakdownColor: string | null;
  breakdownIcon: string | null;
}

export const GROUPS: Record<GroupCode, Group> = {
  b: { code: 'b', word: 'bitcoin', label: 'Bitcoin', dot: '#F7931A', defaultIcon: 'bitcoin', breakdownColor: '#F7931A', breakdownIcon: 'bitcoin' },
  n: { code: 'n', word: 'necessary', label: 'Necessary', dot: '#2A2620', defaultIcon: 'home', breakdownColor: '#2A2620', breakdownIcon: 'home' },
  d: { code: 'd', word: 'discretionary', label: 'Discretionary', dot: '#BDB6AB', defaultIcon: 'other', breakdownColor: '#BDB6AB', breakdownIcon: 'shopping' },
  f: { code: 'f', word: 'wasteful', label: 'Wasteful', dot: THEME_COLORS.neg, defaultIcon: 'coffee', breakdownColor: THEME_COLORS.neg, breakdownIcon: 'coffee' },
  i: { code: 'i', word: 'income', label: 'Income', dot: THEME_COLORS.pos, defaultIcon: 'salary', breakdownColor: null, breakdownIcon: null },
};

export const SPENDING_GROUPS: SpendingGroup[] = ['b', 'n', 'd', 'f'];

const CODE_OF_WORD: Record<GroupWord, GroupCode> = {
  bitcoin: 'b',
  necessary: 'n',
  discretionary: 'd',
  wasteful: 'f',
  income: 'i',
};

export function groupWord(code: GroupCode): GroupWord {
  return GROUPS[code].word;
}

// The code of a stored word, or undefined for a word outside the five.
export function groupCode(word: string): GroupCode | undefined {
  return Object.hasOwn(CODE_OF_WORD, word) ? CODE_OF_WORD[word as GroupWord] : undefined;
}

export function isGroupCode(value: unknown): value is GroupCode {
  return typeof value === 'string' && (GROUP_CODES as readonly string[]).includes(value);
}

// The label a group shows where the user's own name for the wasteful group applies.
export function groupLabel(code: GroupCode, wastefulName?: string): string {
  return code === 'f' && wastefulName ? wastefulName : GROUPS[code].label;
}

export interface IconInfo {
  key: string;
  label: string;
  color: string;
}

const icon = (key: string, label: string, color: string): IconInfo => ({ key, label, color });

// In picker order (alphabetical by label).
export const SPENDING_ICONS: IconInfo[] = [
  icon('car', 'Auto', '#B35C1E'),
  icon('bar', 'Bars', '#9B51E0'),
  icon('bills', 'Bills', '#00998A'),
  icon('bitcoin', 'Bitcoin', '#F7931A'),
  icon('business', 'Business', '#2D6A9F'),
  icon('cash', 'Cash', '#6E9418'),
  icon('charity', 'Charity', '#D4548A'),
  icon('childcare', 'Childcare', '#6E9418'),
  icon('clothing', 'Clothing', '#9B51E0'),
  icon('coffee', 'Coffee', '#B35C1E'),
  icon('dining', 'Dining', '#9B51E0'),
  icon('games', 'Entertainment', '#9B51E0'),
  icon('fastfood', 'Fast Food', '#B35C1E'),
  icon('fees', 'Fees', '#D4548A'),
  icon('fitness', 'Fitness', '#6E9418'),
  icon('fuel', 'Fuel', '#B35C1E'),
  icon('gambling', 'Gambling', '#9B51E0'),
  icon('gift', 'Gifts', '#D4548A'),
  icon('grocery', 'Grocery', '#6E9418'),
  icon('health', 'Health', '#00998A'),
  icon('home', 'Home', '#2D6A9F'),
  icon('home-improvement', 'Home Repair', '#2D6A9F'),
  icon('hotel', 'Hotels', '#2D6A9F'),
  icon('insurance', 'Insurance', '#00998A'),
  icon('loan', 'Loan', '#9B51E0'),
  icon('other', 'Other', '#8C857A'),
  icon('parking', 'Parking', '#B35C1E'),
  icon('personal-care', 'Personal Care', '#D4548A'),
  icon('pets', 'Pets', '#6E9418'),
  icon('pharmacy', 'Pharmacy', '#00998A'),
  icon('phone', 'Phone', '#2D6A9F'),
  icon('savings', 'Savings', '#6E9418'),
  icon('education', 'School', '#2D6A9F'),
  icon('shopping', 'Shopping', '#D4548A'),
  icon('software', 'Software', '#9B51E0'),
  icon('media', 'Streaming', '#D4548A'),
  icon('taxes', 'Taxes', '#2D6A9F'),
  icon('tobacco', 'Tobacco', '#B35C1E'),
  icon('transport', 'Transit', '#00998A'),
  icon('travel', 'Travel', '#2D6A9F'),
];

export const INCOME_ICONS: IconInfo[] = [
  icon('salary', 'Salary', '#6E9418'),
  icon('freelance', 'Freelance', '#2D6A9F'),
  icon('gift', 'Gift', '#D4548A'),
  icon('investment', 'Investment', '#6E9418'),
  icon('refund', 'Refund', '#00998A'),
  icon('other-income', 'Other', '#8C857A'),
];

export const UNKNOWN_ICON_COLOR = '#8C857A';

const SPENDING_BY_KEY = new Map(SPENDING_ICONS.map((i) => [i.key, i]));
const INCOME_BY_KEY = new Map(INCOME_ICONS.map((i) => [i.key, i]));

export function isSpendingIcon(key: string): boolean {
  return SPENDING_BY_KEY.has(key);
}

export function isIncomeIcon(key: string): boolean {
  return INCOME_BY_KEY.has(key);
}

// One lookup for both lists: the spending label wins for a key in both ("gift" reads
// "Gifts"); a key outside the catalogue reads "Other".
export function iconLabel(key: string | null | undefined): string {
  const found = key ? (SPENDING_BY_KEY.get(key) ?? INCOME_BY_KEY.get(key)) : undefined;
  return found?.label ?? 'Other';
}

export function spendingIconLabel(key: string | null | undefined): string {
  return (key && SPENDING_BY_KEY.get(key)?.label) || 'Other';
}

export function incomeIconLabel(key: string | null | undefined): string {
  return (key && INCOME_BY_KEY.get(key)?.label) || 'Income';
}

export function iconColor(key: string | null | undefined): string {
  const found = key ? (SPENDING_BY_KEY.get(key) ?? INCOME_BY_KEY.get(key)) : undefined;
  return found?.color ?? UNKNOWN_ICON_COLOR;
}

// Where icons are grouped or filtered, a missing icon counts as "other".
export function iconKeyForGrouping(key: string | null | undefined): string {
  return key || 'other';
}
