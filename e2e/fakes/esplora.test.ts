// The explorer fake itself, so that a failing end-to-end test points at the application.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { EsploraFake } from './esplora';

let fake: EsploraFake;
beforeEach(async () => {
  fake = await EsploraFake.start();
});
afterEach(() => fake.stop());

const lookup = async (address: string) => {
  const response = await fetch(`${fake.base}/address/${address}`);
  return { status: response.status, text: await response.text() };
};

describe('EsploraFake', () => {
  it('answers any address in the explorer shape, from the table or as unused, and logs the lookups', async () => {
    fake.activity('bc1qfunded', { chain: { funded: 150_000, spent: 50_000, txCount: 3 }, mempool: { funded: 2_000, txCount: 1 } });
    const funded = await lookup('bc1qfunded');
    expect(funded.status).toBe(200);
    expect(JSON.parse(funded.text)).toEqual({
      address: 'bc1qfunded',
      chain_stats: { funded_txo_count: 3, funded_txo_sum: 150_000, spent_txo_count: 0, spent_txo_sum: 50_000, tx_count: 3 },
      mempool_stats: { funded_txo_count: 1, funded_txo_sum: 2_000, spent_txo_count: 0, spent_txo_sum: 0, tx_count: 1 },
    });
    const unknown = JSON.parse((await lookup('1NeverSeen')).text);
    expect([unknown.chain_stats.tx_count, unknown.mempool_stats.tx_count]).toEqual([0, 0]);
    expect((await fetch(`${fake.server.url}/other`)).status).toBe(404);
    expect(fake.lookups()).toEqual(['bc1qfunded', '1NeverSeen']);
  });

  it('fails an address as told, as often as told, then answers', async () => {
    fake.fail('bc1qlimited', { kind: 'status', status: 429 }, 2).fail('bc1qbroken', { kind: 'malformed' });
    fake.fail('bc1qdown', { kind: 'status', status: 503 });
    expect((await lookup('bc1qlimited')).status).toBe(429);
    expect((await lookup('bc1qlimited')).status).toBe(429);
    expect((await lookup('bc1qlimited')).status).toBe(200);
    expect([(await lookup('bc1qdown')).status, (await lookup('bc1qdown')).status]).toEqual([503, 503]);
    const broken = await lookup('bc1qbroken');
    expect(broken.status).toBe(200);
    expect(() => JSON.parse(broken.text)).toThrow();
  });

  it.each([
    ['a slow address', (f: EsploraFake) => f.fail('bc1qslow', { kind: 'slow', delayMs: 30_000 })],
    ['a fixed latency', (f: EsploraFake) => f.latency(30_000)],
  ])('holds the answer back for %s', async (_, arrange) => {
    arrange(fake);
    const abort = new AbortController();
    const answer = fetch(`${fake.base}/address/bc1qslow`, { signal: abort.signal }).catch(() => 'gave up');
    await fake.server.waitFor(() => fake.lookups().length === 1);
    abort.abort();
    expect(await answer).toBe('gave up');
    await fake.server.waitFor(() => fake.server.log[0]!.clientClosed);
    expect(fake.server.log[0]!.answered).toBe(false);
  });
});
