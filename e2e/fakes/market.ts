// Loopback stand-ins for the six market services, each on its own server, speaking the real
// paths and JSON shapes: the market-data aggregator, the block-explorer ticker and its chart
// API, the primary explorer's prices and price history, and the exchange's spot price.
import { PATHS, pricesAt, shapes } from './market-shapes';
import type { Answer } from './answer';
import { FakeServer } from './server';

export * from './market-shapes';

export const MARKET_SERVICES = [
  'marketData', 'explorerTicker', 'explorerCharts', 'explorer', 'explorerSecondary', 'exchange',
] as const;
export type MarketService = (typeof MARKET_SERVICES)[number];


export class MarketFakes {
  private constructor(readonly servers: Record<MarketService, FakeServer>) {}

  static async start(): Promise<MarketFakes> {
    const servers = {} as Record<MarketService, FakeServer>;
    for (const name of MARKET_SERVICES) servers[name] = await FakeServer.start();
    return new MarketFakes(servers);
  }

  // Base addresses as the application takes them (the explorers' bases end in /api).
  bases(): Record<MarketService, string> {
    const bases = {} as Record<MarketService, string>;
    for (const name of MARKET_SERVICES) bases[name] = this.servers[name].url + (name === 'explorer' || name === 'explorerSecondary' ? '/api' : '');
    return bases;
  }

  // Every spot source answers with `usd` (and the matching price set); the aggregator with the change.
  spot(usd: number, change = 1.5): this {
    const prices = pricesAt(usd);
    this.servers.marketData.route('GET', PATHS.simplePrice, shapes.simplePrice(prices, change));
    this.servers.explorerTicker.route('GET', PATHS.ticker, shapes.ticker(prices));
    this.servers.explorer.route('GET', PATHS.explorerPrices, shapes.explorerPrices(prices));
    this.servers.exchange.route('GET', PATHS.spot, shapes.spot(usd));
    return this;
  }

  answer(service: MarketService, path: string, answer: Answer): this {
    this.servers[service].route('GET', path, answer);
    return this;
  }

  async stop(): Promise<void> {
    await Promise.all(Object.values(this.servers).map((s) => s.stop()));
  }
}
