// The six market services' paths and JSON shapes, shared by the loopback fakes and by the
// pages' unit tests. No server here: plain data.

import type { Answer } from './answer';

export const CODES = ['USD', 'CAD', 'AUD', 'EUR', 'GBP', 'INR', 'JPY', 'CHF'] as const;
export type Prices = Partial<Record<(typeof CODES)[number], number>>;

// Rates per USD used to make a consistent price set from a US dollar price.
export const RATES: Record<(typeof CODES)[number], number> = {
  USD: 1, CAD: 1.4, AUD: 1.5, EUR: 0.9, GBP: 0.8, INR: 85, JPY: 150, CHF: 0.9,
};

export function pricesAt(usd: number): Prices {
  return Object.fromEntries(CODES.map((c) => [c, Math.round(usd * RATES[c] * 100) / 100])) as Prices;
}

export const PATHS = {
  simplePrice: '/api/v3/simple/price',
  ticker: '/ticker',
  charts: '/charts/market-price',
  explorerPrices: '/api/v1/prices',
  explorerHistory: '/api/v1/historical-price',
  spot: '/v2/prices/BTC-USD/spot',
};

// Answers in each service's own shape.
export const shapes = {
  simplePrice: (prices: Prices, change?: number): Answer => ({
    json: {
      bitcoin: {
        ...Object.fromEntries(Object.entries(prices).map(([c, v]) => [c.toLowerCase(), v])),
        ...(change === undefined ? {} : { usd_24h_change: change }),
      },
    },
  }),
  ticker: (prices: Prices): Answer => ({
    json: Object.fromEntries(
      Object.entries(prices).map(([c, v]) => [c, { '15m': v, last: v, buy: v, sell: v, symbol: c }]),
    ),
  }),
  // The explorer's price list has no Indian rupee.
  explorerPrices: (prices: Prices): Answer => ({
    json: { time: Math.floor(Date.now() / 1000), ...Object.fromEntries(Object.entries(prices).filter(([c]) => c !== 'INR')) },
  }),
  spot: (usd: number): Answer => ({ json: { data: { amount: usd.toFixed(2), base: 'BTC', currency: 'USD' } } }),
  charts: (points: [seconds: number, usd: number][]): Answer => ({
    json: {
      status: 'ok',
      name: 'Market Price (USD)',
      unit: 'USD',
      period: 'day',
      values: points.map(([x, y]) => ({ x, y })),
    },
  }),
  explorerHistory: (points: [seconds: number, usd: number][]): Answer => ({
    json: { prices: points.map(([time, USD]) => ({ time, USD, EUR: USD * 0.9 })), exchangeRates: { USDEUR: 0.9 } },
  }),
};

export const DOWN: Answer = { status: 503, json: { error: 'unavailable' } };
