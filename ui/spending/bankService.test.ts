// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';

import { bankAccount, bankItem, bankTxn } from '../../e2e/fakes/bank-shapes';
import type { Answer } from '../../e2e/fakes/answer';
import { emptyData } from '../data/document';
import type { FetchOptions } from '../data/http';
import { bankStore, historyOf } from './bank.testing';
import { BANK_PATHS, BANK_TEXT, createBankClient, LINK_POLL_MS, LINK_WAIT_MS, type BankClientOptions } from './bankService';

const BASE = 'https://bank.test';
const LINK_PAGE = 'https://link.test/start';

// The bank-link service as a table of answers per path; a function answers each request anew.
function service() {
  const routes = new Map<string, Answer | ((body: Record<string, unknown>) => Answer)>();
  const log: { path: string; body: Record<string, unknown>; headers: Headers }[] = [];
  const fetch = async (url: string, options?: FetchOptions) => {
    const path = url.slice(BASE.length);
    const body = JSON.parse(String(options?.body ?? '{}')) as Record<string, unknown>;
    log.push({ path, body, headers: new Headers(options?.headers) });
    const route = routes.get(path);
    const answer = typeof route === 'function' ? route(body) : (route ?? { status: 404, json: { error: 'no route' } });
    if (answer.drop) throw new TypeError('connection lost');
    if (answer.hang) {
      return new Promise<Response>((_, fail) => options?.signal?.addEventListener('abort', () => fail(new Error('Request cancelled'))));
    }
    return new Response(answer.body ?? JSON.stringify(answer.json ?? {}), { status: answer.status ?? 200 });
  };
  return { routes, log, fetch, paths: () => log.map((r) => r.path) };
}

// A client over a fresh store, on a virtual clock that each wait moves on.
async function setup(options: Partial<BankClientOptions> = {}, doc = emptyData(new Date('2026-01-01T00:00:00.000Z'))) {
  const store = await bankStore(doc);
  const clock = store.clock;
  clock.t = new Date(2026, 11, 15, 12).getTime();
  const svc = service();
  const opened: string[] = [];
  const sleeps: number[] = [];
  let onSleep: () => void = () => undefined;
  const client = createBankClient({
    provider: store.provider,
    fetch: svc.fetch,
    base: () => BASE,
    openLink: async (url) => (opened.push(url), true),
    now: () => new Date(clock.t),
    sleep: async (ms) => {
      sleeps.push(ms);
      clock.t += ms;
      onSleep();
    },
    pricing: { livePrice: () => 100_000, history: historyOf(null) },
    ...options,
  });
  return { ...store, client, svc, opened, sleeps, setOnSleep: (run: () => void) => (onSleep = run) };
}

const linkToken = { json: { link_token: 'lt-1', hosted_link_url: LINK_PAGE } };
const finished = (extra: Record<string, unknown> = {}) => ({
  json: { item_id: 'item-1', institution: 'First Bank', sync: { added: [bankTxn('t1')], accounts: [bankAccount('acc-checking')], items: [bankItem('item-1')] }, ...extra },
});

afterEach(() => vi.restoreAllMocks());

describe('callBankService', () => {
  it.each<[string, Answer, { ok: boolean; error: string | null; json: object }]>([
    ['a success', { json: { fine: true } }, { ok: true, error: null, json: { fine: true } }],
    ['a success whose body is not JSON', { body: '{"fine":' }, { ok: true, error: null, json: {} }],
    ['a failure with its error', { status: 500, json: { error: 'Plaid is down' } }, { ok: false, error: 'Plaid is down', json: { error: 'Plaid is down' } }],
    ['a failure without one', { status: 502, body: '<html>' }, { ok: false, error: BANK_TEXT.failed, json: {} }],
    ['a failure with an empty error', { status: 400, json: { error: '  ' } }, { ok: false, error: BANK_TEXT.failed, json: { error: '  ' } }],
    ['a dropped connection', { drop: true }, { ok: false, error: BANK_TEXT.network, json: {} }],
  ])('%s', async (_, answer, expected) => {
    const { client, svc } = await setup();
    svc.routes.set('/x', answer);
    expect(await client.callBankService('/x', { a: 1 })).toMatchObject(expected);
    expect(svc.log[0]!.headers.get('content-type')).toBe('application/json');
    expect(svc.log[0]!.body).toEqual({ a: 1 });
  });

  it('gives up on an answer that never comes', async () => {
    const { client, svc } = await setup({ requestTimeoutMs: 20 });
    svc.routes.set('/x', { hang: true });
    expect(await client.callBankService('/x', {})).toMatchObject({ ok: false, error: BANK_TEXT.network });
  });

  it('goes to the service chosen in Settings, telling the host first; an address the host refuses sends nothing', async () => {
    const told: (string | null)[] = [];
    const urls: string[] = [];
    let refuse = false;
    const { client, provider } = await setup({
      base: undefined,
      fetch: async (url) => (urls.push(url), new Response('{}')),
      chooseService: async (chosen) => {
        told.push(chosen);
        if (refuse) throw 'The bank-link service must be an https:// address.';
      },
    });
    provider.settings.patch({ bankLinkEndpoint: 'https://bank.test/' });
    expect(await client.callBankService('/x', {})).toMatchObject({ ok: true });
    provider.settings.patch({ bankLinkEndpoint: null });
    expect(await client.callBankService('/x', {})).toMatchObject({ ok: true });
    expect(urls).toEqual(['https://bank.test/x', 'https://api.pellory.app/x']);
    expect(told).toEqual(['https://bank.test', null]);

    refuse = true;
    provider.settings.patch({ bankLinkEndpoint: 'http://bank.test' });
    expect(await client.callBankService('/x', {})).toMatchObject({ ok: false, error: 'The bank-link service must be an https:// address.' });
    expect(urls).toHaveLength(2);
    expect(told.at(-1)).toBe('http://bank.test');
  });

  it('401: every connected link needs connecting again, and the error says so', async () => {
    const doc = emptyData();
    doc.plaidItems.push({ itemId: 'a', status: 'active' }, { itemId: 'b', status: 'removed' });
    const { client, svc, provider } = await setup({}, doc);
    svc.routes.set(BANK_PATHS.sync, { status: 401, json: { error: 'unknown installation' } });
    expect(await client.syncBanks()).toMatchObject({ ok: false, error: BANK_TEXT.relink, status: 401 });
    expect(provider.plaidItems!.list().map((l) => l.status)).toEqual(['login_required', 'removed']);
  });
});

describe('linking a bank', () => {
  it('start asks for a link page and opens it; refusals and failures say why', async () => {
    const { client, svc, opened } = await setup();
    svc.routes.set(BANK_PATHS.linkToken, linkToken);
    expect(await client.startBankLink()).toMatchObject({ ok: true });
    expect(opened).toEqual([LINK_PAGE]);
    expect(client.hasPendingLink()).toBe(true);
    expect(svc.log[0]!.body).toEqual({});

    for (const [answer, error] of [
      [{ json: { link_token: 'lt' } }, BANK_TEXT.unavailable],
      [{ json: { hosted_link_url: LINK_PAGE } }, BANK_TEXT.unavailable],
      [{ status: 503, json: { error: 'Linking paused' } }, 'Linking paused'],
    ] as const) {
      svc.routes.set(BANK_PATHS.linkToken, answer);
      expect(await client.startBankLink()).toMatchObject({ ok: false, error });
    }
    const { client: refusing, svc: svc2 } = await setup({ openLink: async () => false });
    svc2.routes.set(BANK_PATHS.linkToken, linkToken);
    expect(await refusing.startBankLink()).toMatchObject({ ok: false, error: BANK_TEXT.cannotOpen });
    const { client: throwing, svc: svc3 } = await setup({ openLink: () => Promise.reject(new Error('no browser')) });
    svc3.routes.set(BANK_PATHS.linkToken, linkToken);
    expect(await throwing.startBankLink()).toMatchObject({ ok: false, error: BANK_TEXT.cannotOpen });
  });

  it('the default opener opens only https addresses', async () => {
    const { openLinkPage } = await import('./bankService');
    const open = vi.spyOn(window, 'open').mockImplementation(() => ({ opener: {} }) as Window);
    expect(await openLinkPage('http://link.test/start')).toBe(false);
    expect(await openLinkPage('javascript:alert(1)')).toBe(false);
    expect(open).not.toHaveBeenCalled();
    expect(await openLinkPage(LINK_PAGE)).toBe(true);
    expect(open).toHaveBeenCalledWith(LINK_PAGE, '_blank');
  });

  it('waiting polls every 3 seconds until the service has the link, then stores it, its sync and bank-sync mode', async () => {
    const { client, svc, provider, sleeps, saves } = await setup();
    svc.routes.set(BANK_PATHS.linkToken, linkToken);
    let polls = 0;
    svc.routes.set(BANK_PATHS.exchange, () => (++polls < 3 ? { json: { status: 'pending' } } : finished()));
    await client.startBankLink();
    const linked = vi.fn();
    const savesBefore = saves();
    expect(await client.waitForBankLink(linked)).toMatchObject({ ok: true });
    expect(linked).toHaveBeenCalledOnce();
    expect(sleeps).toEqual([LINK_POLL_MS, LINK_POLL_MS]);
    expect(svc.log.filter((r) => r.path === BANK_PATHS.exchange).map((r) => r.body)).toEqual(Array(3).fill({ link_token: 'lt-1' }));
    expect(provider.plaidItems!.list()).toMatchObject([{ itemId: 'item-1', institutionName: 'First Bank', status: 'active', institutionId: null }]);
    expect(provider.settings.get().txnMode).toBe('auto');
    expect(provider.transactions!.list()).toMatchObject([{ plaidTransactionId: 't1', source: 'plaid' }]);
    expect(provider.accounts!.list()).toMatchObject([{ plaidAccountId: 'acc-checking' }]);
    expect(saves() - savesBefore).toBe(1);
    expect(client.hasPendingLink()).toBe(false);
    expect(await client.waitForBankLink()).toMatchObject({ ok: false, error: BANK_TEXT.notLinking });
  });

  it('a failed exchange ends the wait at once; five minutes without the link time out', async () => {
    const { client, svc, provider } = await setup();
    svc.routes.set(BANK_PATHS.linkToken, linkToken);
    svc.routes.set(BANK_PATHS.exchange, { status: 500, json: { error: 'exchange failed' } });
    await client.startBankLink();
    expect(await client.waitForBankLink()).toMatchObject({ ok: false, error: 'exchange failed' });

    svc.routes.set(BANK_PATHS.exchange, { json: {} });
    const before = svc.log.length;
    expect(await client.waitForBankLink()).toMatchObject({ ok: false, error: BANK_TEXT.timedOut });
    expect(svc.log.length - before).toBe(LINK_WAIT_MS / LINK_POLL_MS);
    expect(provider.plaidItems!.list()).toEqual([]);
    expect(provider.settings.get().txnMode).toBe('manual');
  });

  it('a return link finishes the link once; the waiting loop then ends without another exchange', async () => {
    const { client, svc, provider, setOnSleep } = await setup();
    svc.routes.set(BANK_PATHS.linkToken, linkToken);
    let ready = false;
    svc.routes.set(BANK_PATHS.exchange, () => (ready ? finished() : { json: {} }));
    await client.startBankLink();
    const deepLinked: Promise<unknown>[] = [];
    setOnSleep(() => {
      if (deepLinked.length > 0) return;
      ready = true;
      deepLinked.push(client.finishBankLinkFromDeepLink());
    });
    const linked = vi.fn();
    expect(await client.waitForBankLink(linked)).toMatchObject({ ok: true });
    await Promise.all(deepLinked);
    expect(svc.paths().filter((p) => p === BANK_PATHS.exchange)).toHaveLength(2);
    expect(provider.plaidItems!.list()).toHaveLength(1);
    expect(linked).not.toHaveBeenCalled();
    expect(await client.finishBankLinkFromDeepLink()).toBeNull();
  });

  it('a return link the service has not finished yet leaves the link pending for the waiting loop', async () => {
    const { client, svc, provider } = await setup();
    svc.routes.set(BANK_PATHS.linkToken, linkToken);
    svc.routes.set(BANK_PATHS.exchange, { json: {} });
    await client.startBankLink();
    expect(await client.finishBankLinkFromDeepLink()).toMatchObject({ ok: true });
    expect(client.hasPendingLink()).toBe(true);
    svc.routes.set(BANK_PATHS.exchange, finished());
    expect(await client.waitForBankLink()).toMatchObject({ ok: true });
    expect(provider.plaidItems!.list()).toHaveLength(1);
  });

  it('a newer link replaces the pending one: the older wait ends successfully', async () => {
    const { client, svc, setOnSleep } = await setup();
    svc.routes.set(BANK_PATHS.linkToken, linkToken);
    svc.routes.set(BANK_PATHS.exchange, { json: {} });
    await client.startBankLink();
    setOnSleep(() => {
      svc.routes.set(BANK_PATHS.linkToken, { json: { link_token: 'lt-2', hosted_link_url: LINK_PAGE } });
      void client.startBankLink();
    });
    expect(await client.waitForBankLink()).toMatchObject({ ok: true });
    expect(client.hasPendingLink()).toBe(true);
  });
});

describe('sync and unlink', () => {
  it('sync sends the local date and offset and applies the payload; an unreadable success changes nothing', async () => {
    const doc = emptyData();
    doc.accounts.push({ id: 'b', name: 'Bank', type: 'depository', balanceUsd: 1, isLiability: false, sortOrder: 0, plaidAccountId: 'p1' });
    const { client, svc, provider } = await setup({}, doc);
    svc.routes.set(BANK_PATHS.sync, { body: 'not json' });
    expect(await client.syncBanks()).toMatchObject({ ok: false, error: BANK_TEXT.failed });
    expect(provider.accounts!.list()).toHaveLength(1);
    expect(svc.log[0]!.body).toEqual({ localDate: '2026-12-15', tzOffset: new Date(2026, 11, 15, 12).getTimezoneOffset() });

    svc.routes.set(BANK_PATHS.sync, { json: { added: [bankTxn('t1')], accounts: [] } });
    expect(await client.syncBanks()).toMatchObject({ ok: true });
    expect(provider.transactions!.list()).toHaveLength(1);
    expect(provider.accounts!.list()).toEqual([]);
  });

  function linkedDoc(items: string[]) {
    const doc = emptyData();
    doc.settings.txnMode = 'auto';
    for (const itemId of items) doc.plaidItems.push({ id: itemId, itemId, status: 'active' });
    doc.accounts.push(
      { id: 'm', name: 'Cash', type: 'Cash', balanceUsd: 5, isLiability: false, sortOrder: 0 },
      { id: 'b1', name: 'Checking', type: 'depository', balanceUsd: 1, isLiability: false, sortOrder: 1, plaidAccountId: 'p1' },
      { id: 'b2', name: 'Savings', type: 'depository', balanceUsd: 2, isLiability: false, sortOrder: 2, plaidAccountId: 'p2' },
    );
    doc.transactions.push({ id: 'x', date: '2026-12-01', merchant: 'Shop', amountUsd: 3, category: 'necessary', source: 'plaid', plaidTransactionId: 't1' });
    return doc;
  }

  it('unlinking the last bank takes the bank accounts away, keeps the transactions and brings hand entry back', async () => {
    const { client, svc, provider, saves } = await setup({}, linkedDoc(['item-1']));
    svc.routes.set(BANK_PATHS.unlink, { json: { removed: true } });
    const before = saves();
    expect(await client.unlinkBank('item-1')).toMatchObject({ ok: true, json: { removed: true } });
    expect(svc.log.map((r) => [r.path, r.body])).toEqual([[BANK_PATHS.unlink, { item_id: 'item-1' }]]);
    expect(provider.plaidItems!.list()).toEqual([]);
    expect(provider.accounts!.list().map((a) => a.id)).toEqual(['m']);
    expect(provider.transactions!.list()).toHaveLength(1);
    expect(provider.settings.get().txnMode).toBe('manual');
    expect(saves() - before).toBe(1);
  });

  it('unlinking one of two syncs the rest, whose accounts list drops the unlinked bank’s accounts', async () => {
    const { client, svc, provider } = await setup({}, linkedDoc(['item-1', 'item-2']));
    svc.routes.set(BANK_PATHS.unlink, { json: {} });
    svc.routes.set(BANK_PATHS.sync, { json: { accounts: [bankAccount('p2')], items: [bankItem('item-2')] } });
    expect(await client.unlinkBank('item-1')).toMatchObject({ ok: true });
    expect(svc.paths()).toEqual([BANK_PATHS.unlink, BANK_PATHS.sync]);
    expect(provider.plaidItems!.list().map((l) => l.itemId)).toEqual(['item-2']);
    expect(provider.accounts!.list().map((a) => a.id)).toEqual(['m', 'b2']);
    expect(provider.settings.get().txnMode).toBe('auto');
  });

  it('a failed unlink changes nothing; one the service answers 401 removes the link here', async () => {
    const { client, svc, provider } = await setup({}, linkedDoc(['item-1']));
    svc.routes.set(BANK_PATHS.unlink, { status: 500, json: { error: 'Try later' } });
    expect(await client.unlinkBank('item-1')).toMatchObject({ ok: false, error: 'Try later' });
    expect(provider.plaidItems!.list()).toHaveLength(1);
    expect(provider.accounts!.list()).toHaveLength(3);

    svc.routes.set(BANK_PATHS.unlink, { status: 401, json: {} });
    expect(await client.unlinkBank('item-1')).toMatchObject({ ok: true });
    expect(provider.plaidItems!.list()).toEqual([]);
    expect(provider.settings.get().txnMode).toBe('manual');
  });
});
