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
  // A user-chosen bank-link service; null means the built-in one.
  bankLinkEndpoint: string | null;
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
  // Optional: the bank statements imported (their records), and the column mappings remembered
  // per CSV layout. A document without them has none.
  statementImports?: StoredRecord[];
  statementMappings?: Record<string, unknown>;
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
    bankLinkEndpoint: null,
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

// ---- Whether a document is whole: what a restore must hold before it replaces anything.

const RECORD_COLLECTIONS = ['transactions', 'recurring', 'goals', 'accounts', 'snapshots', 'plaidItems', 'notifications'] as const;

type FieldRule = [description: string, test: (value: unknown) => boolean];
const isText = (value: unknown) => typeof value === 'string';
const isTextOrNull = (value: unknown) => value === null || typeof value === 'string';
const oneOf =
  (...choices: string[]) =>
  (value: unknown) =>
    typeof value === 'string' && choices.includes(value);

const SETTINGS_RULES: Record<string, FieldRule> = {
  displayName: ['a text', isText],
  defaultUnit: ['"btc" or "usd"', oneOf('btc', 'usd')],
  denomination: ['"sats" or "btc"', oneOf('sats', 'btc')],
  preferredCurrency: ['a text', isText],
  blurNetWorthOnStart: ['true or false', (value) => typeof value === 'boolean'],
  wastefulName: ['a text', isText],
  btcEndpoint: ['a text or null', isTextOrNull],
  bankLinkEndpoint: ['a text or null', isTextOrNull],
  lastBackupAt: ['a text or null', isTextOrNull],
  notificationsInitializedAt: ['a text or null', isTextOrNull],
  txnMode: ['"manual" or "auto"', oneOf('manual', 'auto')],
  onboardingCompleted: ['true or false', (value) => typeof value === 'boolean'],
  onboardingAnswers: ['an object or null', (value) => value === null || isObject(value)],
  updatedAt: ['a text', isText],
};

const WALLET_RULES: Record<string, FieldRule> = {
  mode: ['a text or null', isTextOrNull],
  xpub: ['a text or null', isTextOrNull],
  balanceBtc: ['a number', (value) => typeof value === 'number' && Number.isFinite(value)],
  lastScanAt: ['a text or null', isTextOrNull],
  updatedAt: ['a text', isText],
};

function fieldProblem(where: string, record: Record<string, unknown>, rules: Record<string, FieldRule>): string | null {
  for (const [field, [description, test]] of Object.entries(rules)) {
    if (!test(record[field])) return `${where}.${field} must be ${description}`;
  }
  return null;
}

// What is wrong with the shape of an upgraded document, or null when it is whole: every
// collection a list of records (each with a text `id` where it has one), the tombstones a list of
// texts, and the wallet, settings and meta records with their fields of the right kinds. The
// records' own fields are their modules' business.
export function documentProblem(doc: unknown): string | null {
  if (!isObject(doc)) return 'the data is not an object';
  for (const name of RECORD_COLLECTIONS) {
    const list = doc[name];
    if (!Array.isArray(list)) return `${name} is not a list`;
    const bad = list.findIndex((record) => !isObject(record) || (record.id !== undefined && typeof record.id !== 'string'));
    if (bad >= 0) return `${name}[${bad}] is not a record`;
  }
  if (doc.statementImports !== undefined) {
    if (!Array.isArray(doc.statementImports)) return 'statementImports is not a list';
    const bad = doc.statementImports.findIndex((record) => !isObject(record) || typeof record.id !== 'string');
    if (bad >= 0) return `statementImports[${bad}] is not a record`;
  }
  if (doc.statementMappings !== undefined && !isObject(doc.statementMappings)) return 'statementMappings is not a record';
  const tombstones = doc.notificationTombstones;
  if (!Array.isArray(tombstones) || !tombstones.every(isText)) return 'notificationTombstones is not a list of texts';
  if (!isObject(doc.wallet)) return 'wallet is not a record';
  if (!isObject(doc.settings)) return 'settings is not a record';
  if (!isObject(doc.meta)) return 'meta is not a record';
  return (
    fieldProblem('wallet', doc.wallet, WALLET_RULES) ??
    fieldProblem('settings', doc.settings, SETTINGS_RULES) ??
    (isText(doc.meta.createdAt) ? null : 'meta.createdAt must be a text')
  );
}

// The document a wrapper carries, upgraded (in place, as `migrateExport` does) and checked whole.
// Throws with the refusal text of `migrateExport`, or with "Not a complete Pellory store file"
// and what is wrong, so that nothing incomplete ever becomes the live document.
export function importableDocument(input: unknown, now: Date = new Date()): StoreDocument {
  const doc = migrateExport(input, now);
  const problem = documentProblem(doc);
  if (problem) throw new Error(`Not a complete Pellory store file (${problem})`);
  return doc;
}
