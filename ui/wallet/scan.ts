// The watch-only wallet scan: derive the receive and change addresses of an account-level
// extended public key, ask a balance resolver about them in passes, and sum what it finds.
// Before any use a stream is looked at 20 addresses deep; once an address is used, 100
// addresses past the highest used one. Passes run one after another because each pass's
// depth depends on what the previous one found.

import { REQUEST_CANCELLED } from '../data/http';
import { MAX_SATS } from '../market/sane';
import { accountNode, childPublicKey, encodeAddress, type AddressType } from './addresses';
import { resolveWithEsplora } from './esplora';
import { addressTypesFor, readXpub } from './xpub';

export type Chain = 0 | 1;

// One address handed to the balance resolver.
export interface BatchItem {
  type: AddressType;
  chain: Chain;
  index: number;
  address: string;
}

// What the resolver found for one address; `satsUnconfirmed` is negative when pending spends
// outweigh pending receipts.
export interface ResolvedAddress {
  used: boolean;
  satsConfirmed: number;
  satsUnconfirmed: number;
  txCount: number;
}

// Answers one result per item, in the batch's order.
export type BalanceResolver = (batch: readonly BatchItem[], signal?: AbortSignal) => Promise<readonly ResolvedAddress[]>;

export interface ScanResult {
  btc: number;
  satsConfirmed: number;
  satsUnconfirmed: number;
  txCount: number;
  addressesScanned: number;
}

export type ScanProgress = (addressesScanned: number) => void;

export const GAP_BEFORE_USE = 20;
export const GAP_AFTER_USE = 100;
const SATS_PER_BTC = 100_000_000;
export const MORE_THAN_EXISTS = 'The explorer’s answers add up to more bitcoin than there is.';

interface Stream {
  type: AddressType;
  chain: Chain;
  derived: number;
  highestUsed: number;
}

function target(stream: Stream): number {
  return stream.highestUsed < 0 ? GAP_BEFORE_USE : stream.highestUsed + 1 + GAP_AFTER_USE;
}

export interface WalletDeriver {
  // The address types scanned for the key, in scan order.
  types: readonly AddressType[];
  address(type: AddressType, chain: Chain, index: number): string;
}

// The addresses of a key that passed `validateXpub`. The receive and change nodes are derived
// once, and each child key once: every address type uses the same keys.
export function walletDeriver(key: string): WalletDeriver {
  const types = addressTypesFor(key);
  const { chainCode, publicKey } = readXpub(key);
  const account = accountNode(chainCode, publicKey);
  const chains = [account.deriveChild(0), account.deriveChild(1)] as const;
  const childKeys: [Uint8Array[], Uint8Array[]] = [[], []];
  return {
    types,
    address: (type, chain, index) =>
      encodeAddress(type, (childKeys[chain][index] ??= childPublicKey(chains[chain], index))),
  };
}

// The scan with any balance resolver; `fetchXpubBalanceDerived` uses the Esplora one.
export async function scanXpub(
  key: string,
  resolve: BalanceResolver,
  signal?: AbortSignal,
  onProgress?: ScanProgress,
): Promise<ScanResult> {
  const { types, address } = walletDeriver(key);
  const streams: Stream[] = types.flatMap((type) =>
    ([0, 1] as const).map((chain) => ({ type, chain, derived: 0, highestUsed: -1 })),
  );
  let satsConfirmed = 0;
  let satsUnconfirmed = 0;
  let txCount = 0;
  let addressesScanned = 0;

  for (;;) {
    if (signal?.aborted) throw new Error(REQUEST_CANCELLED);
    const batch: BatchItem[] = [];
    const owners: Stream[] = [];
    for (const stream of streams) {
      for (let index = stream.derived, end = target(stream); index < end; index++) {
        batch.push({ type: stream.type, chain: stream.chain, index, address: address(stream.type, stream.chain, index) });
        owners.push(stream);
      }
    }
    if (batch.length === 0) break;

    const results = await resolve(batch, signal);
    if (results.length !== batch.length) throw new Error('Balance resolver returned a mismatched result count');
    batch.forEach((item, i) => {
      const stream = owners[i]!;
      const result = results[i]!;
      stream.derived = Math.max(stream.derived, item.index + 1);
      if (!result.used) return;
      stream.highestUsed = Math.max(stream.highestUsed, item.index);
      satsConfirmed += result.satsConfirmed;
      satsUnconfirmed += result.satsUnconfirmed;
      txCount += result.txCount;
    });
    addressesScanned += batch.length;
    onProgress?.(addressesScanned);
  }

  // Each address's figures were checked; together they still cannot hold more than exists.
  if (satsConfirmed + satsUnconfirmed > MAX_SATS) throw new Error(MORE_THAN_EXISTS);
  return {
    btc: (satsConfirmed + satsUnconfirmed) / SATS_PER_BTC,
    satsConfirmed,
    satsUnconfirmed,
    txCount,
    addressesScanned,
  };
}

// The balance of a wallet given by a key that passed `validateXpub`, read from the block
// explorers. Only the derived addresses are sent out; the key itself never leaves this module.
export function fetchXpubBalanceDerived(key: string, signal?: AbortSignal, onProgress?: ScanProgress): Promise<ScanResult> {
  return scanXpub(key, resolveWithEsplora, signal, onProgress);
}
