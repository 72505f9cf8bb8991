// The connection setting: how every request Pellory makes reaches the outside world (prices,
// history, explorers, the bank-link service, updates). Kept in the document's settings under
// `connection`; the host applies it (and refuses a setting it cannot use, rather than going
// direct). Inside the host, the pages give it at every load and whenever it changes; until they
// have, the host holds every request back.

import { callHost } from './host';

export type ConnectionMode = 'direct' | 'system' | 'socks5' | 'http';

export interface ConnectionSetting {
  mode: ConnectionMode;
  // The proxy's, for "socks5" and "http": a host name, an IPv4 address or an IPv6 address
  // (without brackets), and a port.
  host?: string;
  port?: number;
}

export const CONNECTION_KEY = 'connection';
export const DIRECT: ConnectionSetting = { mode: 'direct' };
// Tor's own SOCKS port on this computer.
export const TOR: ConnectionSetting = { mode: 'socks5', host: '127.0.0.1', port: 9050 };

export const CONNECTION_MODES: { mode: ConnectionMode; label: string; diagnostic: string }[] = [
  { mode: 'direct', label: 'Direct', diagnostic: 'direct' },
  { mode: 'system', label: "The system's proxy settings", diagnostic: 'system proxy settings' },
  { mode: 'socks5', label: 'SOCKS5 proxy', diagnostic: 'SOCKS5 proxy' },
  { mode: 'http', label: 'HTTP proxy', diagnostic: 'HTTP proxy' },
];

export const isProxyMode = (mode: ConnectionMode): mode is 'socks5' | 'http' => mode === 'socks5' || mode === 'http';

// The setting as stored: direct when there is none. What is stored is what the host is given,
// so that a setting it cannot use stops requests instead of sending them direct.
export function storedConnection(settings: Record<string, unknown>): unknown {
  return settings[CONNECTION_KEY] ?? DIRECT;
}

// The stored setting when it is one the settings row can show, else null.
export function readConnection(stored: unknown): ConnectionSetting | null {
  if (typeof stored !== 'object' || stored === null) return null;
  const { mode, host, port } = stored as Record<string, unknown>;
  if (!CONNECTION_MODES.some((m) => m.mode === mode)) return null;
  if (!isProxyMode(mode as ConnectionMode)) return { mode: mode as ConnectionMode };
  if (typeof host !== 'string' || readProxyHost(host).error || typeof port !== 'number' || readPort(String(port)).error) return null;
  return { mode: mode as ConnectionMode, host, port };
}

// ---- The proxy's address, as typed

export const HOST_ERROR = 'Enter a host name, an IPv4 address or an IPv6 address.';
export const PORT_ERROR = 'Enter a port from 1 to 65535.';

type Read<T> = { value: T; error: null } | { value: null; error: string };

const LABEL = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

function isIpv6(text: string): boolean {
  if (!text.includes(':') || !/^[0-9A-Fa-f:.]+$/.test(text)) return false;
  try {
    return new URL(`http://[${text}]/`).hostname !== '';
  } catch {
    return false;
  }
}

// A host name (letters, digits and inner hyphens in each label), an IPv4 address, or an IPv6
// address with or without its brackets (kept without). Nothing else: no user name, no path.
export function readProxyHost(text: string): Read<string> {
  let host = text.trim();
  if (host.startsWith('[') && host.endsWith(']')) host = host.slice(1, -1);
  if (isIpv6(host)) return { value: host, error: null };
  if (host.length > 0 && host.length <= 253 && host.split('.').every((label) => LABEL.test(label))) return { value: host, error: null };
  return { value: null, error: HOST_ERROR };
}

export function readPort(text: string): Read<number> {
  const trimmed = text.trim();
  const port = Number(trimmed);
  if (/^\d+$/.test(trimmed) && port >= 1 && port <= 65535) return { value: port, error: null };
  return { value: null, error: PORT_ERROR };
}

// For the diagnostic text: the mode only, never an address or anything that could hold a secret.
export function connectionDiagnostic(stored: unknown): string {
  const setting = readConnection(stored);
  return setting ? CONNECTION_MODES.find((m) => m.mode === setting.mode)!.diagnostic : 'not valid';
}

// ---- Telling the host

export function sendConnection(stored: unknown): Promise<unknown> {
  const fields = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  return callHost({ service: 'network', mode: fields.mode ?? null, host: fields.host ?? null, port: fields.port ?? null });
}

// Gives the host the setting of `settings()` now and whenever `subscribe` tells of a change
// that altered it. A setting the host refuses is logged; the host then holds requests back.
export function followConnection(
  settings: () => Record<string, unknown>,
  subscribe: (listener: () => void) => unknown,
  send: (stored: unknown) => Promise<unknown> = sendConnection,
): void {
  let sent: string | null = null;
  const update = () => {
    const stored = storedConnection(settings());
    const key = JSON.stringify(stored);
    if (key === sent) return;
    sent = key;
    send(stored).catch((error: unknown) => console.error('[network] connection setting refused:', error));
  };
  subscribe(update);
}
