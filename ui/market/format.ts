// The money formatters every page shares, so that one amount reads the same everywhere.
// Fiat amounts come in as US dollars and are shown in the active currency; sats are whole
// numbers with US-English grouping; BTC has four decimals and no grouping. No formatter ever
// writes an infinity, a NaN or an exponent: a figure that is not a finite number reads "—".

import type { Denomination } from '../data/document';
import {
  fiatToUsd,
  getActiveRow,
  getActiveSymbol,
  priceAt,
  unitLabel,
  usdToBtcLive,
  usdToFiat,
  usdToSatsAt,
  usdToSatsLive,
} from './units';

// Number formatters are costly to build and the formatters run over long lists: one per
// locale, fraction digits and grouping.
const formatters = new Map<string, Intl.NumberFormat>();

function numberFormat(locale: string, decimals: number, grouping = true): Intl.NumberFormat {
  const key = `${locale}|${decimals}|${grouping ? 'g' : ''}`;
  let nf = formatters.get(key);
  if (!nf) {
    nf = new Intl.NumberFormat(locale, {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
      useGrouping: grouping,
    });
    formatters.set(key, nf);
  }
  return nf;
}

// What stands in for a figure that is not a finite number.
export const NO_FIGURE = '—';

// A US-dollar amount in the active currency: a hyphen-minus before the symbol when negative,
// then the digits in the currency's locale with min(decimals, the currency's maximum) places.
export function fmtFiat(usd: number, decimals = 0): string {
  const value = usdToFiat(usd);
  if (!Number.isFinite(value)) return NO_FIGURE;
  const row = getActiveRow();
  const digits = Math.max(0, Math.min(decimals, row.maxDecimals));
  const sign = value < 0 ? '-' : '';
  return sign + row.symbol + numberFormat(row.locale, digits).format(Math.abs(value));
}

// Rounded to a whole number, halves upwards, with comma grouping; no unit.
export function fmtSats(sats: number): string {
  if (!Number.isFinite(sats)) return NO_FIGURE;
  // Adding 0 turns a rounded -0 into 0, so nothing reads "-0".
  return numberFormat('en-US', 0).format(Math.round(sats) + 0);
}

// Exactly four decimals, no grouping; no unit.
export function fmtBtc(btc: number): string {
  return Number.isFinite(btc) ? plainFixed(btc, 4) : NO_FIGURE;
}

// The bitcoin figure of a dollar amount at the live price; callers add " " + unitLabel.
export function fmtDenom(usd: number, denomination: Denomination): string {
  return denomination === 'btc' ? fmtBtc(usdToBtcLive(usd)) : fmtSats(usdToSatsLive(usd));
}

// The bitcoin figure of a dollar amount at its recorded price (the live one when it has none).
export function fmtDenomAt(usd: number, recordedPriceUsd: number | null | undefined, denomination: Denomination): string {
  return denomination === 'btc' ? fmtBtc(usd / priceAt(recordedPriceUsd)) : fmtSats(usdToSatsAt(usd, recordedPriceUsd));
}

function dropZeroDecimals(text: string): string {
  return text.replace(/\.0+$/, '');
}

// The short bitcoin figure of the net-worth list, with its unit word: 999 sats, 1.5k sats,
// 150k sats, 2M sats, 1.50B sats; BTC as usual.
export function fmtSatsCompact(usd: number, denomination: Denomination): string {
  if (denomination === 'btc') return `${fmtBtc(usdToBtcLive(usd))} ${unitLabel('btc')}`;
  const s = Math.abs(Math.round(usdToSatsLive(usd)));
  let body: string;
  if (!Number.isFinite(s)) return `${NO_FIGURE} ${unitLabel('sats')}`;
  if (s >= 1_000_000_000) body = `${dropZeroDecimals(plainFixed(s / 1e9, 2))}B`;
  else if (s >= 1_000_000) body = `${dropZeroDecimals((s / 1e6).toFixed(1))}M`;
  else if (s >= 100_000) body = `${(s / 1000).toFixed(0)}k`;
  else if (s >= 1_000) body = `${dropZeroDecimals((s / 1000).toFixed(1))}k`;
  else body = String(s);
  return `${usd < 0 ? '-' : ''}${body} ${unitLabel('sats')}`;
}

// A percentage's size with `decimals` places, never in exponent form: 12.3 → "12.3"; callers add
// the sign or arrow and "%".
export function fmtPercentSize(percent: number, decimals = 1): string {
  return Number.isFinite(percent) ? plainFixed(Math.abs(percent), decimals) : NO_FIGURE;
}

// The short fiat figure of the chart's price axis, without grouping: $64k, $1.2M, $950, $0.42.
export function fmtFiatCompact(usd: number): string {
  const t = usdToFiat(usd);
  const prefix = getActiveSymbol();
  if (!Number.isFinite(t)) return NO_FIGURE;
  if (t >= 1_000_000) return `${prefix}${dropZeroDecimals(plainFixed(t / 1e6, 1))}M`;
  if (t >= 10_000) return `${prefix}${(t / 1000).toFixed(0)}k`;
  if (t >= 1_000) return `${prefix}${dropZeroDecimals((t / 1000).toFixed(1))}k`;
  if (t >= 1) return `${prefix}${Math.round(t)}`;
  return `${prefix}${plainFixed(t, 2)}`;
}

// The hint under a fiat figure or field: what the amount typed in the active currency buys at
// the live price. Null when there is nothing to show (an amount that is not above 0, unless
// the caller wants the line always).
export function satsHintText(amount: number | string, denomination: Denomination, always = false): string | null {
  const typed = typeof amount === 'number' ? amount : Number(amount.trim());
  const usd = fiatToUsd(Number.isFinite(typed) ? typed : 0);
  if (usd <= 0 && !always) return null;
  return `≈ ${fmtDenom(usd, denomination)} ${unitLabel(denomination)} at today's price`;
}

// The sign a row's amount is shown with: money in "+", money out "−", and a negative amount
// (a refund, a reversed bank charge) turns the sign round instead of adding a second one.
export function signedAmount(usd: number, income: boolean): { sign: '+' | '−'; abs: number } {
  const value = income ? usd : -usd;
  return { sign: value >= 0 ? '+' : '−', abs: Math.abs(usd) };
}

// "+$4.85", "−$12.50": one sign only, before the symbol.
export function fmtSignedFiat(usd: number, income: boolean, decimals = 2): string {
  const { sign, abs } = signedAmount(usd, income);
  return sign + fmtFiat(abs, decimals);
}

// A number written plainly, as files and fields want it: point decimals, no grouping, never in
// exponent form (a plain 1e21 is "1000000000000000000000"). Exactly `decimals` places; a
// rounded −0 is written as 0. Empty for a value that is not a finite number.
export function plainFixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return '';
  const text = Math.abs(value) < 1e21 ? value.toFixed(decimals) : expanded(value) + (decimals > 0 ? `.${'0'.repeat(decimals)}` : '');
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

// The shortest digits that stand for a whole number of 1e21 or more ("2.5e+22"), written out:
// "25000000000000000000000".
function expanded(value: number): string {
  const [mantissa = '', exponent = '0'] = Math.abs(value).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const zeros = Number(exponent) - (digits.length - 1);
  return (value < 0 ? '-' : '') + digits + '0'.repeat(Math.max(0, zeros));
}

// The shortest plain decimal form of an amount, up to `maxDecimals` places: 1 → "1",
// 0.25 → "0.25", 0.0000001 → "0.0000001" (never "1e-7").
export function plainDecimal(value: number, maxDecimals = 8): string {
  const text = plainFixed(value, maxDecimals);
  return text.includes('.') ? text.replace(/\.?0+$/, '') : text;
}
