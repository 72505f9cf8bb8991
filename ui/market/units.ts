// Units and conversions. Fiat is held in US dollars and only shown in the active currency, at
// the exchange rate of the moment; bitcoin figures come from the live price, or from a
// transaction's own recorded price when it has one.

import type { Denomination } from '../data/document';
import { CURRENCIES, isCurrencyCode, SATS_PER_BTC, type Currency, type CurrencyCode } from './currencies';
import { getBtcPrice, getFxRate } from './prices';

export { SATS_PER_BTC };

// In memory only: US dollars until the stored preference is applied at load.
let active: CurrencyCode = 'USD';

export function getActiveCurrency(): CurrencyCode {
  return active;
}

// An unknown code leaves the active currency as it is.
export function setActiveCurrency(code: string): void {
  if (isCurrencyCode(code)) active = code;
}

export function getActiveRow(): Currency {
  return CURRENCIES[active];
}

// The active symbol as it goes in front of an amount; the Swiss franc's keeps its trailing space.
export function getActiveSymbol(): string {
  return CURRENCIES[active].symbol;
}

export function usdToFiat(usd: number | string): number {
  return Number(usd) * getFxRate(active);
}

export function fiatToUsd(amount: number | string): number {
  return Number(amount) / getFxRate(active);
}

export function usdToSatsLive(usd: number): number {
  return (usd / getBtcPrice()) * SATS_PER_BTC;
}

export function usdToBtcLive(usd: number): number {
  return usd / getBtcPrice();
}

export function btcToUsdLive(btc: number): number {
  return btc * getBtcPrice();
}

// The price a transaction's bitcoin value is frozen at: its recorded price when that is a
// positive number, otherwise the live one.
export function priceAt(recordedPriceUsd: number | null | undefined): number {
  return typeof recordedPriceUsd === 'number' && recordedPriceUsd > 0 ? recordedPriceUsd : getBtcPrice();
}

export function usdToSatsAt(usd: number, recordedPriceUsd: number | null | undefined): number {
  return (usd / priceAt(recordedPriceUsd)) * SATS_PER_BTC;
}

export function unitLabel(denomination: Denomination | string): 'BTC' | 'sats' {
  return denomination === 'btc' ? 'BTC' : 'sats';
}
