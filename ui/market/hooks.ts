// Page-level access to the live price and the price history.
import { useEffect, useState } from 'preact/hooks';

import { priceHistoryCache, type HistoryCache, type PricePoint } from './history';
import { fetchBtcPriceUpstream, getBtcChange, getBtcPrice, isBtcPriceReady, setBtcPrice } from './prices';

export const PRICE_POLL_MS = 60_000;

export interface LivePrice {
  usd: number;
  change: number;
  ready: boolean;
}

function live(): LivePrice {
  return { usd: getBtcPrice(), change: getBtcChange(), ready: isBtcPriceReady() };
}

// The live price, kept fresh: asks the sources at once and then every minute while the caller
// is on screen. Each caller polls on its own timer; failures are silent and keep the old values.
export function useLivePrice(): LivePrice {
  const [price, setPrice] = useState(live);
  useEffect(() => {
    let active = true;
    const tick = () => {
      fetchBtcPriceUpstream().then(
        (quote) => {
          if (!active) return;
          setBtcPrice(quote);
          setPrice(live());
        },
        () => undefined,
      );
    };
    tick();
    const timer = setInterval(tick, PRICE_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, []);
  return price;
}

export function useBtcPrice(): number {
  return useLivePrice().usd;
}

// The merged price history: at once when it was fetched within the hour, otherwise fetched
// (loading meanwhile); a failed fetch shows the last good history, if any.
export function usePriceHistory(cache: HistoryCache = priceHistoryCache): { points: PricePoint[] | null; loading: boolean } {
  const [points, setPoints] = useState<PricePoint[] | null>(() => cache.fresh());
  useEffect(() => {
    if (points) return;
    let active = true;
    cache.refresh().then((found) => {
      if (active && found) setPoints(found);
    });
    return () => {
      active = false;
    };
  }, []);
  return { points, loading: points === null };
}
