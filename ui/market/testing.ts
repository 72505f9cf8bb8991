// A stand-in transport for the market services in unit tests: answers requests from a table
// keyed by URL without the query, in the services' own shapes (the same shapes the loopback
// fakes of the end-to-end tests serve).
import { afterAll, beforeAll } from 'vitest';

import type { Answer } from '../../e2e/fakes/answer';
import { pricesAt, shapes } from '../../e2e/fakes/market-shapes';
import { setFetchTransport, type FetchOptions, type FetchTransport } from '../data/http';
import type { ServiceName } from '../data/services';

export const testBase = (service: ServiceName) =>
  `https://${service.toLowerCase()}.test${service === 'explorer' || service === 'explorerSecondary' ? '/api' : ''}`;

export interface StandIn extends FetchTransport {
  routes: Map<string, Answer>;
  calls: { url: string; options: FetchOptions | undefined }[];
}

export function standIn(): StandIn {
  const routes = new Map<string, Answer>();
  const calls: StandIn['calls'] = [];
  const transport = (async (url: string, options?: FetchOptions) => {
    calls.push({ url, options });
    const parsed = new URL(url);
    const answer = routes.get(parsed.origin + parsed.pathname) ?? { status: 404, json: { error: 'not found' } };
    if (answer.drop || answer.hang) throw new TypeError('network connection lost');
    return new Response(answer.body ?? JSON.stringify(answer.json ?? null), { status: answer.status ?? 200 });
  }) as StandIn;
  transport.routes = routes;
  transport.calls = calls;
  return transport;
}

// A stand-in whose spot source quotes bitcoin at `usd` (in every currency at the fixed rates),
// `changePct` over the day.
export function quotedAt(usd: number, changePct = 0): StandIn {
  const net = standIn();
  net.routes.set('https://api.coingecko.com/api/v3/simple/price', shapes.simplePrice(pricesAt(usd), changePct));
  return net;
}

// For a whole test file: every request goes to `quotedAt(usd, changePct)`, and afterwards to a
// source that is down.
export function useQuotedPrice(usd: number, changePct = 0): void {
  beforeAll(() => setFetchTransport(quotedAt(usd, changePct)));
  afterAll(() => setFetchTransport(async () => new Response('{}', { status: 503 })));
}
