// @vitest-environment happy-dom
// The bank sync dialog in the real frame over a local-storage store, talking to a stand-in of
// the bank-link service.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { bankAccount, bankItem, bankTxn } from '../../e2e/fakes/bank-shapes';
import type { Answer } from '../../e2e/fakes/answer';
import { createLocalStorageProvider } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData, type StoredRecord } from '../data/document';
import type { FetchOptions } from '../data/http';
import type { StoreProvider } from '../data/provider';
import { storageHolding } from '../data/testing';
import { App } from '../frame/App';
import { waitFor } from '../kit/testing';
import { historyOf } from './bank.testing';
import { BANK_PATHS, BANK_TEXT, bankClientFor, createBankClient, setBankClient } from './bankService';
import { TEXT } from './BankSyncDialog';
import { localToday } from './pricing';
import '../networth/FinancesPage';
import '../networth/accounts';
import './bankLinks';
import './BankSyncDialog';

const BASE = 'https://bank.test';

let root: HTMLElement;
let routes: Map<string, Answer | (() => Answer)>;
let requests: string[];
let provider: StoreProvider;
let openLink: (url: string) => Promise<boolean>;

function link(itemId: string, extra: Partial<StoredRecord> = {}): StoredRecord {
  return { id: itemId, itemId, institutionId: null, institutionName: `Bank ${itemId}`, status: 'active', lastSyncedAt: null, createdAt: 'x', updatedAt: 'x', ...extra };
}

// The day the page and the bank client live in (a sync stamps its links with it).
const TODAY = () => new Date(2026, 11, 15, 12);

async function mount(links: StoredRecord[] = []) {
  window.history.replaceState(null, '', '/finances');
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.onboardingCompleted = true;
  doc.plaidItems = links;
  if (links.length > 0) doc.settings.txnMode = 'auto';
  provider = createLocalStorageProvider({ storage: storageHolding(doc) });
  setBankClient(
    provider,
    createBankClient({
      provider,
      base: () => BASE,
      fetch: async (url: string, _options?: FetchOptions) => {
        const path = url.slice(BASE.length);
        requests.push(path);
        const route = routes.get(path);
        const answer = typeof route === 'function' ? route() : (route ?? { status: 404, json: {} });
        return new Response(JSON.stringify(answer.json ?? {}), { status: answer.status ?? 200 });
      },
      openLink: (url) => openLink(url),
      sleep: () => new Promise((done) => setTimeout(done, 1)),
      now: TODAY,
      pricing: { livePrice: () => 100_000, history: historyOf(null) },
    }),
  );
  const data = { ...createDataCache(provider), provider };
  // The automatic daily sync is the frame's business, not this dialog's.
  // (It runs on the real clock.)
  localStorage.setItem('plaidLastAutoSync', localToday(new Date()));
  await act(async () => {
    render(<App data={data} now={TODAY} />, root);
  });
  await act(async () => {
    await data.ready();
  });
}

const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const button = (label: string) => $$('button').find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const press = (label: string) =>
  act(async () => {
    const found = button(label);
    if (!found) throw new Error(`no button ${label}`);
    found.click();
  });
const dialog = () => $('[role="dialog"][aria-label="Bank sync"]');
const cards = () => $$('.bank-link').map((card) => [card.querySelector('.bank-link-name')!.textContent, card.querySelector('.bank-link-state')!.textContent]);

// The Finances page opens it: "Sync" while banks are linked, otherwise "Link an institution"
// in the add-account chooser.
async function openDialog() {
  if (button('Sync')) {
    await press('Sync');
  } else {
    await press('Add an account');
    await act(async () => {
      $$('.nw-choice').find((c) => c.textContent?.includes('Link an institution'))!.click();
    });
  }
  expect(dialog()).not.toBeNull();
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  routes = new Map();
  requests = [];
  openLink = async () => true;
});

afterEach(() => {
  render(null, root);
  root.remove();
});

describe('the bank sync dialog', () => {
  it('opens from the Finances page, links a bank through the browser, and shows it synced', async () => {
    await mount();
    await openDialog();
    expect($('.modal-subtitle')!.textContent).toBe(TEXT.subtitleEmpty);
    expect(cards()).toEqual([]);

    let release: ((opened: boolean) => void) | null = null;
    openLink = () => new Promise((done) => (release = done));
    routes.set(BANK_PATHS.linkToken, { json: { link_token: 'lt', hosted_link_url: 'https://link.test/x' } });
    let browserDone = false;
    routes.set(BANK_PATHS.exchange, () =>
      !browserDone
        ? { json: {} }
        : {
            json: {
              item_id: 'item-1',
              institution: 'First Bank',
              sync: { added: [bankTxn('t1')], accounts: [bankAccount('acc-1')], items: [bankItem('item-1')] },
            },
          },
    );
    await press(TEXT.connectFirst);
    expect(button(TEXT.opening)!.disabled).toBe(true);
    await waitFor(() => release !== null);
    await act(async () => release!(true));
    await waitFor(() => $('.bank-waiting') !== null);
    expect($('.bank-waiting')!.textContent).toBe(TEXT.waiting);
    expect(cards()).toEqual([]);
    browserDone = true;
    await waitFor(() => cards().length === 1);
    expect(cards()).toEqual([['First Bank', 'Synced · Dec 15']]);
    expect($('.bank-waiting')).toBeNull();
    expect($('.modal-subtitle')!.textContent).toBe(TEXT.subtitleLinked);
    expect(button(TEXT.connectAnother)!.disabled).toBe(false);
    expect(provider.transactions!.list()).toMatchObject([{ plaidTransactionId: 't1' }]);
    // The Finances page behind it now offers Sync and shows the bank's account.
    expect(button('Sync')).toBeDefined();
    expect($$('.nw-sub').some((s) => s.textContent === 'Synced from your bank')).toBe(true);
  });

  it('says what went wrong and goes back to idle', async () => {
    await mount();
    await openDialog();
    routes.set(BANK_PATHS.linkToken, { status: 503, json: { error: 'Linking paused for maintenance' } });
    await press(TEXT.connectFirst);
    await waitFor(() => $('.notice-error') !== null);
    expect($('.notice-error')!.textContent).toBe('Linking paused for maintenance');
    expect(button(TEXT.connectFirst)!.disabled).toBe(false);
  });

  it('shows each link’s state, hides removed ones, and the limit instead of the button at five', async () => {
    await mount([
      link('a', { status: 'login_required' }),
      link('b', { lastSyncedAt: '2026-03-05T12:00:00.000Z' }),
      link('c', { institutionName: null }),
      link('d', { status: 'removed' }),
      link('e'),
    ]);
    await openDialog();
    expect(cards()).toEqual([
      ['Bank a', 'Needs re-login'],
      ['Bank b', 'Synced · Mar 5'],
      ['Connected institution', 'Connected'],
      ['Bank e', 'Connected'],
    ]);
    // The bank asks for a new sign-in: its card says so, and nothing talks of this device.
    expect($$('.notice').map((n) => n.textContent)).not.toContain(BANK_TEXT.relink);
    expect(button(TEXT.connectAnother)).toBeDefined();
    await act(async () => {
      render(null, root);
    });
    await mount(['a', 'b', 'c', 'd', 'e'].map((id) => link(id)));
    await openDialog();
    expect(button(TEXT.connectAnother)).toBeUndefined();
    expect($('.bank-limit')!.textContent).toBe('Up to 5 banks/institutions per account.');
    expect($('.bank-foot')!.textContent).toBe(TEXT.footer);
  });

  it('advises connecting again on this device once the service no longer knows it, until it answers again', async () => {
    await mount([link('a'), link('b', { status: 'login_required' })]);
    routes.set(BANK_PATHS.sync, { status: 401, json: { error: 'unknown installation' } });
    await act(async () => {
      await bankClientFor(provider).syncBanks();
    });
    await openDialog();
    expect(cards()).toEqual([
      ['Bank a', 'Needs re-login'],
      ['Bank b', 'Needs re-login'],
    ]);
    expect($$('.notice').map((n) => n.textContent)).toContain(BANK_TEXT.relink);

    // Accepted again (the user disconnected and connected anew elsewhere in the dialog): a bank
    // still asking for a sign-in is the bank's business again.
    routes.set(BANK_PATHS.sync, { json: { items: [bankItem('a'), bankItem('b', true)] } });
    await act(async () => {
      await bankClientFor(provider).syncBanks();
    });
    await waitFor(() => cards()[0]?.[1] !== 'Needs re-login');
    expect($$('.notice').map((n) => n.textContent)).not.toContain(BANK_TEXT.relink);
  });

  it('disconnects in two steps: Keep goes back, Confirm unlinks, a failure is shown', async () => {
    await mount([link('a'), link('b')]);
    await openDialog();
    const disconnect = async (n: number) =>
      act(async () => {
        $$('.bank-link')[n]!.querySelector('button')!.click();
      });
    await disconnect(0);
    expect(button('Confirm')).toBeDefined();
    await press('Keep');
    expect(button('Confirm')).toBeUndefined();

    routes.set(BANK_PATHS.unlink, { status: 500, json: { error: 'Could not reach your bank' } });
    await disconnect(0);
    await press('Confirm');
    await waitFor(() => $('.notice-error') !== null);
    expect($('.notice-error')!.textContent).toBe('Could not reach your bank');
    expect(cards()).toHaveLength(2);

    routes.set(BANK_PATHS.unlink, { json: {} });
    routes.set(BANK_PATHS.sync, { json: { items: [bankItem('b')] } });
    await disconnect(0);
    await press('Confirm');
    await waitFor(() => cards().length === 1);
    expect(cards()[0]![0]).toBe('Bank b');
    expect(requests).toEqual([BANK_PATHS.unlink, BANK_PATHS.unlink, BANK_PATHS.sync]);

    await disconnect(0);
    await press('Confirm');
    await waitFor(() => cards().length === 0);
    expect($('.modal-subtitle')!.textContent).toBe(TEXT.subtitleEmpty);
    expect(provider.settings.get().txnMode).toBe('manual');
  });
});
