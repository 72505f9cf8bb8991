// The fake itself, so that a failing end-to-end test points at the application, not the fake.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { FakeServer } from './server';

let fake: FakeServer;
beforeEach(async () => {
  fake = await FakeServer.start();
});
afterEach(() => fake.stop());

describe('FakeServer', () => {
  it('answers each route as told and logs what it received', async () => {
    fake
      .route('GET', '/ok', { json: { price: 97000.5 } })
      .route('POST', '/echo', (r) => ({ status: 201, json: { got: r.body, q: r.query } }))
      .route('GET', '/limited', { status: 429, json: { error: 'slow down' } })
      .route('GET', '/broken', { body: '{"price": 97' });

    const ok = await fetch(`${fake.url}/ok`);
    expect([ok.status, await ok.json()]).toEqual([200, { price: 97000.5 }]);
    const echo = await fetch(`${fake.url}/echo?x=1`, { method: 'POST', body: 'hi' });
    expect([echo.status, await echo.json()]).toEqual([201, { got: 'hi', q: { x: '1' } }]);
    expect((await fetch(`${fake.url}/limited`)).status).toBe(429);
    expect((await fetch(`${fake.url}/missing`)).status).toBe(404);
    await expect((await fetch(`${fake.url}/broken`)).json()).rejects.toThrow();
    expect(fake.log.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /ok', 'POST /echo', 'GET /limited', 'GET /missing', 'GET /broken',
    ]);
  });

  it('drops connections, and sees a client give up on a hung route', async () => {
    fake.route('GET', '/drop', { drop: true }).route('GET', '/hang', { hang: true });
    await expect(fetch(`${fake.url}/drop`)).rejects.toThrow();
    await expect(fetch(`${fake.url}/hang`, { signal: AbortSignal.timeout(200) })).rejects.toThrow();
    await fake.waitFor(() => fake.requests('/hang')[0]?.clientClosed === true);
    expect(fake.requests('/hang')[0]!.answered).toBe(false);
  });
});
