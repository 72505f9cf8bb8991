// The balance resolver over Esplora-compatible block explorers (GET {base}/address/{address}).
// Each lookup makes up to five attempts, rotating over the endpoint list, each under a 12 s
// time-out, with a doubling back-off between them. One limiter for the whole application keeps
// at most four lookups in flight; concurrent scans share it.

import { ANSWER_LIMITS, coreFetch, REQUEST_CANCELLED, type FetchTransport } from '../data/http';
import { serviceBase } from '../data/services';
import { saneCount, saneSats } from '../market/sane';
import type { BalanceResolver, BatchItem, ResolvedAddress } from './scan';

export const ATTEMPTS = 5;
export const ATTEMPT_TIMEOUT_MS = 12_000;
export const BACKOFF_BASE_MS = 500;
export const MAX_IN_FLIGHT = 4;

// A failed answer of an explorer; `status` is the HTTP status.
export class EsploraError extends Error {
  constructor(
    readonly status: number,
    base: string,
    address: string,
  ) {
    super(`esplora ${status} from ${base} for ${address}`);
    this.name = 'EsploraError';
  }
}

const cancelled = () => new Error(REQUEST_CANCELLED);

// Every lookup of a batch, waiting for a slot, in flight or backing off, watches the same
// signal; one listener per signal serves them all. Answers a function that stops watching.
// A signal that has already aborted is the caller's to check.
const abortWatchers = new WeakMap<AbortSignal, Set<() => void>>();

export function whenAborted(signal: AbortSignal | null | undefined, react: () => void): () => void {
  if (!signal || signal.aborted) return () => undefined;
  let watchers = abortWatchers.get(signal);
  if (!watchers) {
    const set = new Set<() => void>();
    abortWatchers.set(signal, set);
    signal.addEventListener(
      'abort',
      () => {
        const due = [...set];
        set.clear();
        for (const watcher of due) watcher();
      },
      { once: true },
    );
    watchers = set;
  }
  const watcher = () => react();
  watchers.add(watcher);
  const all = watchers;
  return () => void all.delete(watcher);
}

// The clock the lookups wait on: a wait that ends early when the signal aborts, and a timer
// that can be stopped.
export interface EsploraTime {
  sleep(ms: number, signal?: AbortSignal): Promise<void>;
  startTimer(ms: number, fire: () => void): () => void;
}

export const realTime: EsploraTime = {
  sleep: (ms, signal) =>
    new Promise<void>((done) => {
      if (signal?.aborted) return done();
      const finish = () => {
        clearTimeout(timer);
        unwatch();
        done();
      };
      const timer = setTimeout(finish, ms);
      const unwatch = whenAborted(signal, finish);
    }),
  startTimer(ms, fire) {
    const timer = setTimeout(fire, ms);
    return () => clearTimeout(timer);
  },
};

export interface Limiter {
  // Resolves with the slot's release once a slot is free (first come, first served); rejects
  // with the cancellation error when the signal aborts while waiting.
  acquire(signal?: AbortSignal): Promise<() => void>;
  readonly inFlight: number;
  readonly waiting: number;
}

export function createLimiter(max: number): Limiter {
  let inFlight = 0;
  const queue: { grant: () => void }[] = [];

  const releaser = () => {
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const next = queue.shift();
      // The slot passes straight to the next in line.
      if (next) next.grant();
      else inFlight--;
    };
  };

  return {
    get inFlight() {
      return inFlight;
    },
    get waiting() {
      return queue.length;
    },
    acquire(signal) {
      if (signal?.aborted) return Promise.reject(cancelled());
      if (inFlight < max && queue.length === 0) {
        inFlight++;
        return Promise.resolve(releaser());
      }
      return new Promise((resolve, reject) => {
        const waiter = {
          grant() {
            unwatch();
            resolve(releaser());
          },
        };
        queue.push(waiter);
        const unwatch = whenAborted(signal, () => {
          const at = queue.indexOf(waiter);
          if (at >= 0) queue.splice(at, 1);
          reject(cancelled());
        });
      });
    },
  };
}

// The one limiter of the application.
export const requestLimiter = createLimiter(MAX_IN_FLIGHT);

export interface EsploraOptions {
  fetcher?: FetchTransport;
  // The endpoint list when the user has set none.
  defaults?: () => string[];
  limiter?: Limiter;
  time?: EsploraTime;
}

export interface Esplora {
  endpoints(): readonly string[];
  // A non-empty base becomes the only endpoint (without trailing slashes); null or empty
  // restores the defaults.
  setEndpoint(base: string | null | undefined): void;
  // The explorer's JSON answer for one address.
  lookup(address: string, signal?: AbortSignal): Promise<unknown>;
  resolve: BalanceResolver;
}

type Stats = { funded_txo_sum: number; spent_txo_sum: number; tx_count: number };

// The figures under `key`, null when there are none, or 'bad' when they cannot be right: sums
// that are not whole numbers of sats between none and every bitcoin there is, a count that is
// not a whole number.
function readStats(json: unknown, key: string): Stats | null | 'bad' {
  const stats = typeof json === 'object' && json !== null ? (json as Record<string, unknown>)[key] : undefined;
  if (typeof stats !== 'object' || stats === null) return null;
  const { funded_txo_sum, spent_txo_sum, tx_count } = stats as Record<string, unknown>;
  const numbers = [funded_txo_sum, spent_txo_sum, tx_count];
  if (!numbers.every((n) => typeof n === 'number')) return null;
  const funded = saneSats(funded_txo_sum);
  const spent = saneSats(spent_txo_sum);
  const count = saneCount(tx_count);
  if (funded === undefined || spent === undefined || count === undefined) return 'bad';
  return { funded_txo_sum: funded, spent_txo_sum: spent, tx_count: count };
}

const NO_ACTIVITY: Stats = { funded_txo_sum: 0, spent_txo_sum: 0, tx_count: 0 };

// An address's balance from the explorer's answer. The confirmed figures are required; an
// answer without pending figures has none pending. Figures that cannot be right fail the
// lookup, as an unreadable answer does: a wrong balance is worse than none.
export function readAddressAnswer(address: string, json: unknown): ResolvedAddress {
  const chain = readStats(json, 'chain_stats');
  const pending = readStats(json, 'mempool_stats');
  if (chain === 'bad' || pending === 'bad' || (chain && chain.spent_txo_sum > chain.funded_txo_sum))
    throw new Error(`esplora answer with impossible figures for ${address}`);
  if (!chain) throw new Error(`esplora answer without chain_stats for ${address}`);
  const mempool = pending ?? NO_ACTIVITY;
  return {
    used: chain.tx_count > 0 || mempool.tx_count > 0,
    satsConfirmed: chain.funded_txo_sum - chain.spent_txo_sum,
    satsUnconfirmed: mempool.funded_txo_sum - mempool.spent_txo_sum,
    txCount: chain.tx_count + mempool.tx_count,
  };
}

export function createEsplora(options: EsploraOptions = {}): Esplora {
  const fetcher = options.fetcher ?? coreFetch;
  const defaults = options.defaults ?? (() => [serviceBase('explorer'), serviceBase('explorerSecondary')]);
  const limiter = options.limiter ?? requestLimiter;
  const time = options.time ?? realTime;
  let userBase: string | null = null;

  const endpoints = (): string[] => (userBase === null ? defaults() : [userBase]);

  async function attempt(base: string, address: string, signal: AbortSignal | undefined): Promise<unknown> {
    const release = await limiter.acquire(signal);
    const controller = new AbortController();
    let timedOut = false;
    const stopTimer = time.startTimer(ATTEMPT_TIMEOUT_MS, () => {
      timedOut = true;
      controller.abort();
    });
    const unwatch = whenAborted(signal, () => controller.abort());
    try {
      if (signal?.aborted) throw cancelled();
      const response = await fetcher(`${base}/address/${address}`, { signal: controller.signal, ...ANSWER_LIMITS.explorer });
      if (!response.ok) throw new EsploraError(response.status, base, address);
      return await response.json();
    } catch (error) {
      if (timedOut) throw new Error(`esplora timed out after ${ATTEMPT_TIMEOUT_MS / 1000} s from ${base} for ${address}`);
      throw error;
    } finally {
      stopTimer();
      unwatch();
      release();
    }
  }

  async function lookup(address: string, signal?: AbortSignal): Promise<unknown> {
    const list = endpoints();
    let lastError: unknown;
    for (let n = 0; n < ATTEMPTS; n++) {
      try {
        return await attempt(list[n % list.length]!, address, signal);
      } catch (error) {
        lastError = error;
      }
      if (signal?.aborted) throw cancelled();
      if (n === ATTEMPTS - 1) break;
      await time.sleep(BACKOFF_BASE_MS * 2 ** n, signal);
      if (signal?.aborted) throw cancelled();
    }
    throw lastError instanceof Error ? lastError : new Error(`Failed to fetch address ${address}`);
  }

  // All items at once (the limiter paces them); the first failure fails the batch and stops
  // the lookups still running or waiting.
  async function resolve(batch: readonly BatchItem[], signal?: AbortSignal): Promise<ResolvedAddress[]> {
    const batchAbort = new AbortController();
    const forward = () => batchAbort.abort();
    if (signal?.aborted) batchAbort.abort();
    signal?.addEventListener('abort', forward, { once: true });
    try {
      return await Promise.all(
        batch.map(async ({ address }) => {
          try {
            return readAddressAnswer(address, await lookup(address, batchAbort.signal));
          } catch (error) {
            batchAbort.abort();
            throw error;
          }
        }),
      );
    } finally {
      signal?.removeEventListener('abort', forward);
    }
  }

  return {
    endpoints,
    setEndpoint(base) {
      const trimmed = (base ?? '').trim().replace(/\/+$/, '');
      userBase = trimmed === '' ? null : trimmed;
    },
    lookup,
    resolve,
  };
}

const esplora = createEsplora();

export const explorerEndpoints = (): readonly string[] => esplora.endpoints();
export const setMempoolEndpoint = (base: string | null | undefined): void => esplora.setEndpoint(base);
export const resolveWithEsplora: BalanceResolver = (batch, signal) => esplora.resolve(batch, signal);
