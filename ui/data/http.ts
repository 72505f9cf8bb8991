// Every request to the outside world (prices, history, block explorers) goes through
// `coreFetch`. Inside the desktop host it travels through the host's HTTP service, which is
// not bound by the web view's cross-origin rules, and goes by the user's connection setting;
// elsewhere it is the standard fetch.

import { callHost } from './host';

export interface FetchOptions {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
  // How long a response may be reused, in seconds. Advisory; never sent over the wire.
  revalidate?: number | null;
  // How long the whole request may take, and how large its answer may be (ANSWER_LIMITS).
  // Never sent over the wire; the host keeps its own bounds above them (60 s and 32 MiB when
  // none are given).
  timeoutMs?: number;
  maxBytes?: number;
}

// What each kind of answer may take. A spot price is a few hundred bytes, and the next source is
// asked when one is slow; the whole price history is a few hundred KiB to a few MiB; an
// explorer's answer for one address is well under a KiB, and the scan tries again elsewhere.
const KiB = 1024;
const MiB = 1024 * KiB;
export const ANSWER_LIMITS = {
  market: { timeoutMs: 10_000, maxBytes: 2 * MiB },
  history: { timeoutMs: 30_000, maxBytes: 16 * MiB },
  explorer: { timeoutMs: 12_000, maxBytes: 64 * KiB },
} satisfies Record<string, Pick<FetchOptions, 'timeoutMs' | 'maxBytes'>>;

export type FetchTransport = (url: string, options?: FetchOptions) => Promise<Response>;

const defaultTransport: FetchTransport = (url, options) => {
  if (!options) return fetch(url);
  const { revalidate, timeoutMs, maxBytes: _bound, ...rest } = options;
  if (timeoutMs != null) {
    const timeout = AbortSignal.timeout(timeoutMs);
    rest.signal = rest.signal ? AbortSignal.any([rest.signal, timeout]) : timeout;
  }
  if (revalidate == null) return fetch(url, rest);
  // The standard fetch ignores this hint; it is carried for whoever reads the options.
  return fetch(url, { ...rest, cacheHint: { revalidate } } as RequestInit);
};

let transport: FetchTransport = defaultTransport;

export function coreFetch(url: string, options?: FetchOptions): Promise<Response> {
  return transport(url, options);
}

export function setFetchTransport(next: FetchTransport): void {
  transport = next;
}

export const REQUEST_CANCELLED = 'Request cancelled';

interface HostResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: string;
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function bodyBytes(body: BodyInit): Promise<Uint8Array> {
  return new Uint8Array(await new Response(body).arrayBuffer());
}

let nextRequestId = 1;

// Hands the request to the host. `revalidate` is dropped here; the limits go to the host, which
// keeps to them; an abort signal cancels the request at the host, and the call then fails with
// "Request cancelled".
export const hostTransport: FetchTransport = async (url, options = {}) => {
  const { signal } = options;
  if (signal?.aborted) throw new Error(REQUEST_CANCELLED);
  const id = nextRequestId++;
  const request = {
    service: 'http',
    id,
    method: (options.method ?? 'GET').toUpperCase(),
    url: String(url),
    headers: [...new Headers(options.headers ?? undefined)],
    body: options.body == null ? null : toBase64(await bodyBytes(options.body)),
    timeoutMs: options.timeoutMs ?? null,
    maxBytes: options.maxBytes ?? null,
  };
  if (signal?.aborted) throw new Error(REQUEST_CANCELLED);

  const cancel = () => {
    callHost({ service: 'http-cancel', id }).catch(() => undefined);
  };
  signal?.addEventListener('abort', cancel, { once: true });
  let answer: HostResponse;
  try {
    answer = (await callHost(request)) as HostResponse;
  } catch (error) {
    throw new Error(signal?.aborted ? REQUEST_CANCELLED : String(error));
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
  if (signal?.aborted) throw new Error(REQUEST_CANCELLED);

  const noBody = [101, 204, 205, 304].includes(answer.status);
  const response = new Response(noBody ? null : fromBase64(answer.body), {
    status: answer.status,
    statusText: answer.statusText,
    headers: answer.headers,
  });
  Object.defineProperty(response, 'url', { value: answer.url });
  return response;
};
