// The Esplora address endpoint's path and JSON shape, shared by the loopback explorer fake and
// by the pages' unit tests. No server here: plain data.

import type { Answer } from './answer';

// What an address has seen, split as the explorer splits it: confirmed and pending.
export interface ActivitySide {
  // Sums in sats of the outputs paid to the address, and of those spent from it.
  funded?: number;
  spent?: number;
  txCount?: number;
  // Output counts; by default one per transaction that funded, none spent.
  fundedCount?: number;
  spentCount?: number;
}

export interface AddressActivity {
  chain?: ActivitySide;
  mempool?: ActivitySide;
}

// How one address's lookup goes wrong.
export type AddressFailure =
  | { kind: 'status'; status: number }
  | { kind: 'slow'; delayMs: number }
  | { kind: 'malformed' };

export const ADDRESS_PATH = '/address/';

// The address in a request path such as /api/address/bc1q…, or null for any other path.
export function addressOfPath(path: string): string | null {
  const at = path.lastIndexOf(ADDRESS_PATH);
  if (at < 0) return null;
  const address = decodeURIComponent(path.slice(at + ADDRESS_PATH.length));
  return address !== '' && !address.includes('/') ? address : null;
}

function stats(side: ActivitySide = {}) {
  const txCount = side.txCount ?? 0;
  const funded = side.funded ?? 0;
  const spent = side.spent ?? 0;
  return {
    funded_txo_count: side.fundedCount ?? (funded > 0 ? Math.max(1, txCount) : 0),
    funded_txo_sum: funded,
    spent_txo_count: side.spentCount ?? 0,
    spent_txo_sum: spent,
    tx_count: txCount,
  };
}

// The explorer's answer body for an address (an unknown address has seen nothing).
export function addressStats(address: string, activity: AddressActivity = {}) {
  return { address, chain_stats: stats(activity.chain), mempool_stats: stats(activity.mempool) };
}

export function addressAnswer(address: string, activity?: AddressActivity): Answer {
  return { json: addressStats(address, activity) };
}

export function failureAnswer(failure: AddressFailure, address: string, activity?: AddressActivity): Answer {
  switch (failure.kind) {
    case 'status':
      return { status: failure.status, body: failure.status === 429 ? 'Too Many Requests' : `Server error ${failure.status}` };
    case 'slow':
      return { ...addressAnswer(address, activity), delayMs: failure.delayMs };
    case 'malformed':
      return { body: '{"address":"' + address + '","chain_stats":{"funded_txo_sum":' };
  }
}
