// @vitest-environment happy-dom
// The Settings page and the backup reminder in the real frame over a local-storage store (the
// pages outside the desktop host). The price comes from a stand-in market at $80,000.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../../data/backings';
import { createDataCache } from '../../data/cache';
import { emptyData, toExport, type StoreDocument } from '../../data/document';
import type { StoreProvider } from '../../data/provider';
import { memoryStorage } from '../../data/testing';
import { App } from '../../frame/App';
import { typeInto, waitFor } from '../../kit/testing';
import { useQuotedPrice } from '../../market/testing';
import { explorerEndpoints } from '../../wallet/esplora';
import { RUN_INDEX_KEY, RUN_KEY, RUN_TS_KEY } from '../onboarding/answers';
import { NUDGE_DISMISSED_KEY } from './settings';
import { SettingsPage } from './SettingsPage';
import { SECTION_VIEWS } from '../../context/registries';

const STAMP = '2026-01-01T00:00:00.000Z';
let root: HTMLElement;
let provider: StoreProvider;
let storage: Storage;
let left: string[];

function documentWith(edit: (doc: StoreDocument) => void = () => undefined): StoreDocument {
  const doc = emptyData(new Date(STAMP));
  doc.settings.onboardingCompleted = true;
  edit(doc);
  return doc;
}

async function mount(doc: StoreDocument, { failWrites = false, path = '/settings' } = {}) {
  storage = memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }, failWrites);
  window.history.replaceState(null, '', path);
  provider = createLocalStorageProvider({ storage });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  await waitFor(() => text('.live-price-value') !== null);
}

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const $$ = <T extends Element = HTMLElement>(selector: string) => [...document.querySelectorAll<T>(selector)];
const text = (selector: string) => $(selector)?.textContent ?? null;
const click = (element: Element | null) =>
  act(async () => {
    element!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
const radio = (group: string, label: string) =>
  $$<HTMLButtonElement>(`[aria-label="${group}"] [role="radio"]`).find((b) => b.textContent === label) ?? null;
const row = (selector: string) => ({
  title: text(`${selector} .set-row-title`),
  sub: text(`${selector} .set-row-sub`),
  value: text(`${selector} .set-row-value`),
});

useQuotedPrice(80_000);

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  left = [];
  SECTION_VIEWS.settings = () => <SettingsPage leave={(path) => left.push(path)} />;
  localStorage.clear();
});

afterEach(() => {
  render(null, root);
  root.remove();
  vi.restoreAllMocks();
});

describe('the hub rows', () => {
  it('describe the wallet, banks, goals and the workbook from the data', async () => {
    await mount(
      documentWith((doc) => {
        Object.assign(doc.wallet, { mode: 'manual', balanceBtc: 0.25 });
        doc.accounts.push({ id: 'a1' }, { id: 'a2' });
        doc.goals.push({ id: 'g1' });
        doc.plaidItems.push({ id: 'p1', status: 'active' }, { id: 'p2', status: 'removed' });
      }),
    );
    expect(row('.set-wallet')).toEqual({ title: 'Bitcoin Balance', sub: '0.2500 BTC tracked · manual', value: 'Update Balance' });
    expect(row('.set-banks').sub).toBe('1 bank connected — auto-sync on');
    expect(row('.set-goals').value).toBe('1 active');
    expect(row('.set-finances').value).toBe('3 accounts');
    expect(text('.set-footer')).toBe('Pellory · Your data never leaves this computer');
    expect($$('.set-group-title').map((h) => h.textContent)).toEqual([
      'CREDENTIALS', 'BITCOIN', 'SPENDING & GOALS', 'DATA & SPREADSHEETS', 'NOTIFICATIONS', 'NETWORK', 'ABOUT & SUPPORT', 'SESSION',
    ]);

    await click($('.set-goals'));
    expect(window.location.pathname).toBe('/goals');
  });
});

describe('display settings', () => {
  it('apply at once, are saved, and show their samples', async () => {
    await mount(documentWith());
    expect(text('.set-unit .set-sample')).toBe('0.612 BTC');
    expect(text('.set-denom .set-sample')).toBe('3,550,000 sats');

    await click(radio('Default Display', 'USD first'));
    expect(provider.settings.get().defaultUnit).toBe('usd');
    expect(text('.set-unit .set-sample')).toBe('$60,123');
    await click(radio('Sats or BTC', 'BTC'));
    expect(provider.settings.get().denomination).toBe('btc');
    expect(text('.set-denom .set-sample')).toBe('0.0355 BTC');

    await act(async () => {
      const select = $<HTMLSelectElement>('.set-currency-select')!;
      select.value = 'EUR';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(provider.settings.get().preferredCurrency).toBe('EUR');
    expect(radio('Default Display', 'EUR first')).not.toBeNull();
    expect(text('.set-currency-select option[value="EUR"]')).toBe('EUR — Euro (€)');

    await click($('.set-blur .switch'));
    expect(provider.settings.get().blurNetWorthOnStart).toBe(true);
    expect(JSON.parse(storage.getItem(LOCAL_STORAGE_KEY)!).data.settings).toMatchObject({
      defaultUnit: 'usd',
      denomination: 'btc',
      preferredCurrency: 'EUR',
      blurNetWorthOnStart: true,
    });
  });

  it('go back when the save fails', async () => {
    await mount(documentWith(), { failWrites: true });
    await click(radio('Default Display', 'USD first'));
    expect(radio('Default Display', 'Bitcoin first')!.getAttribute('aria-checked')).toBe('true');
    await click($('.set-blur .switch'));
    expect($('.set-blur .switch')!.getAttribute('aria-checked')).toBe('false');
  });
});

describe('the block explorer', () => {
  it('stores a web address without its slashes, hands it to the scan at once, and clears back to the defaults', async () => {
    await mount(documentWith());
    const defaults = [...explorerEndpoints()];
    expect($<HTMLInputElement>('.set-endpoint-input')!.placeholder).toBe('https://mempool.space/api (default)');

    await typeInto(document, '.set-endpoint-input', 'file:///etc/passwd');
    await click($('.set-endpoint-save'));
    expect(text('.set-endpoint-error')).toContain('starts with http:// or https://');
    expect(provider.settings.get().btcEndpoint).toBeNull();

    await typeInto(document, '.set-endpoint-input', '  http://10.0.0.5:3002/api//  ');
    expect(text('.set-endpoint-error')).toBeNull();
    await click($('.set-endpoint-save'));
    expect(provider.settings.get().btcEndpoint).toBe('http://10.0.0.5:3002/api');
    expect(explorerEndpoints()).toEqual(['http://10.0.0.5:3002/api']);
    expect(text('.set-endpoint-save')).toBe('Saved');
    await waitFor(() => text('.set-endpoint-save') === 'Save', 2500);

    await typeInto(document, '.set-endpoint-input', '   ');
    await click($('.set-endpoint-save'));
    expect(provider.settings.get().btcEndpoint).toBeNull();
    expect(explorerEndpoints()).toEqual(defaults);
  });
});

describe('the connection', () => {
  const choose = (mode: string) =>
    act(async () => {
      const select = $<HTMLSelectElement>('.set-connection-select')!;
      select.value = mode;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  const leave = (selector: string) =>
    act(async () => {
      $(selector)!.dispatchEvent(new FocusEvent('blur'));
    });
  const stored = () => JSON.parse(storage.getItem(LOCAL_STORAGE_KEY)!).data.settings.connection;

  it('applies each choice at once: a proxy from this computer, a typed address once it is one, Tor in one press', async () => {
    await mount(documentWith());
    expect($<HTMLSelectElement>('.set-connection-select')!.value).toBe('direct');
    expect($('.set-proxy-host')).toBeNull();

    await choose('socks5');
    expect(provider.settings.get().connection).toEqual({ mode: 'socks5', host: '127.0.0.1', port: 9050 });

    await typeInto(document, '.set-proxy-host', 'user:secret@tor.lan');
    await leave('.set-proxy-host');
    expect(text('.set-proxy-error')).toBe('Enter a host name, an IPv4 address or an IPv6 address.');
    expect(provider.settings.get().connection).toEqual({ mode: 'socks5', host: '127.0.0.1', port: 9050 });

    await typeInto(document, '.set-proxy-host', '[::1]');
    await typeInto(document, '.set-proxy-port', '9150');
    await act(async () => {
      $('.set-proxy-port')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(text('.set-proxy-error')).toBeNull();
    expect(provider.settings.get().connection).toEqual({ mode: 'socks5', host: '::1', port: 9150 });

    await choose('http');
    expect(provider.settings.get().connection).toEqual({ mode: 'http', host: '::1', port: 9150 });
    await click($('.set-connection-tor'));
    expect(provider.settings.get().connection).toEqual({ mode: 'socks5', host: '127.0.0.1', port: 9050 });
    expect([$<HTMLInputElement>('.set-proxy-host')!.value, $<HTMLInputElement>('.set-proxy-port')!.value]).toEqual(['127.0.0.1', '9050']);
    await waitFor(() => stored()?.port === 9050);

    await choose('system');
    expect(provider.settings.get().connection).toEqual({ mode: 'system' });
    await choose('direct');
    await waitFor(() => stored()?.mode === 'direct');
    expect($('.set-proxy-host')).toBeNull();
  });

  it('checks the route with one timed request', async () => {
    await mount(documentWith());
    expect(row('.set-connection-check').sub).toBe('One request by the route above, timed');
    await click($('.set-connection-check button'));
    await waitFor(() => /^Works — an answer came in \d+\.\d s\.$/.test(row('.set-connection-check').sub ?? ''));
  });

  it('says when the stored setting cannot be used', async () => {
    await mount(documentWith((doc) => (doc.settings.connection = { mode: 'socks5', host: 'a b', port: 1 })));
    expect(text('.set-proxy-error')).toBe('The stored connection setting can’t be used, so nothing is sent until you choose one.');
  });
});

describe('the bank-link service', () => {
  it('stores an https address for bank sync, refuses others, and clears back to the built-in service', async () => {
    await mount(documentWith());
    expect($<HTMLInputElement>('.set-banklink-input')!.placeholder).toBe('https://api.pellory.app (default)');
    await typeInto(document, '.set-banklink-input', 'http://bank.example.com');
    await click($('.set-banklink-save'));
    expect(text('.set-banklink-error')).toContain('Enter an https:// address');
    expect(provider.settings.get().bankLinkEndpoint).toBeNull();

    await typeInto(document, '.set-banklink-input', ' https://bank.example.com/ ');
    await click($('.set-banklink-save'));
    expect(provider.settings.get().bankLinkEndpoint).toBe('https://bank.example.com');
    expect($<HTMLInputElement>('.set-banklink-input')!.value).toBe('https://bank.example.com');
    expect(text('.set-banklink-save')).toBe('Saved');

    await typeInto(document, '.set-banklink-input', '');
    await click($('.set-banklink-save'));
    expect(provider.settings.get().bankLinkEndpoint).toBeNull();
  });
});

describe('about and session', () => {
  it('reports a failed update check outside the desktop host, and copies the diagnostic text', async () => {
    await mount(documentWith((doc) => doc.transactions.push({ id: 't', date: '2026-01-02' })));
    expect(row('.set-update').sub).toBeNull();
    await click($('.set-update'));
    await waitFor(() => row('.set-update').sub === 'Check failed — try again later');

    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t: string) => void copied.push(t) }, configurable: true });
    await click($('.set-diagnostics'));
    await waitFor(() => copied.length === 1);
    expect(copied[0]!.split('\n').slice(2)).toEqual([
      'Storage: local-storage',
      'Rows: 1 txns · 0 goals · 0 accounts · 0 snapshots',
      'Wallet: none',
      'Endpoint: default',
      'Last backup: never',
      'Connection: direct',
    ]);
    expect(row('.set-diagnostics').sub).toBe('Copied — paste it into your support message');

    // The vendor's pages open outside the window (here, where there is no desktop host, in a new one).
    const opened: string[] = [];
    Object.assign(window, { open: (url: string) => void opened.push(url) });
    for (const selector of ['.set-help', '.set-privacy', '.set-terms']) await click($(selector));
    expect(opened).toEqual(['https://pellory.app/help', 'https://pellory.app/privacy', 'https://pellory.app/terms']);
  });

  it('erases everything only when the user confirms, the unfinished first run too, then leaves for the first-run pages', async () => {
    await mount(documentWith((doc) => doc.goals.push({ id: 'g1' })));
    const run = [RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY];
    const saved = () => run.map((key) => localStorage.getItem(key));
    localStorage.setItem(RUN_KEY, JSON.stringify({ name: 'Ada', walletConnected: true }));
    localStorage.setItem(RUN_TS_KEY, String(Date.now()));
    localStorage.setItem(RUN_INDEX_KEY, '7');
    const questions: string[] = [];
    const answers = [false, true];
    // The web view's own prompt stands in for the native one outside the desktop host.
    Object.assign(window, { confirm: (q: string) => (questions.push(q), answers.shift()!) });
    await click($('.set-erase'));
    await waitFor(() => questions.length === 1);
    expect(questions[0]).toMatch(/^Erase everything and start over\?\n\n.*Back up first if you might want this data again\.$/s);
    expect(left).toEqual([]);
    expect(storage.getItem(LOCAL_STORAGE_KEY)).not.toBeNull();
    expect(saved()).not.toContain(null);

    await click($('.set-erase'));
    await waitFor(() => left.length === 1);
    expect(left).toEqual(['/welcome']);
    expect(storage.getItem(LOCAL_STORAGE_KEY)).toBeNull();
    expect(saved()).toEqual([null, null, null]);
    expect(provider.doc.goals).toEqual([]);
  });

  it('opens the backup dialog over the page', async () => {
    await mount(documentWith());
    await click($('.set-backup'));
    expect(text('.modal-title')).toBe('Back up Pellory');
    await click($('.modal-close'));
    expect($('[role="dialog"]')).toBeNull();
  });
});

describe('the backup reminder', () => {
  const old = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString();

  it('shows over any page while data has no recent backup, leads to Settings, and stays away for 30 days once dismissed', async () => {
    await mount(documentWith((doc) => {
      doc.goals.push({ id: 'g1' });
      doc.settings.lastBackupAt = old(31);
    }), { path: '/goals' });
    expect(text('.backup-reminder-text')).toBe(
      "Your data lives only on this computer. Create an encrypted backup so a lost or broken machine can't take it with it.",
    );
    await click($('.backup-reminder-go'));
    expect(window.location.pathname).toBe('/settings');
    const before = Date.now();
    await click($('.backup-reminder [aria-label="Dismiss"]'));
    expect($('.backup-reminder')).toBeNull();
    expect(Number(localStorage.getItem(NUDGE_DISMISSED_KEY))).toBeGreaterThanOrEqual(before);

    render(null, root);
    await mount(documentWith((doc) => doc.goals.push({ id: 'g1' })), { path: '/overview' });
    expect($('.backup-reminder')).toBeNull();
  });

  it('stays hidden with a recent backup or nothing to lose', async () => {
    await mount(documentWith((doc) => {
      doc.goals.push({ id: 'g1' });
      doc.settings.lastBackupAt = old(2);
    }));
    expect($('.backup-reminder')).toBeNull();
    render(null, root);
    await mount(documentWith());
    expect($('.backup-reminder')).toBeNull();
  });
});
