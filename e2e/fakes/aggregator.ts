// A loopback bank-data aggregator (Plaid's API, as its developer documentation describes it) for
// running the real bank-link service in end-to-end tests: POST /link/token/create with a hosted
// link page, /link/token/get (the finished link's public token), /item/public_token/exchange,
// /transactions/sync (a cursor per item, pages of added, modified and removed transactions),
// /accounts/get with balances, /item/remove; its error objects (ITEM_LOGIN_REQUIRED,
// INVALID_LINK_TOKEN, RATE_LIMIT_EXCEEDED, API_ERROR…), malformed and missing answers. Each item
// keeps a log of transaction updates; a cursor is the number of updates already read.
import { FakeServer, type Answer, type Received } from './server';

export const CLIENT_ID = 'fake-client-id';
export const SECRET = 'fake-secret';

type Json = Record<string, unknown>;

interface Item {
  accessToken: string;
  accounts: Json[];
  updates: { kind: 'added' | 'modified' | 'removed'; transaction: Json }[];
  loginRequired: boolean;
}

interface PendingLink {
  expired: boolean;
  finished?: { publicToken: string; itemId: string; institution: string; accounts: Json[] };
}

const inHours = (hours: number) => new Date(Date.now() + hours * 3_600_000).toISOString().replace(/\.\d{3}Z$/, 'Z');

export function plaidError(status: number, type: string, code: string): Answer {
  return {
    status,
    json: { error_type: type, error_code: code, error_message: `the fake says ${code}`, display_message: null, request_id: 'req-fake' },
  };
}

// A transaction object of /transactions/sync.
export function plaidTransaction(id: string, fields: { account?: string; amount: number; date: string; merchant: string; primary: string; detailed: string }): Json {
  return {
    transaction_id: id,
    account_id: fields.account ?? 'acc-checking',
    amount: fields.amount,
    iso_currency_code: 'USD',
    unofficial_currency_code: null,
    date: fields.date,
    authorized_date: fields.date,
    authorized_datetime: null,
    datetime: `${fields.date}T12:00:00Z`,
    name: `${fields.merchant.toUpperCase()} #0042`,
    merchant_name: fields.merchant,
    pending: false,
    pending_transaction_id: null,
    payment_channel: 'in store',
    personal_finance_category: { primary: fields.primary, detailed: fields.detailed, confidence_level: 'VERY_HIGH' },
  };
}

// An account object of /accounts/get.
export function plaidAccount(id: string, name: string, type: string, current: number): Json {
  return {
    account_id: id,
    name,
    official_name: null,
    mask: '0000',
    type,
    subtype: type === 'credit' ? 'credit card' : 'checking',
    balances: { available: null, current, limit: null, iso_currency_code: 'USD', unofficial_currency_code: null },
  };
}

export class AggregatorFake {
  private readonly items = new Map<string, Item>();
  private readonly links = new Map<string, PendingLink>();
  private readonly publicTokens = new Map<string, string>();
  private readonly next = new Map<string, Answer[]>();
  private counter = 0;

  private constructor(readonly server: FakeServer) {
    server.routePrefix('POST', '/', (request) => this.answer(request));
  }

  static async start(): Promise<AggregatorFake> {
    return new AggregatorFake(await FakeServer.start());
  }

  get url(): string {
    return this.server.url;
  }

  // The link tokens handed out, oldest first.
  linkTokens(): string[] {
    return [...this.links.keys()];
  }

  // The user finishes the hosted link page: a new item at `institution`.
  finishLink(linkToken: string, itemId: string, institution: string, accounts: Json[]): void {
    const publicToken = `public-sandbox-${itemId}`;
    this.links.set(linkToken, { expired: false, finished: { publicToken, itemId, institution, accounts } });
    this.publicTokens.set(publicToken, linkToken);
  }

  add(itemId: string, ...transactions: Json[]): this {
    for (const transaction of transactions) this.item(itemId).updates.push({ kind: 'added', transaction });
    return this;
  }

  modify(itemId: string, ...transactions: Json[]): this {
    for (const transaction of transactions) this.item(itemId).updates.push({ kind: 'modified', transaction });
    return this;
  }

  remove(itemId: string, ...ids: string[]): this {
    for (const id of ids) this.item(itemId).updates.push({ kind: 'removed', transaction: { transaction_id: id, account_id: 'acc-checking' } });
    return this;
  }

  loginRequired(itemId: string, required = true): this {
    this.item(itemId).loginRequired = required;
    return this;
  }

  hasItem(itemId: string): boolean {
    return this.items.has(itemId);
  }

  // The next answer of `path` (before anything else is looked at): an error object, a malformed
  // body, a dropped connection, no answer at all.
  nextAnswer(path: string, ...answers: Answer[]): this {
    this.next.set(path, [...(this.next.get(path) ?? []), ...answers]);
    return this;
  }

  calls(path: string): Json[] {
    return this.server.requests(path).map((r) => JSON.parse(r.body) as Json);
  }

  stop(): Promise<void> {
    return this.server.stop();
  }

  private item(itemId: string): Item {
    let item = this.items.get(itemId);
    if (!item) {
      item = { accessToken: `access-sandbox-${itemId}`, accounts: [], updates: [], loginRequired: false };
      this.items.set(itemId, item);
    }
    return item;
  }

  private byToken(body: Json): Item | Answer {
    const item = [...this.items.values()].find((i) => i.accessToken === body.access_token);
    return item ?? plaidError(400, 'INVALID_INPUT', 'INVALID_ACCESS_TOKEN');
  }

  private answer(request: Received): Answer {
    const queued = this.next.get(request.path)?.shift();
    if (queued) return queued;
    if (request.headers['plaid-client-id'] !== CLIENT_ID || request.headers['plaid-secret'] !== SECRET) {
      return plaidError(400, 'INVALID_INPUT', 'INVALID_API_KEYS');
    }
    let body: Json;
    try {
      body = JSON.parse(request.body) as Json;
    } catch {
      return plaidError(400, 'INVALID_REQUEST', 'INVALID_BODY');
    }
    const requestId = `req-${++this.counter}`;
    switch (request.path) {
      case '/link/token/create': {
        const user = body.user as Json | undefined;
        if (typeof user?.client_user_id !== 'string' || typeof body.hosted_link !== 'object') {
          return plaidError(400, 'INVALID_REQUEST', 'MISSING_FIELDS');
        }
        const token = `link-sandbox-${this.counter}`;
        this.links.set(token, { expired: false });
        return { json: { link_token: token, expiration: inHours(4), hosted_link_url: `https://hosted.plaid.test/link/${token}`, request_id: requestId } };
      }
      case '/link/token/get': {
        const link = this.links.get(String(body.link_token));
        if (!link || link.expired) return plaidError(400, 'INVALID_INPUT', 'INVALID_LINK_TOKEN');
        const sessions = link.finished
          ? [
              {
                link_session_id: `session-${String(body.link_token)}`,
                finished_at: inHours(0),
                results: {
                  item_add_results: [
                    { public_token: link.finished.publicToken, accounts: [], institution: { name: link.finished.institution, institution_id: 'ins_109508' } },
                  ],
                },
              },
            ]
          : [];
        return { json: { link_token: body.link_token, expiration: inHours(4), link_sessions: sessions, request_id: requestId } };
      }
      case '/item/public_token/exchange': {
        const publicToken = String(body.public_token);
        const linkToken = this.publicTokens.get(publicToken);
        const finished = linkToken ? this.links.get(linkToken)?.finished : undefined;
        if (!finished) return plaidError(400, 'INVALID_INPUT', 'INVALID_PUBLIC_TOKEN');
        this.publicTokens.delete(publicToken);
        const item = this.item(finished.itemId);
        item.accounts = finished.accounts;
        return { json: { access_token: item.accessToken, item_id: finished.itemId, request_id: requestId } };
      }
      case '/transactions/sync': {
        const item = this.byToken(body);
        if (!('updates' in item)) return item;
        if (item.loginRequired) return plaidError(400, 'ITEM_ERROR', 'ITEM_LOGIN_REQUIRED');
        const from = typeof body.cursor === 'string' && body.cursor !== '' ? Number(body.cursor.slice(4)) : 0;
        const count = Math.min(Number(body.count ?? 100), 500);
        const page = item.updates.slice(from, from + count);
        const to = from + page.length;
        return {
          json: {
            added: page.filter((u) => u.kind === 'added').map((u) => u.transaction),
            modified: page.filter((u) => u.kind === 'modified').map((u) => u.transaction),
            removed: page.filter((u) => u.kind === 'removed').map((u) => u.transaction),
            accounts: item.accounts,
            next_cursor: `cur-${to}`,
            has_more: to < item.updates.length,
            transactions_update_status: 'HISTORICAL_UPDATE_COMPLETE',
            request_id: requestId,
          },
        };
      }
      case '/accounts/get': {
        const item = this.byToken(body);
        if (!('updates' in item)) return item;
        if (item.loginRequired) return plaidError(400, 'ITEM_ERROR', 'ITEM_LOGIN_REQUIRED');
        return { json: { accounts: item.accounts, item: { institution_id: 'ins_109508' }, request_id: requestId } };
      }
      case '/item/remove': {
        const item = this.byToken(body);
        if (!('updates' in item)) return item;
        for (const [id, candidate] of this.items) if (candidate === item) this.items.delete(id);
        return { json: { request_id: requestId } };
      }
      default:
        return plaidError(404, 'INVALID_REQUEST', 'UNKNOWN_PATH');
    }
  }
}
