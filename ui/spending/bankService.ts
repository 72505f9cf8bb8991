// The client of the bank-link service: asking for a link page, learning when the link is done
// (by polling, or from the return link the browser opens), syncing, and unlinking. Every
// operation returns a result and never throws; local data changes only after a successful
// answer, each time as one change of the document.
//
// The installation's credential never passes through here: inside the desktop host, the host
// adds it to every request for the bank-link service's address. The service is the one the user
// chose in Settings, read for every request, or else the built-in one; before each request the
// host is told which it is, so that the credential goes there and nowhere else.

import { callHost, errorText, isDesktopHost, openUrl } from '../data/host';
import { coreFetch, type FetchTransport } from '../data/http';
import type { StoreProvider } from '../data/provider';
import { chosenBankLink, serviceBase } from '../data/services';
import { isConnected } from './bankLinks';
import { commitSync, readSyncPayload, syncPricing, applyBankSync as applySync, type ApplyResult, type PricingSources } from './bankSync';
import { localToday } from './pricing';

type Json = Record<string, unknown>;

export const BANK_PATHS = {
  linkToken: '/api/plaid/desktop/link-token',
  exchange: '/api/plaid/desktop/exchange',
  sync: '/api/plaid/desktop/sync',
  unlink: '/api/plaid/desktop/unlink',
} as const;

export const BANK_TEXT = {
  failed: 'Something went wrong.',
  network: 'Network error — try again.',
  unavailable: 'Bank linking is unavailable right now.',
  cannotOpen: "Couldn't open the bank-linking window.",
  notLinking: 'No linking in progress.',
  timedOut: 'Linking timed out. Try again.',
  // The service no longer knows this installation (a restore on another machine).
  relink: 'Your banks need to be connected again on this device — disconnect them, then connect again.',
};

export const LINK_WAIT_MS = 300_000;
export const LINK_POLL_MS = 3_000;
export const REQUEST_TIMEOUT_MS = 30_000;
// The longest error text of the service that is shown as it is.
const MAX_ERROR = 300;

export interface BankResult {
  ok: boolean;
  error: string | null;
  // The answer's JSON object; an empty object when there was none or it was unreadable.
  json: Json;
  // The answer's status (0 when no answer arrived), and whether its body was a JSON object.
  status: number;
  readable: boolean;
}

export interface BankClientOptions {
  provider: StoreProvider;
  fetch?: FetchTransport;
  base?: () => string;
  // Tells the host which bank-link service the user chose (null: the built-in one).
  chooseService?: (chosen: string | null) => Promise<unknown>;
  // Shows the link page in the user's browser; false (or a failure) when it could not.
  openLink?: (url: string) => Promise<boolean>;
  now?: () => Date;
  sleep?: (ms: number) => Promise<void>;
  requestTimeoutMs?: number;
  // Where bank transactions get their bitcoin price.
  pricing?: PricingSources;
}

export interface BankClient {
  callBankService(path: string, body: Json): Promise<BankResult>;
  startBankLink(): Promise<BankResult>;
  waitForBankLink(onLinked?: () => void): Promise<BankResult>;
  // Null when no link was waiting to be finished.
  finishBankLinkFromDeepLink(): Promise<BankResult | null>;
  syncBanks(): Promise<BankResult>;
  applyBankSync(payload: unknown): Promise<ApplyResult>;
  unlinkBank(itemId: string): Promise<BankResult>;
  hasPendingLink(): boolean;
  // Whether the service's last answer refused this installation (401): its links then need
  // connecting again here, whatever the banks themselves say.
  serviceRefused(): boolean;
}

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isHttpsAddress(url: string): boolean {
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

// The link page opens only at an https address: inside the host through its open-link
// service, elsewhere in a new browser window.
export async function openLinkPage(url: string): Promise<boolean> {
  if (!isHttpsAddress(url)) return false;
  if (isDesktopHost()) {
    await openUrl(url);
    return true;
  }
  const opened = window.open(url, '_blank');
  if (!opened) return false;
  opened.opener = null;
  return true;
}

const failure = (error: string, status = 0, json: Json = {}, readable = false): BankResult => ({ ok: false, error, json, status, readable });

function itemIdOf(json: Json): string | null {
  const id = json.item_id;
  return typeof id === 'string' && id !== '' && id.length <= 256 ? id : null;
}

// A link that has been asked for and not yet finished. `finishing` while a return link is
// being exchanged: the waiting loop then holds off rather than sending the same exchange.
interface PendingLink {
  token: string;
  finishing: boolean;
}

export function createBankClient(options: BankClientOptions): BankClient {
  const provider = options.provider;
  const fetcher = options.fetch ?? coreFetch;
  const chosen = () => chosenBankLink(provider.settings.get().bankLinkEndpoint);
  const base = options.base ?? (() => chosen() ?? serviceBase('bankLink'));
  const chooseService =
    options.chooseService ?? ((address: string | null) => (isDesktopHost() ? callHost({ service: 'bank-link', base: address }) : Promise.resolve()));
  const openLink = options.openLink ?? openLinkPage;
  const now = options.now ?? (() => new Date());
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((done) => setTimeout(done, ms)));
  const timeoutMs = options.requestTimeoutMs ?? REQUEST_TIMEOUT_MS;
  const pricing: PricingSources = { now, ...options.pricing };
  let pending: PendingLink | null = null;
  let refused = false;

  // The service does not know this installation: every link needs connecting again.
  const markAllNeedRelogin = () => {
    const links = provider.plaidItems;
    if (!links) return;
    const stale = links.list().filter((link) => isConnected(link) && link.status !== 'login_required');
    if (stale.length === 0) return;
    provider.batch(() => {
      for (const link of stale) links.upsert({ itemId: link.itemId, status: 'login_required' });
    });
  };

  async function callBankService(path: string, body: Json): Promise<BankResult> {
    try {
      await chooseService(chosen());
    } catch (error) {
      // The host refuses the address (not https): nothing is sent.
      return failure(errorText(error));
    }
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    let status: number;
    let bodyText: string;
    try {
      const response = await fetcher(base() + path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        signal: controller.signal,
      });
      status = response.status;
      bodyText = await response.text();
    } catch {
      return failure(BANK_TEXT.network);
    } finally {
      clearTimeout(timer);
    }
    let json: Json = {};
    let readable = false;
    try {
      const parsed: unknown = JSON.parse(bodyText);
      if (isObject(parsed)) {
        json = parsed;
        readable = true;
      }
    } catch {
      // An unreadable answer counts as an empty object.
    }
    if (status >= 200 && status < 300) {
      refused = false;
      return { ok: true, error: null, json, status, readable };
    }
    if (status === 401) {
      refused = true;
      try {
        markAllNeedRelogin();
      } catch (error) {
        console.error('[plaid] marking links failed:', error instanceof Error ? error.message : String(error));
      }
      return failure(BANK_TEXT.relink, status, json, readable);
    }
    const message = typeof json.error === 'string' && json.error.trim() !== '' ? json.error.trim().slice(0, MAX_ERROR) : BANK_TEXT.failed;
    return failure(message, status, json, readable);
  }

  // Stores a finished link from an exchange answer with its item id, the sync it may carry,
  // and bank-sync mode, as one change.
  async function storeLink(answer: BankResult, itemId: string): Promise<BankResult> {
    try {
      const sync = isObject(answer.json.sync) ? readSyncPayload(answer.json.sync) : null;
      const prices = sync ? await syncPricing(sync, pricing) : null;
      const institution = answer.json.institution;
      provider.batch(() => {
        provider.plaidItems!.upsert({
          itemId,
          institutionName: typeof institution === 'string' ? institution.trim().slice(0, 200) : null,
          status: 'active',
        });
        provider.settings.patch({ txnMode: 'auto' });
        if (sync && prices) commitSync(provider, sync, prices, now());
      });
      return answer;
    } catch (error) {
      return failure(error instanceof Error ? error.message : String(error), answer.status, answer.json, answer.readable);
    }
  }

  const exchange = (token: string) => callBankService(BANK_PATHS.exchange, { link_token: token });

  async function syncBanks(): Promise<BankResult> {
    const today = now();
    const answer = await callBankService(BANK_PATHS.sync, { localDate: localToday(today), tzOffset: today.getTimezoneOffset() });
    if (!answer.ok) return answer;
    // A success whose body cannot be read says nothing: it must not empty the accounts.
    if (!answer.readable) return failure(BANK_TEXT.failed, answer.status);
    const applied = await applySync(provider, answer.json, pricing);
    if (applied.error !== null) return failure(applied.error, answer.status, answer.json, true);
    return answer;
  }

  return {
    callBankService,
    syncBanks,
    applyBankSync: (payload) => applySync(provider, payload, pricing),
    hasPendingLink: () => pending !== null,
    serviceRefused: () => refused,

    async startBankLink() {
      const answer = await callBankService(BANK_PATHS.linkToken, {});
      if (!answer.ok) return answer;
      const token = answer.json.link_token;
      const url = answer.json.hosted_link_url;
      if (typeof token !== 'string' || token === '' || typeof url !== 'string' || url === '') {
        return failure(BANK_TEXT.unavailable, answer.status, answer.json, answer.readable);
      }
      pending = { token, finishing: false };
      try {
        if (!(await openLink(url))) return failure(BANK_TEXT.cannotOpen, answer.status, answer.json, true);
      } catch {
        return failure(BANK_TEXT.cannotOpen, answer.status, answer.json, true);
      }
      return answer;
    },

    async waitForBankLink(onLinked) {
      const mine = pending;
      if (!mine) return failure(BANK_TEXT.notLinking);
      const deadline = now().getTime() + LINK_WAIT_MS;
      const done: BankResult = { ok: true, error: null, json: {}, status: 0, readable: false };
      while (now().getTime() < deadline) {
        // Finished by a return link, or replaced by a newer link.
        if (pending !== mine) return done;
        if (!mine.finishing) {
          const answer = await exchange(mine.token);
          if (!answer.ok) return answer;
          const itemId = itemIdOf(answer.json);
          if (itemId !== null) {
            if (pending === mine) pending = null;
            const stored = await storeLink(answer, itemId);
            if (stored.ok) onLinked?.();
            return stored;
          }
        }
        await sleep(LINK_POLL_MS);
      }
      return failure(BANK_TEXT.timedOut);
    },

    async finishBankLinkFromDeepLink() {
      const mine = pending;
      if (!mine || mine.finishing) return null;
      mine.finishing = true;
      let answer: BankResult;
      try {
        answer = await exchange(mine.token);
      } finally {
        mine.finishing = false;
      }
      const itemId = answer.ok ? itemIdOf(answer.json) : null;
      // Not finished after all (or the request failed): the link stays pending, and a
      // waiting loop carries on.
      if (itemId === null) return answer;
      if (pending === mine) pending = null;
      return storeLink(answer, itemId);
    },

    async unlinkBank(itemId) {
      const answer = await callBankService(BANK_PATHS.unlink, { item_id: itemId });
      // A service that no longer knows this installation has nothing left to unlink: the
      // link goes here too, or it could never be removed.
      if (!answer.ok && answer.status !== 401) return answer;
      try {
        const links = provider.plaidItems!;
        const remaining = links.list().filter((link) => link.itemId !== itemId && isConnected(link));
        if (remaining.length > 0) {
          links.remove(itemId);
          // The sync's account list no longer holds the unlinked bank's accounts: it removes them.
          const synced = await syncBanks();
          if (!synced.ok) console.error('[plaid] sync after unlink failed:', synced.error);
        } else {
          provider.batch(() => {
            links.remove(itemId);
            const accounts = provider.accounts!;
            const bankIds = accounts
              .list()
              .map((a) => a.plaidAccountId)
              .filter((bankId): bankId is string => typeof bankId === 'string');
            if (bankIds.length > 0) accounts.removeByPlaidAccountIds(bankIds);
            provider.settings.patch({ txnMode: 'manual' });
          });
        }
      } catch (error) {
        return failure(error instanceof Error ? error.message : String(error), answer.status, answer.json, answer.readable);
      }
      return { ...answer, ok: true, error: null };
    },
  };
}

// One client per store provider, shared by the frame (return links, the daily sync) and the
// bank sync dialog, so that both see the same pending link.
const clients = new WeakMap<StoreProvider, BankClient>();

export function bankClientFor(provider: StoreProvider): BankClient {
  let client = clients.get(provider);
  if (!client) {
    client = createBankClient({ provider });
    clients.set(provider, client);
  }
  return client;
}

// Puts `client` in place for `provider` (tests, or a caller with its own transport).
export function setBankClient(provider: StoreProvider, client: BankClient): void {
  clients.set(provider, client);
}
