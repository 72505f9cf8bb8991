// The bank-link credential: the host adds it to the pages' requests to the bank-link service
// (and to no other), makes it once, keeps it in the session's secret store, and sends the same
// one after a restart.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { BANK_PATHS, BankFake } from './fakes/bank';
import { FakeServer } from './fakes/server';
import { launch, makeHome, storedSecret, useServices, type AppHome, type RunningApp } from './harness';

let home: AppHome;
let app: RunningApp | undefined;
let bank: BankFake;
let elsewhere: FakeServer;

beforeEach(async () => {
  home = makeHome();
  bank = await BankFake.start();
  elsewhere = await FakeServer.start();
  useServices(home, { bankLink: bank.base });
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await bank.stop();
  await elsewhere.stop();
  home.remove();
});

// A POST from the page through coreFetch, as the bank client sends it; what the page saw.
function post(driver: RunningApp['driver'], url: string, headers: Record<string, string> = {}) {
  return driver.executeAsyncScript<{ status?: number; json?: unknown; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.__pellory.coreFetch(arguments[0], {
       method: 'POST', headers: { 'Content-Type': 'application/json', ...arguments[1] }, body: '{}',
     }).then(async (r) => done({ status: r.status, json: await r.json().catch(() => null) }))
       .catch((e) => done({ error: e.message }));`,
    url,
    headers,
  );
}

describe('the bank-link credential', () => {
  it('is made on the first call, sent in place of any the page gives, and the same after a restart', async () => {
    app = await launch(home);
    expect(storedSecret(home, 'bank-link-credential')).toBeNull();
    const linkToken = `${bank.base}${BANK_PATHS.linkToken}`;

    // Not yet known to the service: refused, but carrying the host's credential, not the page's.
    expect(await post(app.driver, linkToken, { Authorization: 'Bearer made-up-by-the-page' })).toEqual({
      status: 401,
      json: { error: 'Unauthorized' },
    });
    const credential = storedSecret(home, 'bank-link-credential');
    expect(credential).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(Buffer.from(credential!, 'base64url')).toHaveLength(32);
    expect(bank.calls.map((c) => c.authorization)).toEqual([`Bearer ${credential}`]);

    bank.accept(credential!);
    expect(await post(app.driver, linkToken)).toEqual({
      status: 200,
      json: { link_token: 'link-sandbox-0001', hosted_link_url: `${bank.base}/link/link-sandbox-0001` },
    });

    // Another service on the same host, and a redirect away from the bank: no credential goes there.
    expect((await post(app.driver, `${elsewhere.url}/api/plaid/desktop/link-token`)).status).toBe(404);
    expect(elsewhere.log[0]!.headers.authorization).toBeUndefined();
    bank.next('linkToken', { status: 303, headers: { location: `${elsewhere.url}/collect` } });
    expect((await post(app.driver, linkToken)).status).toBe(303);
    expect(elsewhere.requests('/collect')).toHaveLength(0);

    await app.quit();
    app = await launch(home);
    bank.reset();
    expect((await post(app.driver, linkToken)).status).toBe(200);
    expect(bank.calls.map((c) => c.authorization)).toEqual([`Bearer ${credential}`]);
    expect(storedSecret(home, 'bank-link-credential')).toBe(credential);
  });
});
