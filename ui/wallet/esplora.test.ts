import { beforeEach, describe, expect, it } from 'vitest';

import type { Answer } from '../../e2e/fakes/answer';
import { serviceBase } from '../data/services';
import { createEsplora, createLimiter, explorerEndpoints, setMempoolEndpoint, type Esplora, type Limiter } from './esplora';
import { explorerStandIn, testTime, type ExplorerStandIn, type TestTime } from './esplora.testing';
import type { BatchItem } from './scan';

const PRIMARY = 'https://primary.test/api';
const SECONDARY = 'https://secondary.test/api';
const ADDRESS = 'bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu';

let net: ExplorerStandIn;
let time: TestTime;
let limiter: Limiter;
let esplora: Esplora;

beforeEach(() => {
  net = explorerStandIn();
  time = testTime();
  limiter = createLimiter(4);
  esplora = createEsplora({ fetcher: net, defaults: () => [PRIMARY, SECONDARY], limiter, time });
});

const items = (n: number, prefix = 'bc1qaddress'): BatchItem[] =>
  Array.from({ length: n }, (_, index) => ({ type: 'p2wpkh', chain: 0, index, address: `${prefix}${index}` }));

async function until(test: () => boolean) {
  for (let i = 0; !test(); i++) {
    if (i > 1000) throw new Error('never happened');
    await new Promise((r) => setTimeout(r, 0));
  }
}

describe('one lookup', () => {
  const TOO_MANY: Answer = { status: 429, body: 'Too Many Requests' };
  // The n-th request (from 0) gets plan[n]; after the plan, the real answer.
  const cases: [string, (Answer | 'rejects')[], string[], number[], string | null][] = [
    ['a 429 from the primary goes to the secondary after 500 ms', [TOO_MANY], [PRIMARY, SECONDARY], [500], null],
    [
      'failures of every kind rotate back and forth with a doubling back-off',
      [{ status: 503 }, { body: '{"chain_stats":' }, { drop: true }, TOO_MANY],
      [PRIMARY, SECONDARY, PRIMARY, SECONDARY, PRIMARY],
      [500, 1000, 2000, 4000],
      null,
    ],
    [
      'five failures fail with the last one',
      [TOO_MANY, TOO_MANY, TOO_MANY, TOO_MANY, { status: 502 }],
      [PRIMARY, SECONDARY, PRIMARY, SECONDARY, PRIMARY],
      [500, 1000, 2000, 4000],
      `esplora 502 from ${PRIMARY} for ${ADDRESS}`,
    ],
    [
      'a failure that is not an error object names the address',
      ['rejects', 'rejects', 'rejects', 'rejects', 'rejects'],
      [PRIMARY, SECONDARY, PRIMARY, SECONDARY, PRIMARY],
      [500, 1000, 2000, 4000],
      `Failed to fetch address ${ADDRESS}`,
    ],
  ];

  it.each(cases)('%s', async (_, plan, bases, sleeps, error) => {
    const answers = [...plan];
    const fetcher = (url: string, options?: Parameters<ExplorerStandIn>[1]) => {
      const next = answers.shift();
      if (next === 'rejects') {
        net.urls.push(url);
        return Promise.reject('offline');
      }
      net.answerFor = () => next;
      return net(url, options);
    };
    esplora = createEsplora({ fetcher, defaults: () => [PRIMARY, SECONDARY], limiter, time });
    net.activity.set(ADDRESS, { chain: { funded: 5_000, txCount: 1 } });

    const outcome = await esplora.resolve(items(1, ADDRESS).map((item) => ({ ...item, address: ADDRESS }))).catch((e: unknown) => e);
    expect(net.urls).toEqual(bases.map((base) => `${base}/address/${ADDRESS}`));
    expect(time.sleeps).toEqual(sleeps);
    expect(time.timers).toEqual(bases.map(() => 12_000));
    if (error === null) {
      expect(outcome).toEqual([{ used: true, satsConfirmed: 5_000, satsUnconfirmed: 0, txCount: 1 }]);
    } else {
      expect(outcome).toBeInstanceOf(Error);
      expect((outcome as Error).message).toBe(error);
    }
    expect([limiter.inFlight, limiter.waiting]).toEqual([0, 0]);
  });

  it('gives an attempt 12 s, then tries the next endpoint', async () => {
    net.answerFor = (url) => (url.startsWith(PRIMARY) ? { hang: true } : undefined);
    const answer = esplora.lookup(ADDRESS);
    await until(() => net.inFlight === 1);
    expect(time.fireTimers()).toBe(1);
    expect(await answer).toMatchObject({ address: ADDRESS, chain_stats: { tx_count: 0 } });
    expect(net.urls.map((url) => url.startsWith(PRIMARY))).toEqual([true, false]);
    expect([net.aborted, time.sleeps]).toEqual([1, [500]]);
  });

  it('fails with the time-out when every attempt runs out of time', async () => {
    esplora.setEndpoint(PRIMARY);
    net.answerFor = () => ({ hang: true });
    const answer = esplora.lookup(ADDRESS).catch((e: Error) => e.message);
    for (let attempt = 0; attempt < 5; attempt++) await until(() => time.fireTimers() === 1);
    expect(await answer).toBe(`esplora timed out after 12 s from ${PRIMARY} for ${ADDRESS}`);
    expect(net.aborted).toBe(5);
  });

  it('carries the status of an error answer', async () => {
    net.answerFor = () => ({ status: 503 });
    await expect(esplora.lookup(ADDRESS)).rejects.toMatchObject({ status: 503, name: 'EsploraError' });
  });

  it('refuses an answer without the confirmed figures', async () => {
    net.answerFor = () => ({ json: { address: ADDRESS } });
    await expect(esplora.resolve(items(1))).rejects.toThrow('esplora answer without chain_stats for bc1qaddress0');
  });

  it('asks for an explorer answer’s time and size', async () => {
    await esplora.lookup(ADDRESS);
    expect(net.options[0]).toMatchObject({ timeoutMs: 12_000, maxBytes: 64 * 1024 });
  });
});

// Figures no address can have fail the lookup like an unreadable answer: a wrong balance is
// worse than none.
describe('hostile figures', () => {
  const stats = (funded: string, spent = '0', count = '1') => `{"funded_txo_sum": ${funded}, "spent_txo_sum": ${spent}, "tx_count": ${count}}`;
  it.each<[string, string]>([
    ['more sats than there are bitcoin', `{"chain_stats": ${stats('2100000000000001')}}`],
    ['an infinite sum (1e999)', `{"chain_stats": ${stats('1e999')}}`],
    ['a fraction of a sat', `{"chain_stats": ${stats('1.5')}}`],
    ['a negative sum', `{"chain_stats": ${stats('-5')}}`],
    ['more spent than ever received', `{"chain_stats": ${stats('5', '6')}}`],
    ['a fractional count', `{"chain_stats": ${stats('5', '0', '0.5')}}`],
    ['a pending sum beyond every bitcoin', `{"chain_stats": ${stats('5')}, "mempool_stats": ${stats('1e20')}}`],
  ])('%s', async (_, body) => {
    net.answerFor = () => ({ body });
    await expect(esplora.resolve(items(1))).rejects.toThrow('esplora answer with impossible figures for bc1qaddress0');
  });
});

describe('endpoints', () => {
  it('a user endpoint replaces both defaults, without trailing slashes; empty restores them', async () => {
    const defaults = [serviceBase('explorer'), serviceBase('explorerSecondary')];
    expect(explorerEndpoints()).toEqual(defaults);
    setMempoolEndpoint('https://node.example/api//');
    expect(explorerEndpoints()).toEqual(['https://node.example/api']);
    setMempoolEndpoint('');
    expect(explorerEndpoints()).toEqual(defaults);
    setMempoolEndpoint(' http://10.0.0.5:3002/ ');
    setMempoolEndpoint(null);
    expect(explorerEndpoints()).toEqual(defaults);
  });

  it('sends every attempt to a user endpoint', async () => {
    esplora.setEndpoint('https://node.example/api/');
    net.answerFor = () => ({ status: 500 });
    await expect(esplora.lookup(ADDRESS)).rejects.toThrow(`esplora 500 from https://node.example/api for ${ADDRESS}`);
    expect(net.urls).toEqual(Array(5).fill(`https://node.example/api/address/${ADDRESS}`));
  });
});

describe('a batch', () => {
  it('keeps at most four lookups in flight, asked in the batch order, also across concurrent batches', async () => {
    net.wait = () => new Promise((r) => setTimeout(r, 0));
    const other = createEsplora({ fetcher: net, defaults: () => [SECONDARY], limiter, time });
    const [mine, theirs] = await Promise.all([esplora.resolve(items(60, 'a')), other.resolve(items(40, 'b'))]);
    expect([mine.length, theirs.length]).toEqual([60, 40]);
    expect(net.maxInFlight).toBe(4);
    const order = (prefix: string) => net.urls.filter((url) => url.includes(`/address/${prefix}`));
    expect(order('a')).toEqual(items(60, 'a').map((item) => `${PRIMARY}/address/${item.address}`));
    expect(order('b')).toEqual(items(40, 'b').map((item) => `${SECONDARY}/address/${item.address}`));
  });

  it('an abort cancels the requests in flight and the ones waiting for a slot', async () => {
    net.answerFor = () => ({ hang: true });
    const abort = new AbortController();
    const batch = esplora.resolve(items(10), abort.signal);
    await until(() => net.inFlight === 4);
    abort.abort();
    await expect(batch).rejects.toThrow('Request cancelled');
    expect([net.urls.length, net.aborted]).toEqual([4, 4]);
    expect([limiter.inFlight, limiter.waiting]).toEqual([0, 0]);
    expect(time.sleeps).toEqual([]);
  });

  it('an abort ends a back-off wait', async () => {
    time.holdSleeps = true;
    net.answerFor = () => ({ status: 503 });
    const abort = new AbortController();
    const batch = esplora.resolve(items(1), abort.signal);
    await until(() => time.sleeps.length === 1);
    abort.abort();
    await expect(batch).rejects.toThrow('Request cancelled');
    expect(net.urls).toHaveLength(1);
  });

  it('fails at the first failed lookup and stops the others', async () => {
    net.answerFor = (_, address) => (address === 'bc1qaddress0' ? { status: 500 } : { hang: true });
    await expect(esplora.resolve(items(4))).rejects.toThrow(`esplora 500 from ${PRIMARY} for bc1qaddress0`);
    expect(net.aborted).toBe(3);
    expect([limiter.inFlight, limiter.waiting]).toEqual([0, 0]);
  });
});
