// A loopback Esplora explorer: answers GET /api/address/{address} from a table of address
// activity (an address not in the table has seen nothing), with per-address failures (an error
// status, a slow answer, a malformed body), an optional fixed latency for every lookup, and a
// log of the addresses looked up. Start one per explorer (primary, secondary).
import { addressAnswer, addressOfPath, failureAnswer, type AddressActivity, type AddressFailure } from './esplora-shapes';
import { FakeServer, type Answer, type Received } from './server';

export * from './esplora-shapes';

interface PlannedFailure {
  failure: AddressFailure;
  remaining: number;
}

export class EsploraFake {
  private readonly table = new Map<string, AddressActivity>();
  private readonly failures = new Map<string, PlannedFailure>();
  private latencyMs = 0;

  private constructor(readonly server: FakeServer) {
    server.routePrefix('GET', '/api/address/', (request) => this.answer(request));
  }

  static async start(options: { latencyMs?: number } = {}): Promise<EsploraFake> {
    const fake = new EsploraFake(await FakeServer.start());
    fake.latencyMs = options.latencyMs ?? 0;
    return fake;
  }

  // The base address as the application takes it (Esplora bases end in /api).
  get base(): string {
    return `${this.server.url}/api`;
  }

  activity(address: string, activity: AddressActivity): this {
    this.table.set(address, activity);
    return this;
  }

  // The next `times` lookups of the address go wrong (all of them by default).
  fail(address: string, failure: AddressFailure, times = Infinity): this {
    this.failures.set(address, { failure, remaining: times });
    return this;
  }

  latency(ms: number): this {
    this.latencyMs = ms;
    return this;
  }

  // The addresses looked up, in the order the requests arrived.
  lookups(): string[] {
    return this.server.log.flatMap((r) => {
      const address = r.method === 'GET' ? addressOfPath(r.path) : null;
      return address === null ? [] : [address];
    });
  }

  // Forgets the table, the failures and the log.
  reset(): this {
    this.table.clear();
    this.failures.clear();
    this.server.log.length = 0;
    return this;
  }

  stop(): Promise<void> {
    return this.server.stop();
  }

  private answer(request: Received): Answer {
    const address = addressOfPath(request.path);
    if (address === null) return { status: 400, body: 'Invalid Bitcoin address' };
    const activity = this.table.get(address);
    const planned = this.failures.get(address);
    let answer: Answer;
    if (planned && planned.remaining > 0) {
      planned.remaining--;
      answer = failureAnswer(planned.failure, address, activity);
    } else {
      answer = addressAnswer(address, activity);
    }
    const delayMs = (answer.delayMs ?? 0) + this.latencyMs;
    return delayMs > 0 ? { ...answer, delayMs } : answer;
  }
}
