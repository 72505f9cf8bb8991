// What the Settings page works out: the explorer field's value, the rows' texts, the diagnostic
// text for support, the erase question and when the backup reminder shows.

import type { Snapshot } from '../../data/cache';
import { connectionDiagnostic, storedConnection } from '../../data/connection';
import type { WalletRecord } from '../../data/document';
import { CURRENCIES, type CurrencyCode } from '../../market/currencies';

const DAY_MS = 86_400_000;

// ---- The block-explorer and bank-link service fields

export const ENDPOINT_NOT_WEB =
  'Enter a web address that starts with http:// or https:// (for example https://mempool.example/api), or leave the field empty for the default.';
export const BANK_LINK_NOT_HTTPS =
  'Enter an https:// address without a user name, query or fragment (for example https://bank.example.com), or leave the field empty for the default.';

export type AddressRead = { ok: true; value: string | null } | { ok: false; error: string };

// A field's text as it is stored: trimmed, without trailing slashes, null when empty; taken
// when `accept` takes the address.
function readAddress(text: string, accept: (url: URL) => boolean, error: string): AddressRead {
  const value = text.trim().replace(/\/+$/, '');
  if (value === '') return { ok: true, value: null };
  try {
    const url = new URL(value);
    if (url.hostname !== '' && accept(url)) return { ok: true, value };
  } catch {
    // not an address at all
  }
  return { ok: false, error };
}

// Only web addresses: the wallet scan sends the wallet's addresses there.
export const readEndpoint = (text: string): AddressRead =>
  readAddress(text, (url) => url.protocol === 'http:' || url.protocol === 'https:', ENDPOINT_NOT_WEB);

// Only https: the installation's bank-link credential goes there.
export const readBankLinkAddress = (text: string): AddressRead =>
  readAddress(
    text,
    (url) => url.protocol === 'https:' && url.username === '' && url.password === '' && url.search === '' && url.hash === '',
    BANK_LINK_NOT_HTTPS,
  );

// ---- Row texts

export function hasWallet(wallet: Pick<WalletRecord, 'mode'>): boolean {
  return wallet.mode !== null && wallet.mode !== undefined;
}

export function walletRow(wallet: Pick<WalletRecord, 'mode' | 'balanceBtc'>): { title: string; sub: string; value: string | null } {
  const manual = wallet.mode === 'manual';
  if (!hasWallet(wallet)) return { title: 'Connected Wallet', sub: 'Not connected — tap to add', value: null };
  const balance = Number.isFinite(wallet.balanceBtc) ? wallet.balanceBtc : 0;
  return {
    title: manual ? 'Bitcoin Balance' : 'Connected Wallet',
    sub: `${balance.toFixed(4)} BTC tracked${manual ? ' · manual' : ''}`,
    value: manual ? 'Update Balance' : 'Edit Wallet',
  };
}

export function linkedBankCount(plaidItems: readonly Record<string, unknown>[]): number {
  return plaidItems.filter((item) => item.status !== 'removed').length;
}

export function bankSyncSub(banks: number): string {
  if (banks === 0) return 'Connect your bank — transactions sync automatically, stored on this device';
  return `${banks} bank${banks > 1 ? 's' : ''} connected — auto-sync on`;
}

// The accounts of the workbook, the wallet counting as one.
export function financesCount(snapshot: Pick<Snapshot, 'accounts' | 'wallet'>): number {
  return snapshot.accounts.length + (hasWallet(snapshot.wallet) ? 1 : 0);
}

export function currencyOption(code: CurrencyCode): string {
  const row = CURRENCIES[code];
  return `${code} — ${row.label} (${row.symbol.trim()})`;
}

// ---- Diagnostic text: the version and counts only, never the user's figures, nor a password
// in the explorer's address or anything of the proxy's but the kind of connection.

export interface DiagnosticInput {
  version: string | null;
  platform: string;
  desktop: boolean;
  storage: string;
  snapshot: Pick<Snapshot, 'transactions' | 'goals' | 'accounts' | 'snapshots' | 'wallet' | 'settings'>;
  now: Date;
}

export function daysSince(iso: string | null | undefined, now: Date): number | null {
  if (!iso) return null;
  const at = Date.parse(iso);
  return Number.isFinite(at) ? Math.round((now.getTime() - at) / DAY_MS) : null;
}

// An address without its user information: "https://user:secret@node.example/api" reads
// "https://node.example/api".
export function withoutUserInfo(address: string): string {
  return address.replace(/^([A-Za-z][A-Za-z0-9+.-]*:\/\/)[^/?#]*@/, '$1');
}

export function diagnosticText({ version, platform, desktop, storage, snapshot, now }: DiagnosticInput): string {
  const { settings } = snapshot;
  const days = daysSince(settings.lastBackupAt, now);
  return [
    `Pellory Desktop ${version ?? 'unknown'}`,
    `Platform: ${platform} · ${desktop ? 'desktop' : 'browser'}`,
    `Storage: ${storage}`,
    `Rows: ${[
      `${snapshot.transactions.length} txns`,
      `${snapshot.goals.length} goals`,
      `${snapshot.accounts.length} accounts`,
      `${snapshot.snapshots.length} snapshots`,
    ].join(' · ')}`,
    `Wallet: ${snapshot.wallet.mode ?? 'none'}`,
    `Endpoint: ${settings.btcEndpoint ? withoutUserInfo(settings.btcEndpoint) : 'default'}`,
    `Last backup: ${days === null ? 'never' : `${days}d ago`}`,
    `Connection: ${connectionDiagnostic(storedConnection(settings))}`,
  ].join('\n');
}

// ---- Erasing everything

export const ERASE_QUESTION = {
  title: 'Erase everything and start over?',
  message:
    'This permanently deletes all Pellory data on this computer — your transactions, goals and wallet — and cannot be undone.\n\nBack up first if you might want this data again.',
  okLabel: 'Erase everything',
  cancelLabel: 'Cancel',
};

// ---- The backup reminder

export const NUDGE_DISMISSED_KEY = 'pellory.backupNudgeDismissed';
export const NUDGE_QUIET_MS = 30 * DAY_MS;

// Shown when the document holds something and has no backup of the last 30 days, unless the
// reminder was dismissed in the last 30 days.
export function reminderVisible(input: {
  loading: boolean;
  snapshot: Pick<Snapshot, 'transactions' | 'goals' | 'accounts' | 'wallet' | 'settings'>;
  dismissedAt: number | null;
  now: Date;
}): boolean {
  const { loading, snapshot, dismissedAt, now } = input;
  if (loading) return false;
  if (dismissedAt !== null && now.getTime() - dismissedAt < NUDGE_QUIET_MS) return false;
  const holdsSomething =
    snapshot.transactions.length > 0 || snapshot.goals.length > 0 || snapshot.accounts.length > 0 || hasWallet(snapshot.wallet);
  if (!holdsSomething) return false;
  const lastBackup = Date.parse(snapshot.settings.lastBackupAt ?? '');
  return !Number.isFinite(lastBackup) || now.getTime() - lastBackup > NUDGE_QUIET_MS;
}

export function readDismissedAt(storage: Pick<Storage, 'getItem'> | undefined): number | null {
  try {
    const value = Number(storage?.getItem(NUDGE_DISMISSED_KEY) ?? NaN);
    return Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}
