// The live bitcoin price, its 24-hour change and the exchange rates, kept in memory and fetched
// from four public spot sources in a fixed order. Exchange rates come from the bitcoin price
// in each currency: a currency's rate is its bitcoin price divided by the US dollar one. Every
// figure a source gives is checked (sane.ts); one that cannot be right counts as missing, and a
// source that is slow counts as failing, so that the next one is asked.

import { ANSWER_LIMITS, coreFetch, type FetchTransport } from '../data/http';
import { serviceBase, type ServiceName } from '../data/services';
import { CURRENCY_CODES, FALLBACK_FX, isCurrencyCode } from './currencies';
import { saneChange, saneFxRate, saneLivePrice } from './sane';

export type PriceMap = Partial<Record<string, number>>;

export interface PriceQuote {
  usd?: number;
  change24h?: number;
  prices?: PriceMap;
}

const SPOT_REVALIDATE = 60;

// The prices of a quote that can be right: a US dollar price within the range of a bitcoin
// price, and each other currency's only when the rate it gives is within that of an exchange
// rate. Empty without a usable US dollar price.
export function checkedPrices(prices: PriceMap | undefined): PriceMap {
  const usd = saneLivePrice(prices?.USD);
  if (usd === undefined) return {};
  const checked: PriceMap = { USD: usd };
  for (const code of CURRENCY_CODES) {
    const value = prices?.[code];
    if (code !== 'USD' && typeof value === 'number' && saneFxRate(value / usd) !== undefined) checked[code] = value;
  }
  return checked;
}

function positive(value: unknown): number | undefined {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : undefined;
}

export type BaseOf = (service: ServiceName) => string;

interface SpotSource {
  name: string;
  url(base: BaseOf): string;
  // The positive prices found, keyed by upper-case code, and the change when the source has one.
  read(json: unknown): { prices: PriceMap; change24h: number };
}

type Json = Record<string, unknown> | undefined;
const field = (json: unknown, key: string): unknown =>
  typeof json === 'object' && json !== null ? (json as Record<string, unknown>)[key] : undefined;

function pricesFrom(pick: (code: string) => unknown): PriceMap {
  const prices: PriceMap = {};
  for (const code of CURRENCY_CODES) {
    const value = positive(pick(code));
    if (value !== undefined) prices[code] = value;
  }
  return prices;
}

export const SPOT_SOURCES: SpotSource[] = [
  {
    name: 'coingecko',
    url: (base) =>
      `${base('marketData')}/api/v3/simple/price?ids=bitcoin&vs_currencies=${CURRENCY_CODES.map((c) =>
        c.toLowerCase(),
      ).join(',')}&include_24hr_change=true`,
    read(json) {
      const bitcoin = field(json, 'bitcoin') as Json;
      return {
        prices: pricesFrom((code) => field(bitcoin, code.toLowerCase())),
        change24h: saneChange(field(bitcoin, 'usd_24h_change')) ?? 0,
      };
    },
  },
  {
    name: 'blockchain.info',
    url: (base) => `${base('explorerTicker')}/ticker`,
    read: (json) => ({ prices: pricesFrom((code) => field(field(json, code), 'last')), change24h: 0 }),
  },
  {
    name: 'mempool',
    url: (base) => `${base('explorer')}/v1/prices`,
    read: (json) => ({ prices: pricesFrom((code) => field(json, code)), change24h: 0 }),
  },
  {
    name: 'coinbase',
    url: (base) => `${base('exchange')}/v2/prices/BTC-USD/spot`,
    read(json) {
      const usd = positive(field(field(json, 'data'), 'amount'));
      return { prices: usd === undefined ? {} : { USD: usd }, change24h: 0 };
    },
  },
];

export interface Market {
  getBtcPrice(): number;
  getBtcChange(): number;
  isBtcPriceReady(): boolean;
  setBtcPrice(quote: PriceQuote): void;
  fetchBtcPriceUpstream(): Promise<PriceQuote>;
  getFxRate(code: string): number;
}

// One market state. The application uses the one below; tests make their own.
export function createMarket(fetcher: FetchTransport = coreFetch, base: BaseOf = serviceBase): Market {
  let price = 64000;
  let change = 0.6;
  let ready = false;
  let latest: PriceMap = {};
  const cross: PriceMap = {};
  let lastComplete: PriceMap | null = null;

  async function ask(source: SpotSource): Promise<PriceQuote> {
    const response = await fetcher(source.url(base), { revalidate: SPOT_REVALIDATE, ...ANSWER_LIMITS.market });
    if (!response.ok) throw new Error(`${source.name} ${response.status}`);
    const read = source.read(await response.json());
    const prices = checkedPrices(read.prices);
    if (prices.USD === undefined) throw new Error(`${source.name} missing usd`);
    return { usd: prices.USD, change24h: read.change24h, prices };
  }

  return {
    getBtcPrice: () => price,
    getBtcChange: () => change,
    isBtcPriceReady: () => ready,

    setBtcPrice(quote) {
      const usd = saneLivePrice(quote.usd);
      if (usd !== undefined) {
        price = usd;
        ready = true;
      }
      const changed = typeof quote.change24h === 'number' ? saneChange(quote.change24h) : undefined;
      if (changed !== undefined) change = changed;
      const prices = checkedPrices(quote.prices);
      const pricesUsd = prices.USD;
      if (pricesUsd !== undefined) {
        latest = prices;
        for (const code of CURRENCY_CODES) {
          const value = prices[code];
          if (value !== undefined) cross[code] = value / pricesUsd;
        }
      }
    },

    async fetchBtcPriceUpstream() {
      let lastError: unknown = null;
      for (const source of SPOT_SOURCES) {
        let quote: PriceQuote;
        try {
          quote = await ask(source);
        } catch (error) {
          lastError = error;
          continue;
        }
        if (saneLivePrice(quote.usd) === undefined) continue;
        const prices = quote.prices ?? {};
        if (prices.USD !== undefined && Object.keys(prices).length >= CURRENCY_CODES.length) lastComplete = { ...prices };
        const completeUsd = lastComplete?.USD;
        if (lastComplete && completeUsd) {
          for (const code of CURRENCY_CODES) {
            const known = lastComplete[code];
            if (prices[code] === undefined && known !== undefined) prices[code] = quote.usd! * (known / completeUsd);
          }
        }
        return { ...quote, prices };
      }
      throw lastError ?? new Error('all btc price sources failed');
    },

    getFxRate(code) {
      if (code === 'USD') return 1;
      const inCode = latest[code];
      const usd = latest.USD;
      if (inCode && usd) return inCode / usd;
      const remembered = cross[code];
      if (remembered !== undefined) return remembered;
      return isCurrencyCode(code) ? FALLBACK_FX[code] : 1;
    },
  };
}

const market = createMarket((url, options) => coreFetch(url, options));

export const getBtcPrice = () => market.getBtcPrice();
export const getBtcChange = () => market.getBtcChange();
export const isBtcPriceReady = () => market.isBtcPriceReady();
// The price a record may store as the price of its moment: the live price once a quote has
// arrived, null before (the stand-in figure is for display only, never stored as a quote).
export const quotedBtcPrice = (): number | null => (market.isBtcPriceReady() ? market.getBtcPrice() : null);
export const setBtcPrice = (quote: PriceQuote) => market.setBtcPrice(quote);
export const fetchBtcPriceUpstream = () => market.fetchBtcPriceUpstream();
export const getFxRate = (code: string) => market.getFxRate(code);
