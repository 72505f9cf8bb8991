// A stand-in explorer transport for unit tests and benchmarks: answers GET …/address/{address}
// in the Esplora shape from a table of activity (unknown addresses have seen nothing), lets a
// test answer particular requests its own way, can hold every answer back, and counts what is
// in flight. Honours the request's abort signal the way the host transport does.
import type { Answer } from '../../e2e/fakes/answer';
import { addressAnswer, addressOfPath, type AddressActivity } from '../../e2e/fakes/esplora-shapes';
import { REQUEST_CANCELLED, type FetchOptions, type FetchTransport } from '../data/http';
import type { EsploraTime } from './esplora';

export interface ExplorerStandIn extends FetchTransport {
  activity: Map<string, AddressActivity>;
  // An answer of the test's own for this request, or undefined for the table's.
  answerFor?: (url: string, address: string) => Answer | undefined;
  // Awaited before each answer (for example a 50 ms wait, or a gate the test opens).
  wait?: () => Promise<void>;
  urls: string[];
  options: (FetchOptions | undefined)[];
  inFlight: number;
  maxInFlight: number;
  aborted: number;
}

function untilAborted(signal: AbortSignal | null | undefined): Promise<never> {
  return new Promise((_, reject) => {
    if (signal?.aborted) reject(new Error(REQUEST_CANCELLED));
    signal?.addEventListener('abort', () => reject(new Error(REQUEST_CANCELLED)), { once: true });
  });
}

export function explorerStandIn(): ExplorerStandIn {
  const net = (async (url: string, options?: FetchOptions) => {
    const signal = options?.signal;
    net.urls.push(url);
    net.options.push(options);
    net.inFlight++;
    net.maxInFlight = Math.max(net.maxInFlight, net.inFlight);
    signal?.addEventListener('abort', () => net.aborted++, { once: true });
    try {
      const cancelled = untilAborted(signal);
      cancelled.catch(() => undefined);
      if (net.wait) await Promise.race([net.wait(), cancelled]);
      const address = addressOfPath(new URL(url).pathname);
      if (address === null) return new Response('not found', { status: 404 });
      const answer = net.answerFor?.(url, address) ?? addressAnswer(address, net.activity.get(address));
      if (answer.hang) await cancelled;
      if (answer.drop) throw new TypeError('network connection lost');
      return new Response(answer.body ?? JSON.stringify(answer.json ?? null), { status: answer.status ?? 200 });
    } finally {
      net.inFlight--;
    }
  }) as ExplorerStandIn;
  net.activity = new Map();
  net.urls = [];
  net.options = [];
  net.inFlight = 0;
  net.maxInFlight = 0;
  net.aborted = 0;
  return net;
}

// A clock that never really waits: back-off waits are recorded and end at once (or, with
// `holdSleeps`, only when aborted); time-outs fire when the test calls `fireTimers`.
export interface TestTime extends EsploraTime {
  sleeps: number[];
  timers: number[];
  holdSleeps: boolean;
  // Fires the timers still running; answers how many fired.
  fireTimers(): number;
}

export function testTime(): TestTime {
  const live = new Set<() => void>();
  const time: TestTime = {
    sleeps: [],
    timers: [],
    holdSleeps: false,
    sleep(ms, signal) {
      time.sleeps.push(ms);
      if (!time.holdSleeps || signal?.aborted) return Promise.resolve();
      return new Promise((done) => signal?.addEventListener('abort', () => done(), { once: true }));
    },
    startTimer(ms, fire) {
      time.timers.push(ms);
      live.add(fire);
      return () => live.delete(fire);
    },
    fireTimers() {
      const due = [...live];
      live.clear();
      for (const fire of due) fire();
      return due.length;
    },
  };
  return time;
}
