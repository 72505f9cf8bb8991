// @vitest-environment happy-dom
// The frame's bank duties: the automatic sync once a day while a bank is linked, and the
// return links that finish a pending bank link.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { bankItem } from '../../e2e/fakes/bank-shapes';
import { createLocalStorageProvider } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData } from '../data/document';
import type { StoreProvider } from '../data/provider';
import { memoryStorage, storageHolding } from '../data/testing';
import { waitFor } from '../kit/testing';
import { historyOf } from '../spending/bank.testing';
import { AUTO_SYNC_KEY, hasBankReturnLink, runDailyBankSync } from '../spending/bankDaily';
import { BANK_PATHS, createBankClient, setBankClient } from '../spending/bankService';
import { App } from './App';
import { useBankSync, type LinkSubscriber } from './useBankSync';
import '../spending/bankLinks';

const BASE = 'https://bank.test';
let root: HTMLElement;
let requests: { path: string; body: unknown }[];
let exchangeAnswer: unknown;

function standInClient(provider: StoreProvider) {
  setBankClient(
    provider,
    createBankClient({
      provider,
      base: () => BASE,
      fetch: async (url, options) => {
        const path = url.slice(BASE.length);
        requests.push({ path, body: JSON.parse(String(options?.body)) });
        const json = path === BANK_PATHS.exchange ? exchangeAnswer : path === BANK_PATHS.linkToken ? { link_token: 'lt', hosted_link_url: 'https://link.test' } : { items: [bankItem('item-1')] };
        return new Response(JSON.stringify(json));
      },
      openLink: async () => true,
      pricing: { livePrice: () => 100_000, history: historyOf(null) },
    }),
  );
}

function storedDoc(links: number) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.onboardingCompleted = true;
  for (let i = 1; i <= links; i++) doc.plaidItems.push({ id: `l${i}`, itemId: `item-${i}`, status: 'active' });
  return doc;
}

async function start(storage: Storage) {
  const provider = createLocalStorageProvider({ storage });
  standInClient(provider);
  const data = { ...createDataCache(provider), provider };
  window.history.replaceState(null, '', '/overview');
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  return provider;
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  requests = [];
  exchangeAnswer = {};
  localStorage.removeItem(AUTO_SYNC_KEY);
});

afterEach(() => {
  render(null, root);
  root.remove();
  vi.restoreAllMocks();
});

describe('the daily bank sync', () => {
  it('runs once a day while a bank is linked, not at all without one', async () => {
    await start(storageHolding(storedDoc(0)));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(requests).toEqual([]);
    expect(localStorage.getItem(AUTO_SYNC_KEY)).toBeNull();
    await act(async () => render(null, root));

    const storage = storageHolding(storedDoc(1));
    const provider = await start(storage);
    await waitFor(() => provider.plaidItems!.list()[0]!.lastSyncedAt !== null);
    expect(requests.map((r) => r.path)).toEqual([BANK_PATHS.sync]);
    const today = localStorage.getItem(AUTO_SYNC_KEY);
    expect(today).toMatch(/^\d{4}-\d{2}-\d{2}$/);

    // The application opened again the same day.
    await act(async () => render(null, root));
    await start(storage);
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(requests).toHaveLength(1);
  });

  it('writes the day before syncing, so a failing sync is not retried that day; a new day syncs again', () => {
    const storage = memoryStorage();
    const sync = vi.fn(() => {
      throw new Error('never reached twice');
    });
    const day = new Date(2026, 11, 15, 8);
    expect(() => runDailyBankSync(sync, { storage, now: day })).toThrow();
    expect(storage.getItem(AUTO_SYNC_KEY)).toBe('2026-12-15');
    expect(runDailyBankSync(sync, { storage, now: new Date(2026, 11, 15, 23, 59) })).toBe(false);
    expect(runDailyBankSync(() => undefined, { storage, now: new Date(2026, 11, 16, 0, 1) })).toBe(true);
    expect(sync).toHaveBeenCalledOnce();
  });
});

describe('bank return links', () => {
  it.each([
    [['pellory://plaid?oauth_state_id=1'], true],
    [['https://example.com', 'PELLORY://Plaid/done'], true],
    [['pellory://settings'], false],
    [[], false],
    ['pellory://plaid', false],
    [[7, null], false],
  ])('%j is a bank return: %s', (links, expected) => {
    expect(hasBankReturnLink(links)).toBe(expected);
  });

  function Host({ provider, subscribe }: { provider: StoreProvider; subscribe: LinkSubscriber }) {
    useBankSync(provider, 0, false, { subscribeLinks: subscribe, inHost: true });
    return null;
  }

  it('finish the pending link inside the host; other links are ignored; the listener goes with the frame', async () => {
    const provider = createLocalStorageProvider({ storage: memoryStorage() });
    await provider.init();
    standInClient(provider);
    let listener: ((links: string[]) => void) | null = null;
    const stop = vi.fn();
    await act(async () => {
      render(<Host provider={provider} subscribe={(l) => ((listener = l), stop)} />, root);
    });
    const { bankClientFor } = await import('../spending/bankService');
    await bankClientFor(provider).startBankLink();
    exchangeAnswer = { item_id: 'item-9', institution: 'Credit Union' };
    listener!(['pellory://settings']);
    await act(async () => new Promise((r) => setTimeout(r, 10)));
    expect(requests.map((r) => r.path)).toEqual([BANK_PATHS.linkToken]);
    listener!(['PELLORY://Plaid?state=ok']);
    await waitFor(() => provider.plaidItems!.list().length === 1);
    expect(provider.plaidItems!.list()[0]).toMatchObject({ itemId: 'item-9', institutionName: 'Credit Union' });
    expect(provider.settings.get().txnMode).toBe('auto');
    await act(async () => render(null, root));
    expect(stop).toHaveBeenCalledOnce();
  });

  it('a failure to listen is logged and stops nothing', async () => {
    const provider = createLocalStorageProvider({ storage: memoryStorage() });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await act(async () => {
      render(<Host provider={provider} subscribe={() => Promise.reject(new Error('no bus'))} />, root);
    });
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(logged).toHaveBeenCalledWith('[plaid] deep-link init failed', expect.any(Error));
  });
});
