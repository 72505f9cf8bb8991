// What the Network group works out: the setting a choice of mode or a typed proxy address makes,
// and the connection check (one request by the chosen route, timed).

import {
  isProxyMode,
  readPort,
  readProxyHost,
  type ConnectionMode,
  type ConnectionSetting,
} from '../../data/connection';
import { ANSWER_LIMITS, type FetchTransport } from '../../data/http';
import { serviceBase } from '../../data/services';
import { SPOT_SOURCES } from '../../market/prices';

// Where a newly chosen proxy points until the user types another address: this computer, at
// the usual port of each kind (Tor's for SOCKS5).
export const PROXY_DEFAULTS: Record<'socks5' | 'http', { host: string; port: string }> = {
  socks5: { host: '127.0.0.1', port: '9050' },
  http: { host: '127.0.0.1', port: '8080' },
};

export interface ProxyFields {
  host: string;
  port: string;
}

export type ConnectionChoice =
  | { setting: ConnectionSetting; hostError: null; portError: null }
  | { setting: null; hostError: string | null; portError: string | null };

// The setting that `mode` with the typed address makes, or what is wrong with the address.
export function connectionChoice(mode: ConnectionMode, fields: ProxyFields): ConnectionChoice {
  if (!isProxyMode(mode)) return { setting: { mode }, hostError: null, portError: null };
  const host = readProxyHost(fields.host);
  const port = readPort(fields.port);
  if (host.error === null && port.error === null) return { setting: { mode, host: host.value, port: port.value }, hostError: null, portError: null };
  return { setting: null, hostError: host.error, portError: port.error };
}

// The fields a proxy mode starts from: what is typed, or this computer's usual proxy when the
// fields are empty.
export function fieldsForMode(mode: ConnectionMode, fields: ProxyFields): ProxyFields {
  if (!isProxyMode(mode) || fields.host.trim() !== '' || fields.port.trim() !== '') return fields;
  return PROXY_DEFAULTS[mode];
}

export type CheckResult = { ok: true; ms: number } | { ok: false; ms: number; error: string };

// One request by the chosen route to the first price source: any answer at all means the route
// works (a 404 came back through it).
export async function checkConnection(fetcher: FetchTransport, now: () => number = () => performance.now()): Promise<CheckResult> {
  const started = now();
  try {
    await fetcher(SPOT_SOURCES[0]!.url(serviceBase), { ...ANSWER_LIMITS.market });
    return { ok: true, ms: now() - started };
  } catch (error) {
    return { ok: false, ms: now() - started, error: error instanceof Error ? error.message : String(error) };
  }
}

function seconds(ms: number): string {
  return `${(Math.max(0, ms) / 1000).toFixed(1)} s`;
}

export function checkText(result: CheckResult): string {
  if (result.ok) return `Works — an answer came in ${seconds(result.ms)}.`;
  return `Failed after ${seconds(result.ms)}: ${result.error}`;
}
