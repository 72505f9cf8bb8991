// The eight fiat currencies the application shows amounts in.

export const CURRENCY_CODES = ['USD', 'CAD', 'AUD', 'EUR', 'GBP', 'INR', 'JPY', 'CHF'] as const;
export type CurrencyCode = (typeof CURRENCY_CODES)[number];

export interface Currency {
  code: CurrencyCode;
  symbol: string;
  label: string;
  locale: string;
  maxDecimals: number;
}

export const CURRENCIES: Record<CurrencyCode, Currency> = {
  USD: { code: 'USD', symbol: '$', label: 'US Dollar', locale: 'en-US', maxDecimals: 2 },
  CAD: { code: 'CAD', symbol: '$', label: 'Canadian Dollar', locale: 'en-US', maxDecimals: 2 },
  AUD: { code: 'AUD', symbol: '$', label: 'Australian Dollar', locale: 'en-US', maxDecimals: 2 },
  EUR: { code: 'EUR', symbol: '€', label: 'Euro', locale: 'en-US', maxDecimals: 2 },
  GBP: { code: 'GBP', symbol: '£', label: 'British Pound', locale: 'en-US', maxDecimals: 2 },
  INR: { code: 'INR', symbol: '₹', label: 'Indian Rupee', locale: 'en-IN', maxDecimals: 2 },
  JPY: { code: 'JPY', symbol: '¥', label: 'Japanese Yen', locale: 'en-US', maxDecimals: 0 },
  // The letters and a space, so that an amount reads "CHF 1,234"; trimmed where shown alone.
  CHF: { code: 'CHF', symbol: 'CHF ', label: 'Swiss Franc', locale: 'en-US', maxDecimals: 2 },
};

// Units per US dollar, used until a quote has given a rate for the currency.
export const FALLBACK_FX: Record<CurrencyCode, number> = {
  USD: 1,
  CAD: 1.42,
  AUD: 1.44,
  EUR: 0.87,
  GBP: 0.75,
  INR: 95,
  JPY: 161,
  CHF: 0.8,
};

export function isCurrencyCode(value: unknown): value is CurrencyCode {
  return typeof value === 'string' && (CURRENCY_CODES as readonly string[]).includes(value);
}

export const SATS_PER_BTC = 100_000_000;
