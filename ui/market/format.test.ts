import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { CURRENCY_CODES, type CurrencyCode } from './currencies';
import { fmtBtc, fmtFiat, fmtFiatCompact, fmtPercentSize, fmtSats, fmtSatsCompact, plainDecimal, plainFixed, satsHintText } from './format';
import { setBtcPrice } from './prices';
import { setActiveCurrency } from './units';

// Rates of 1 for every currency except the euro (0.5 per dollar), with no usd field, so the
// live price stays at its 64,000 default.
beforeAll(() => {
  const prices: Record<string, number> = Object.fromEntries(CURRENCY_CODES.map((code) => [code, 64_000]));
  prices.EUR = 32_000;
  setBtcPrice({ prices });
});

afterEach(() => setActiveCurrency('USD'));

// A dollar amount worth the given sats at 64,000 USD per BTC.
const usdForSats = (sats: number) => (sats * 64_000) / 100_000_000;

describe('fmtFiat', () => {
  it.each<[CurrencyCode, number, number | undefined, string]>([
    ['USD', 0, undefined, '$0'],
    ['USD', 0.4, undefined, '$0'],
    ['USD', 0.4, 2, '$0.40'],
    ['USD', -1234.5, undefined, '-$1,235'],
    ['USD', -1234.5, 2, '-$1,234.50'],
    ['USD', 1234567.891, 2, '$1,234,567.89'],
    ['EUR', 1234.5, 2, '€617.25'],
    ['JPY', 1, 2, '¥1'],
    ['JPY', -1234.5, 2, '-¥1,235'],
    ['INR', 1234567, undefined, '₹12,34,567'],
    ['INR', 12345678.9, 2, '₹1,23,45,678.90'],
    ['CHF', 1234, undefined, 'CHF 1,234'],
    ['GBP', 99.999, 2, '£100.00'],
  ])('%s %d with %s decimals is %s', (code, usd, decimals, text) => {
    setActiveCurrency(code);
    expect(fmtFiat(usd, decimals)).toBe(text);
  });
});

describe('sats and BTC', () => {
  it.each([
    [1234.5, '1,235'],
    [0.5, '1'],
    [-0.4, '0'],
    [123456789, '123,456,789'],
  ])('fmtSats(%d) is %s', (sats, text) => {
    expect(fmtSats(sats)).toBe(text);
  });

  it.each([
    [1, '1.0000'],
    [0.00012345, '0.0001'],
    [21000000, '21000000.0000'],
    [-0.00001, '0.0000'],
    [-0.5, '-0.5000'],
  ])('fmtBtc(%d) is %s', (btc, text) => {
    expect(fmtBtc(btc)).toBe(text);
  });
});

describe('fmtSatsCompact', () => {
  it.each([
    [999, '999 sats'],
    [1_000, '1k sats'],
    [1_500, '1.5k sats'],
    [99_960, '100k sats'],
    [150_000, '150k sats'],
    [2_000_000, '2M sats'],
    [2_340_000, '2.3M sats'],
    [1_000_000_000, '1B sats'],
    [1_500_000_000, '1.50B sats'],
    [1_234_567_890, '1.23B sats'],
    [-999, '-999 sats'],
    [-150_000, '-150k sats'],
    [-2_000_000, '-2M sats'],
  ])('%d sats read %s', (sats, text) => {
    expect(fmtSatsCompact(usdForSats(sats), 'sats')).toBe(text);
  });

  it('writes BTC with four decimals in the BTC denomination', () => {
    expect(fmtSatsCompact(usdForSats(150_000), 'btc')).toBe('0.0015 BTC');
  });
});

describe('fmtFiatCompact', () => {
  it.each<[CurrencyCode, number, string]>([
    ['USD', 0.4, '$0.40'],
    ['USD', 1, '$1'],
    ['USD', 999.4, '$999'],
    ['USD', 1_000, '$1k'],
    ['USD', 1_500, '$1.5k'],
    ['USD', 9_960, '$10k'],
    ['USD', 12_600, '$13k'],
    ['USD', 64_000, '$64k'],
    ['USD', 1_000_000, '$1M'],
    ['USD', 1_240_000, '$1.2M'],
    ['USD', 125_000_000, '$125M'],
    ['CHF', 64_000, 'CHF 64k'],
    ['EUR', 64_000, '€32k'],
  ])('%s %d reads %s', (code, usd, text) => {
    setActiveCurrency(code);
    expect(fmtFiatCompact(usd)).toBe(text);
  });
});

describe('the bitcoin hint text', () => {
  it.each<[CurrencyCode, number | string, 'sats' | 'btc', boolean, string | null]>([
    ['USD', '64', 'sats', false, "≈ 100,000 sats at today's price"],
    ['USD', 6.4, 'btc', false, "≈ 0.0001 BTC at today's price"],
    ['USD', ' 12.5 ', 'sats', false, "≈ 19,531 sats at today's price"],
    ['EUR', '32', 'sats', false, "≈ 100,000 sats at today's price"],
    ['USD', '', 'sats', false, null],
    ['USD', '0', 'sats', false, null],
    ['USD', '1.2.3', 'sats', false, null],
    ['USD', -5, 'sats', false, null],
    ['USD', '', 'sats', true, "≈ 0 sats at today's price"],
    ['USD', 'abc', 'btc', true, "≈ 0.0000 BTC at today's price"],
  ])('%s %j in %s (always: %s)', (code, amount, denom, always, text) => {
    setActiveCurrency(code);
    expect(satsHintText(amount, denom, always)).toBe(text);
  });
});

describe('plain numbers', () => {
  it.each([
    [1234.5, 2, '1234.50'],
    [1e21, 2, '1000000000000000000000.00'],
    [-2.5e22, 0, '-25000000000000000000000'],
    [-0.001, 2, '0.00'],
    [-0, 0, '0'],
    [Number.NaN, 2, ''],
    [Number.POSITIVE_INFINITY, 0, ''],
  ])('plainFixed(%d, %d) is %s', (value, decimals, text) => {
    expect(plainFixed(value, decimals)).toBe(text);
  });

  it('plainDecimal gives the shortest plain form', () => {
    expect([plainDecimal(1), plainDecimal(0.25), plainDecimal(1e-7), plainDecimal(0.123456789), plainDecimal(3e21)]).toEqual([
      '1',
      '0.25',
      '0.0000001',
      '0.12345679',
      '3000000000000000000000',
    ]);
  });
});

// Whatever a figure is, no formatter writes an infinity, a NaN or an exponent.
describe('figures that are not ordinary numbers', () => {
  const FORMATTERS: [string, (n: number) => string | null][] = [
    ['fmtFiat', (n) => fmtFiat(n, 2)],
    ['fmtSats', fmtSats],
    ['fmtBtc', fmtBtc],
    ['fmtSatsCompact (sats)', (n) => fmtSatsCompact(n, 'sats')],
    ['fmtSatsCompact (BTC)', (n) => fmtSatsCompact(n, 'btc')],
    ['fmtFiatCompact', fmtFiatCompact],
    ['fmtPercentSize', fmtPercentSize],
    ['satsHintText', (n) => satsHintText(n, 'btc')],
  ];
  const FIGURES = [Infinity, -Infinity, NaN, 1e308, -1e308, 1e25, -1e25, 1e-300];
  it.each(FORMATTERS)('%s', (_, format) => {
    for (const figure of FIGURES) expect(format(figure) ?? '', String(figure)).not.toMatch(/∞|NaN|Infinity|\de[+-]?\d/);
    expect(format(NaN) ?? '—').toContain('—');
  });
});
