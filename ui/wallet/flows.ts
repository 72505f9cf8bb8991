// The wallet flows: previewing a key's balance, saving a key, a manual balance or a re-scan,
// and removing the wallet. Every balance that is stored also gets a balance snapshot at the
// live price (none before the first quote).
//
// These return promises that reject with an Error whose message is the text to show. The key
// passed through here is never written to the console or a log.

import type { StoreProvider } from '../data/provider';
import { quotedBtcPrice } from '../market/prices';
import { setMempoolEndpoint } from './esplora';
import { fetchXpubBalanceDerived } from './scan';
import { btcToSats, type WalletOps, type WalletState } from './walletRecord';
import { validateXpub } from './xpub';

export const INVALID_XPUB = "That doesn't look like a valid xpub.";
export const NO_SYNCED_WALLET = 'No synced wallet to refresh.';
export const INVALID_AMOUNT = 'Enter a valid Bitcoin amount.';

export interface WalletBalance {
  balance_btc: number;
}

// One of three shapes: { xpub, balance_btc? } saves a key (scanning it when no balance is
// given), { manual_btc } saves a balance typed by hand, { } re-scans the stored key.
export interface WalletSyncRequest {
  xpub?: string | null;
  balance_btc?: number | null;
  manual_btc?: number | null;
}

export type ScanProgress = (scanned: number) => void;

function walletOf(provider: StoreProvider): WalletOps {
  if (!provider.wallet) throw new Error('wallet is not available');
  return provider.wallet;
}

function checkedKey(text: unknown): string {
  const check = validateXpub(typeof text === 'string' ? text : '');
  if (!check.ok) throw new Error(INVALID_XPUB);
  return check.xpub;
}

// Points the scan at the explorer the user chose (or the defaults), then scans.
async function scan(provider: StoreProvider, key: string, signal?: AbortSignal, onProgress?: ScanProgress): Promise<number> {
  setMempoolEndpoint(provider.settings.get().btcEndpoint ?? null);
  const result = await fetchXpubBalanceDerived(key, signal, onProgress);
  return result.btc;
}

function snapshotOf(wallet: WalletOps, record: WalletState): WalletBalance {
  wallet.addSnapshot({ ts: record.updatedAt, balanceSats: btcToSats(record.balanceBtc), priceUsd: quotedBtcPrice() });
  return { balance_btc: record.balanceBtc };
}

// Reads the balance of a key without storing anything.
export async function previewXpub(
  provider: StoreProvider,
  text: string,
  signal?: AbortSignal,
  onProgress?: ScanProgress,
): Promise<WalletBalance> {
  const key = checkedKey(text);
  return { balance_btc: await scan(provider, key, signal, onProgress) };
}

export async function walletSync(provider: StoreProvider, request: WalletSyncRequest = {}): Promise<WalletBalance> {
  const wallet = walletOf(provider);

  if (request.xpub != null) {
    const key = checkedKey(request.xpub);
    const given = request.balance_btc;
    let balance: number;
    if (given == null) balance = await scan(provider, key);
    else if (typeof given === 'number' && Number.isFinite(given)) balance = given;
    else throw new Error(INVALID_AMOUNT);
    return snapshotOf(wallet, wallet.saveXpub(key, balance));
  }

  if (request.manual_btc != null) {
    const amount = request.manual_btc;
    if (typeof amount !== 'number' || !Number.isFinite(amount) || amount < 0) throw new Error(INVALID_AMOUNT);
    return snapshotOf(wallet, wallet.setManualBalance(amount));
  }

  const current = wallet.get();
  if (current.mode !== 'xpub' || !current.xpub) throw new Error(NO_SYNCED_WALLET);
  const balance = await scan(provider, current.xpub);
  // The wallet may have been removed or replaced while the scan ran: that balance is not its.
  const after = wallet.get();
  if (after.mode !== 'xpub' || after.xpub !== current.xpub) throw new Error(NO_SYNCED_WALLET);
  return snapshotOf(wallet, wallet.setBalance(balance));
}

export async function walletDisconnect(provider: StoreProvider): Promise<void> {
  walletOf(provider).clear();
}

export const SOMETHING_WENT_WRONG = 'Something went wrong.';

// The text a wallet flow's failure is shown with.
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message || SOMETHING_WENT_WRONG;
  return typeof error === 'string' && error ? error : SOMETHING_WENT_WRONG;
}
