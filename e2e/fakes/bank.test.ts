// The bank-link fake itself, so that a failing end-to-end test points at the application.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { BANK_PATHS, BankFake } from './bank';

let fake: BankFake;
beforeEach(async () => {
  fake = await BankFake.start();
});
afterEach(() => fake.stop());

const call = async (path: string, body: unknown, credential?: string, method = 'POST') => {
  const response = await fetch(`${fake.base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(credential ? { Authorization: `Bearer ${credential}` } : {}) },
    body: method === 'POST' ? JSON.stringify(body) : undefined,
  });
  return { status: response.status, json: await response.json() };
};

describe('BankFake', () => {
  it('answers only an accepted credential, and logs every call', async () => {
    fake.accept('good');
    expect(await call(BANK_PATHS.linkToken, {})).toEqual({ status: 401, json: { error: 'Unauthorized' } });
    expect((await call(BANK_PATHS.linkToken, {}, 'wrong')).status).toBe(401);
    const linked = await call(BANK_PATHS.linkToken, {}, 'good');
    expect(linked.status).toBe(200);
    expect(linked.json).toEqual({ link_token: 'link-sandbox-0001', hosted_link_url: `${fake.base}/link/link-sandbox-0001` });
    expect(fake.calls.map((c) => [c.authorization, c.authorized])).toEqual([
      [undefined, false],
      ['Bearer wrong', false],
      ['Bearer good', true],
    ]);
  });

  it('checks each path’s body and answers from its queue, then its standing answer', async () => {
    fake.accept('good');
    expect((await call(BANK_PATHS.exchange, {}, 'good')).status).toBe(400);
    expect((await call(BANK_PATHS.sync, { localDate: '2026-1-1', tzOffset: 0 }, 'good')).status).toBe(400);
    expect((await call(BANK_PATHS.unlink, { item_id: 7 }, 'good')).status).toBe(400);
    expect((await call(BANK_PATHS.unlink, { item_id: 'i' }, 'good', 'PUT')).status).toBe(405);

    fake.next('exchange', { json: {} }, { json: { item_id: 'item-1', institution: 'First Platypus Bank' } });
    const exchange = (link_token: string) => call(BANK_PATHS.exchange, { link_token }, 'good');
    expect((await exchange('t')).json).toEqual({});
    expect((await exchange('t')).json).toEqual({ item_id: 'item-1', institution: 'First Platypus Bank' });
    expect((await exchange('t')).json).toEqual({});
    fake.answerWith('sync', { status: 503, json: { error: 'Bank sync is down' } });
    expect(await call(BANK_PATHS.sync, { localDate: '2026-01-01', tzOffset: -60 }, 'good')).toEqual({
      status: 503,
      json: { error: 'Bank sync is down' },
    });
    const token = { link_token: 't' };
    expect(fake.callsOf('exchange').map((c) => c.body)).toEqual([{}, token, token, token]);
  });
});
