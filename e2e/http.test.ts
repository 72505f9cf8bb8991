// Outbound requests from the pages through the host's HTTP service, against a loopback fake.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { FakeServer } from './fakes/server';
import { launch, makeHome, type AppHome, type RunningApp } from './harness';

let home: AppHome;
let app: RunningApp;
let fake: FakeServer;

beforeAll(async () => {
  home = makeHome();
  app = await launch(home);
});
afterAll(async () => {
  await app.quit();
  home.remove();
});
beforeEach(async () => {
  fake = await FakeServer.start();
});
afterEach(() => fake.stop());

// Runs coreFetch in the page; resolves with what the page saw.
function pageFetch(url: string, options: string = 'undefined') {
  return app.driver.executeAsyncScript<{ ok?: boolean; status?: number; json?: unknown; url?: string; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.__pellory.coreFetch(arguments[0], ${options})
       .then(async (r) => done({ ok: r.ok, status: r.status, url: r.url, json: r.ok ? await r.json() : null }))
       .catch((e) => done({ error: e.message }));`,
    url,
  );
}

describe('coreFetch inside the host', () => {
  it('works without options and answers status, final URL and JSON', async () => {
    fake.route('GET', '/api/v3/simple/price', { json: { bitcoin: { usd: 97000.5 } } });
    const answer = await pageFetch(`${fake.url}/api/v3/simple/price?ids=bitcoin`);
    expect(answer).toEqual({ ok: true, status: 200, url: `${fake.url}/api/v3/simple/price?ids=bitcoin`, json: { bitcoin: { usd: 97000.5 } } });
  });

  it('sends method, headers and body, and never the revalidate hint', async () => {
    fake.route('POST', '/echo', { json: { fine: true } });
    const answer = await pageFetch(
      `${fake.url}/echo`,
      `{ method: 'POST', headers: { 'X-Probe': 'yes', 'Content-Type': 'application/json' }, body: '{"a":1}', revalidate: 60 }`,
    );
    expect(answer.ok).toBe(true);
    const [received] = fake.requests('/echo');
    expect(received!.headers['x-probe']).toBe('yes');
    expect(received!.body).toBe('{"a":1}');
    expect(JSON.stringify(received)).not.toMatch(/revalidate/i);
  });

  it.each([404, 429, 500])('resolves a %i answer with ok false', async (status) => {
    fake.route('GET', '/status', { status, json: { error: 'no' } });
    expect(await pageFetch(`${fake.url}/status`)).toMatchObject({ ok: false, status });
  });

  it('rejects on a dropped connection', async () => {
    fake.route('GET', '/drop', { drop: true });
    expect((await pageFetch(`${fake.url}/drop`)).error).toBeTruthy();
  });

  it('an abort cancels the request at the host: the server sees the connection closed', async () => {
    fake.route('GET', '/hang', { hang: true });
    const pending = app.driver.executeAsyncScript<string>(
      `const done = arguments[arguments.length - 1];
       const controller = new AbortController();
       window.__pellory.coreFetch(arguments[0], { signal: controller.signal })
         .then(() => done('resolved'), (e) => done(e.message));
       window.__abortHang = () => controller.abort();`,
      `${fake.url}/hang`,
    );
    await fake.waitFor(() => fake.requests('/hang').length === 1);
    // The window stays responsive while the request waits.
    expect(await app.driver.executeScript('return document.readyState')).toBe('complete');
    await app.driver.executeScript('window.__abortHang()');
    expect(await pending).toBe('Request cancelled');
    await fake.waitFor(() => fake.requests('/hang')[0]!.clientClosed);
  });

  it('fails at once with "Request cancelled" when the signal is already aborted', async () => {
    fake.route('GET', '/never', { json: {} });
    expect(await pageFetch(`${fake.url}/never`, `{ signal: AbortSignal.abort() }`)).toEqual({ error: 'Request cancelled' });
    expect(fake.requests('/never')).toHaveLength(0);
  });

  it('a new page load cancels the requests of the page before it', async () => {
    fake.route('GET', '/slow', { hang: true }).route('GET', '/quick', { json: { n: 1 } });
    await app.driver.executeScript(`window.__pellory.coreFetch(arguments[0]).catch(() => {})`, `${fake.url}/slow`);
    await fake.waitFor(() => fake.requests('/slow').length === 1);
    await app.driver.navigate().refresh();
    await fake.waitFor(() => fake.requests('/slow')[0]!.clientClosed);
    // The new page's requests start afresh.
    await app.driver.wait(async () => (await app.driver.executeScript('return Boolean(window.__pellory)')) === true, 10_000);
    expect(await pageFetch(`${fake.url}/quick`)).toMatchObject({ ok: true, json: { n: 1 } });
  });
});

