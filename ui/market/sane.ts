// What a number from outside may be before it is used: finite, positive where it must be, and
// within a range that the thing it stands for can take. Anything else counts as missing (the
// functions answer undefined), so that no page ever computes with, or shows, an infinity, a
// NaN or a figure in exponent form.

import { SATS_PER_BTC } from './currencies';

// The live bitcoin price in US dollars, and a day's price in its history (a few cents in 2010).
export const LIVE_PRICE_USD = { min: 1, max: 100_000_000 };
export const PAST_PRICE_USD = { min: 0.0001, max: 100_000_000 };
// A currency's units per US dollar (the eight run from about 0.75 to 161).
export const FX_RATE = { min: 0.001, max: 100_000 };
// A 24-hour change in percent: nothing falls by more than all of it.
export const CHANGE_PERCENT = { min: -100, max: 10_000 };
// The first block, and no later than a day from now (clocks differ).
export const FIRST_BLOCK_MS = Date.UTC(2009, 0, 3);
const DAY_MS = 86_400_000;
// Every bitcoin there will ever be.
export const MAX_SATS = 21_000_000 * SATS_PER_BTC;
// A bank's amount or balance in US dollars.
export const MAX_BANK_USD = 1e12;

function within(value: unknown, min: number, max: number): number | undefined {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) && n >= min && n <= max ? n : undefined;
}

export const saneLivePrice = (value: unknown) => within(value, LIVE_PRICE_USD.min, LIVE_PRICE_USD.max);
export const sanePastPrice = (value: unknown) => within(value, PAST_PRICE_USD.min, PAST_PRICE_USD.max);
export const saneChange = (value: unknown) => within(value, CHANGE_PERCENT.min, CHANGE_PERCENT.max);

export const saneFxRate = (value: unknown) => within(value, FX_RATE.min, FX_RATE.max);

// A moment of the price history, in milliseconds.
export const saneHistoryTime = (value: unknown, now: number) => within(value, FIRST_BLOCK_MS, now + DAY_MS);

// A count of sats an explorer reports for an address: a whole number, none negative.
export function saneSats(value: unknown): number | undefined {
  const n = within(value, 0, MAX_SATS);
  return n !== undefined && Number.isInteger(n) ? n : undefined;
}

// A count of transactions.
export function saneCount(value: unknown): number | undefined {
  const n = within(value, 0, Number.MAX_SAFE_INTEGER);
  return n !== undefined && Number.isInteger(n) ? n : undefined;
}

export const saneBankUsd = (value: unknown) => within(value, -MAX_BANK_USD, MAX_BANK_USD);
