import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { addressOfPath, type AddressActivity } from '../../e2e/fakes/esplora-shapes';
import { setFetchTransport } from '../data/http';
import { serviceBase } from '../data/services';
import type { AddressType } from './addresses';
import { createEsplora, createLimiter, setMempoolEndpoint, type Esplora } from './esplora';
import { explorerStandIn, testTime, type ExplorerStandIn } from './esplora.testing';
import { fetchXpubBalanceDerived, MORE_THAN_EXISTS, scanXpub, walletDeriver, type BalanceResolver, type Chain } from './scan';

// BIP86, BIP49 and BIP84 account keys of the "abandon … about" test phrase.
const XPUB = 'xpub6BgBgsespWvERF3LHQu6CnqdvfEvtMcQjYrcRzx53QJjSxarj2afYWcLteoGVky7D3UKDP9QyrLprQ3VCECoY49yfdDEHGCtMMj92pReUsQ';
const YPUB = 'ypub6Ww3ibxVfGzLrAH1PNcjyAWenMTbbAosGNB6VvmSEgytSER9azLDWCxoJwW7Ke7icmizBMXrzBx9979FfaHxHcrArf3zbeJJJUZPf663zsP';
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

// The addresses of one stream's indexes, in order (each key's child keys derived once).
const derivers = new Map<string, ReturnType<typeof walletDeriver>>();
function streamAddresses(key: string, type: AddressType, chain: Chain, indexes: number[]): string[] {
  if (!derivers.has(key)) derivers.set(key, walletDeriver(key));
  const wallet = derivers.get(key)!;
  return indexes.map((index) => wallet.address(type, chain, index));
}

let net: ExplorerStandIn;
let esplora: Esplora;
const looked = () => net.urls.map((url) => addressOfPath(new URL(url).pathname));

beforeEach(() => {
  net = explorerStandIn();
  esplora = createEsplora({ fetcher: net, defaults: () => ['https://one.test/api'], limiter: createLimiter(4), time: testTime() });
});

function scan(key: string, activity: [AddressType, Chain, number, AddressActivity][] = []) {
  for (const [type, chain, index, seen] of activity) net.activity.set(streamAddresses(key, type, chain, [index])[0]!, seen);
  const progress: number[] = [];
  return { progress, result: scanXpub(key, esplora.resolve, undefined, (n) => progress.push(n)) };
}

describe('fetchXpubBalanceDerived', () => {
  afterEach(() => setFetchTransport(async () => new Response('{}', { status: 503 })));

  it.each([
    ['an xpub', XPUB, 160],
    ['a ypub', YPUB, 40],
    ['a zpub', ZPUB, 40],
  ])('looks 20 deep into each stream of %s with no history, in one pass', async (_, key, count) => {
    setFetchTransport(net);
    setMempoolEndpoint(null);
    net.wait = () => new Promise((r) => setTimeout(r, 0));
    const progress: number[] = [];
    const result = await fetchXpubBalanceDerived(key, undefined, (n) => progress.push(n));
    expect(result).toEqual({ btc: 0, satsConfirmed: 0, satsUnconfirmed: 0, txCount: 0, addressesScanned: count });
    expect(progress).toEqual([count]);
    const streams = walletDeriver(key).types.flatMap((type) => [0, 1].flatMap((chain) => streamAddresses(key, type, chain as Chain, range(0, 20))));
    expect(looked()).toEqual(streams);
    expect(net.urls.every((url) => url.startsWith(`${serviceBase('explorer')}/address/`))).toBe(true);
    // The application's own limiter.
    expect(net.maxInFlight).toBe(4);
  });
});

describe('scan passes', () => {
  it('after one used address looks 100 past it in that stream only', async () => {
    const { progress, result } = scan(XPUB, [['p2wpkh', 0, 5, { chain: { funded: 70_000, txCount: 1 } }]]);
    expect(await result).toMatchObject({ satsConfirmed: 70_000, txCount: 1, addressesScanned: 246 });
    expect(progress).toEqual([160, 246]);
    expect(looked().slice(160)).toEqual(streamAddresses(XPUB, 'p2wpkh', 0, range(20, 106)));
  });

  it('takes the highest of several used addresses in one pass', async () => {
    const used = { chain: { funded: 1_000, txCount: 1 } };
    const { progress, result } = scan(ZPUB, [['p2wpkh', 0, 3, used], ['p2wpkh', 0, 17, used]]);
    expect(await result).toMatchObject({ satsConfirmed: 2_000, txCount: 2, addressesScanned: 138 });
    expect(progress).toEqual([40, 138]);
    expect(looked().slice(40)).toEqual(streamAddresses(ZPUB, 'p2wpkh', 0, range(20, 118)));
  });

  it('keeps going while each pass finds a newer used address', async () => {
    const used = { chain: { funded: 1, txCount: 1 } };
    const { progress, result } = scan(YPUB, [['p2shP2wpkh', 1, 19, used], ['p2shP2wpkh', 1, 110, used]]);
    expect(await result).toMatchObject({ satsConfirmed: 2, addressesScanned: 40 + 100 + 91 });
    expect(progress).toEqual([40, 140, 231]);
  });

  it('counts pending payments: an unconfirmed-only address is used, a pending spend is negative', async () => {
    const { result } = scan(ZPUB, [
      ['p2wpkh', 0, 0, { chain: { funded: 150_000, spent: 50_000, txCount: 2 } }],
      ['p2wpkh', 1, 2, { mempool: { funded: 25_000, txCount: 1 } }],
      ['p2wpkh', 0, 1, { chain: { funded: 10_000, txCount: 1 }, mempool: { spent: 4_000, txCount: 1 } }],
    ]);
    expect(await result).toEqual({
      btc: 0.00131,
      satsConfirmed: 110_000,
      satsUnconfirmed: 21_000,
      txCount: 5,
      addressesScanned: 40 + 82 + 83,
    });
  });

  it.each([
    ['short', -1],
    ['long', 1],
  ])('fails when the resolver answers a %s result list', async (_, extra) => {
    const resolver: BalanceResolver = async (batch) =>
      Array.from({ length: batch.length + extra }, () => ({ used: false, satsConfirmed: 0, satsUnconfirmed: 0, txCount: 0 }));
    await expect(scanXpub(ZPUB, resolver)).rejects.toThrow('Balance resolver returned a mismatched result count');
  });

  it('fails when the addresses together hold more bitcoin than there is', async () => {
    // In the first pass, the first `used` addresses hold 20 million BTC each.
    const holding = (used: number): BalanceResolver => {
      let pass = 0;
      return async (batch) =>
        batch.map((_, i) => {
          const full = pass === 0 && i < used;
          if (i === batch.length - 1) pass++;
          return { used: full, satsConfirmed: full ? 2_000_000_000_000_000 : 0, satsUnconfirmed: 0, txCount: full ? 1 : 0 };
        });
    };
    expect((await scanXpub(ZPUB, holding(1))).btc).toBe(20_000_000);
    await expect(scanXpub(ZPUB, holding(2))).rejects.toThrow(MORE_THAN_EXISTS);
  });

  it('fails with the lookup error, naming the address and never the key', async () => {
    const [bad] = streamAddresses(ZPUB, 'p2wpkh', 1, [7]);
    net.answerFor = (_, address) => (address === bad ? { status: 503 } : undefined);
    const failure = await scan(ZPUB).result.catch((error: Error) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(`esplora 503 from https://one.test/api for ${bad}`);
  });
});
