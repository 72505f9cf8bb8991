// The base addresses of every outside service the pages talk to. The defaults are the real
// public services; a run-time override (the host reads the JSON file named by
// PELLORY_SERVICES and hands it to the pages) can point any of them elsewhere, for example at
// a self-hosted explorer or at the loopback fakes of the tests. The host reads the same file for
// `bankLink` and `release` and keeps the same defaults (host/overrides.h).

export const DEFAULT_SERVICES = {
  // Market-data aggregator: spot prices in every currency with the 24-hour change.
  marketData: 'https://api.coingecko.com',
  // Block-explorer ticker, and its sister chart API with the long price history.
  explorerTicker: 'https://blockchain.info',
  explorerCharts: 'https://api.blockchain.info',
  // Esplora-compatible block explorers: the primary default (also prices and recent history)
  // and the secondary one.
  explorer: 'https://mempool.space/api',
  explorerSecondary: 'https://blockstream.info/api',
  // An exchange's spot-price API (US dollars only).
  exchange: 'https://api.coinbase.com',
  // The vendor's bank-link service in front of Plaid. Inside the desktop host, requests to it
  // carry the installation's credential, which the host adds (the pages never see it).
  bankLink: 'https://api.pellory.app',
  // The vendor's release service (the host's update service reads /releases/latest.json there).
  release: 'https://pellory.app',
  // The vendor's website.
  website: 'https://pellory.app',
};

export type ServiceName = keyof typeof DEFAULT_SERVICES;

function isServiceName(name: string): name is ServiceName {
  return Object.hasOwn(DEFAULT_SERVICES, name);
}

function isWebAddress(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

// Only known names with web addresses are taken; anything else in the file is ignored.
export function readOverrides(raw: unknown): Partial<Record<ServiceName, string>> {
  const overrides: Partial<Record<ServiceName, string>> = {};
  if (typeof raw !== 'object' || raw === null) return overrides;
  for (const [name, value] of Object.entries(raw)) {
    if (isServiceName(name) && isWebAddress(value)) overrides[name] = value.replace(/\/+$/, '');
  }
  return overrides;
}

const overrides = readOverrides((globalThis as { __pelloryServices?: unknown }).__pelloryServices);

export function serviceBase(name: ServiceName): string {
  return overrides[name] ?? DEFAULT_SERVICES[name];
}

// The bank-link service the user chose in Settings, when the setting holds a web address (the
// host takes only https ones, and loopback ones for the tests); null means the built-in one.
export function chosenBankLink(setting: unknown): string | null {
  return isWebAddress(setting) ? setting.replace(/\/+$/, '') : null;
}

// The vendor's support mailbox: the support form writes to it through the user's mail
// application.
export const supportEmail = 'support@pellory.app';
