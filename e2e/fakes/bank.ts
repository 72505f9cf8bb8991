// A loopback bank-link service. It speaks the four paths the application calls, all POST with
// a JSON body, and answers only requests that carry a credential it accepts
// (Authorization: Bearer <credential>): 401 {error} otherwise, as the real service does for an
// installation it does not know. Each path answers from a table: a queue of one-time answers
// first, then the path's standing answer. Every call is logged with its body and credential.
import { FakeServer, type Answer, type Received } from './server';

export const BANK_PATHS = {
  linkToken: '/api/plaid/desktop/link-token',
  exchange: '/api/plaid/desktop/exchange',
  sync: '/api/plaid/desktop/sync',
  unlink: '/api/plaid/desktop/unlink',
} as const;
export type BankPath = keyof typeof BANK_PATHS;

export interface BankCall {
  path: BankPath;
  body: unknown;
  // The Authorization header as it arrived.
  authorization: string | undefined;
  authorized: boolean;
}

type Check = (body: Record<string, unknown>) => string | null;

// What each path needs in its body; a request without it is answered 400 {error}.
const BODY_CHECKS: Record<BankPath, Check> = {
  linkToken: () => null,
  exchange: (body) => (typeof body.link_token === 'string' ? null : 'link_token is required'),
  sync: (body) =>
    typeof body.localDate === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(body.localDate) && typeof body.tzOffset === 'number'
      ? null
      : 'localDate (YYYY-MM-DD) and tzOffset (minutes) are required',
  unlink: (body) => (typeof body.item_id === 'string' ? null : 'item_id is required'),
};

export class BankFake {
  readonly calls: BankCall[] = [];
  private readonly credentials = new Set<string>();
  private readonly queued = new Map<BankPath, Answer[]>();
  private readonly standing = new Map<BankPath, Answer>();

  private constructor(readonly server: FakeServer) {
    for (const [name, path] of Object.entries(BANK_PATHS) as [BankPath, string][]) {
      server.route('*', path, (request) => this.answer(name, request));
    }
    this.reset();
  }

  static async start(): Promise<BankFake> {
    return new BankFake(await FakeServer.start());
  }

  // The base address as the application takes it (`bankLink`).
  get base(): string {
    return this.server.url;
  }

  // Answers requests that carry this credential.
  accept(credential: string): this {
    this.credentials.add(credential);
    return this;
  }

  // The answer `path` gives from now on, once its queue is empty.
  answerWith(path: BankPath, answer: Answer): this {
    this.standing.set(path, answer);
    return this;
  }

  // Answers for the next calls of `path`, one each, before its standing answer.
  next(path: BankPath, ...answers: Answer[]): this {
    this.queued.set(path, [...(this.queued.get(path) ?? []), ...answers]);
    return this;
  }

  callsOf(path: BankPath): BankCall[] {
    return this.calls.filter((call) => call.path === path);
  }

  // Back to the standing answers of a fresh service (a link page, a pending exchange, an empty
  // sync), with no queue and no log; the accepted credentials stay.
  reset(): this {
    this.queued.clear();
    this.calls.length = 0;
    this.server.log.length = 0;
    this.standing.set('linkToken', {
      json: { link_token: 'link-sandbox-0001', hosted_link_url: `${this.base}/link/link-sandbox-0001` },
    });
    this.standing.set('exchange', { json: {} });
    this.standing.set('sync', { json: { added: [], modified: [], removed: [], accounts: [], items: [] } });
    this.standing.set('unlink', { json: {} });
    return this;
  }

  stop(): Promise<void> {
    return this.server.stop();
  }

  private answer(path: BankPath, request: Received): Answer {
    const header = request.headers.authorization;
    const authorization = Array.isArray(header) ? header.join(', ') : header;
    const credential = authorization?.match(/^Bearer (\S+)$/)?.[1];
    const authorized = credential !== undefined && this.credentials.has(credential);
    let body: unknown = null;
    try {
      body = JSON.parse(request.body);
    } catch {
      // logged as null
    }
    this.calls.push({ path, body, authorization, authorized });
    if (!authorized) return { status: 401, json: { error: 'Unauthorized' } };
    if (request.method !== 'POST') return { status: 405, json: { error: 'Method not allowed' } };
    if (!String(request.headers['content-type'] ?? '').startsWith('application/json'))
      return { status: 415, json: { error: 'Content-Type must be application/json' } };
    if (typeof body !== 'object' || body === null || Array.isArray(body))
      return { status: 400, json: { error: 'The body must be a JSON object' } };
    const problem = BODY_CHECKS[path](body as Record<string, unknown>);
    if (problem) return { status: 400, json: { error: problem } };
    return this.queued.get(path)?.shift() ?? this.standing.get(path)!;
  }
}
