// The one document that holds all of a user's data, its settings, the wrapper it travels in,
// and the upgrade every stored or imported document passes through.

export type DisplayUnit = 'btc' | 'usd';
export type Denomination = 'sats' | 'btc';

export interface Settings {
  displayName: string;
  defaultUnit: DisplayUnit;
  denomination: Denomination;
  preferredCurrency: string;
  blurNetWorthOnStart: boolean;
  wastefulName: string;
  btcEndpoint: string | null;
  lastBackupAt: string | null;
  notificationsInitializedAt: string | null;
  txnMode: 'manual' | 'auto';
  onboardingCompleted: boolean;
  onboardingAnswers: Record<string, unknown> | null;
  updatedAt: string;
  // Fields written by other versions are kept as they are.
  [extra: string]: unknown;
}

// A stored record. The modules that own each collection narrow it to their own record type.
export interface StoredRecord {
  id?: string;
  [field: string]: unknown;
}

export interface WalletRecord {
  mode: string | null;
  xpub: string | null;
  balanceBtc: number;
  lastScanAt: string | null;
  updatedAt: string;
  [field: string]: unknown;
}

export interface StoreDocument {
  transactions: StoredRecord[];
  recurring: StoredRecord[];
  goals: StoredRecord[];
  accounts: StoredRecord[];
  wallet: WalletRecord;
  snapshots: StoredRecord[];
  plaidItems: StoredRecord[];
  notifications: StoredRecord[];
  notificationTombstones: string[];
  settings: Settings;
  meta: { createdAt: string; [field: string]: unknown };
  [extra: string]: unknown;
}

export const STORE_FORMAT = 'pellory-store';
export const STORE_VERSION = 5;

export interface ExportWrapper {
  format: typeof STORE_FORMAT;
  version: number;
  exportedAt: string;
  data: StoreDocument;
}

export function defaultSettings(now: Date = new Date()): Settings {
  return {
    displayName: '',
    defaultUnit: 'btc',
    denomination: 'sats',
    preferredCurrency: 'USD',
    blurNetWorthOnStart: false,
    wastefulName: 'Wasteful',
    btcEndpoint: null,
    lastBackupAt: null,
    notificationsInitializedAt: null,
    txnMode: 'manual',
    onboardingCompleted: false,
    onboardingAnswers: null,
    updatedAt: now.toISOString(),
  };
}

export function emptyData(now: Date = new Date()): StoreDocument {
  const at = now.toISOString();
  return {
    transactions: [],
    recurring: [],
    goals: [],
    accounts: [],
    wallet: { mode: null, xpub: null, balanceBtc: 0, lastScanAt: null, updatedAt: at },
    snapshots: [],
    plaidItems: [],
    notifications: [],
    notificationTombstones: [],
    settings: defaultSettings(now),
    meta: { createdAt: at },
  };
}

// The wrapper references the document; it does not copy it.
export function toExport(data: StoreDocument, now: Date = new Date()): ExportWrapper {
  return { format: STORE_FORMAT, version: STORE_VERSION, exportedAt: now.toISOString(), data };
}

const NOT_A_STORE = 'Not a Pellory store file';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Brings a parsed wrapper of any version up to 5 to the current document, in place. Throws
// with the refusal text when the input is not a store wrapper or comes from a newer version.
export function migrateExport(input: unknown, now: Date = new Date()): StoreDocument {
  if (!isObject(input) || input.format !== STORE_FORMAT || typeof input.version !== 'number') {
    throw new Error(NOT_A_STORE);
  }
  if (input.version > STORE_VERSION) {
    throw new Error(`Store written by a newer Pellory (v${input.version}); update the app`);
  }
  const data = input.data;
  if (!isObject(data)) throw new Error(NOT_A_STORE);

  const stored = isObject(data.settings) ? data.settings : {};
  data.settings = { ...defaultSettings(now), ...stored };
  for (const key of ['plaidItems', 'notifications', 'notificationTombstones', 'recurring']) {
    if (!Array.isArray(data[key])) data[key] = [];
  }
  delete data.reflections;
  return data as StoreDocument;
}
