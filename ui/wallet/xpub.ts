// Checking and reading an account-level extended public key (xpub, ypub, zpub and the
// multi-signature Ypub, Zpub). Checking is pure and never touches the network. A key is never
// written to a log or put into an error message.

import { base58check, type AddressType } from './addresses';

export type XpubReason =
  | 'empty'
  | 'looks_like_mnemonic'
  | 'looks_like_private_key'
  | 'bad_prefix'
  | 'bad_length'
  | 'invalid_key';

export type XpubCheck = { ok: true; xpub: string } | { ok: false; reason: XpubReason };

// What the wallet dialog says for each refusal.
export const XPUB_REASON_MESSAGES: Readonly<Record<XpubReason, string>> = {
  empty: 'Enter your extended public key.',
  looks_like_mnemonic:
    'That looks like a recovery phrase. Never paste seed words. Pellory only needs your extended PUBLIC key (xpub/zpub).',
  looks_like_private_key:
    'That looks like a private key. Pellory is read-only — never paste private keys. Use your wallet\'s exported xpub/zpub.',
  bad_prefix: 'Doesn\'t look like an extended public key. It should start with xpub, ypub, or zpub.',
  bad_length: 'Doesn\'t look like a valid extended public key — check you copied the whole thing.',
  invalid_key: 'This key looks corrupted — double-check that you copied every character.',
};

export type XpubPrefix = 'xpub' | 'ypub' | 'zpub' | 'Ypub' | 'Zpub';

// The prefix alone decides which address types are scanned, in this order; the version bytes
// inside the key are not compared with it.
export const XPUB_ADDRESS_TYPES: Readonly<Record<XpubPrefix, readonly AddressType[]>> = {
  zpub: ['p2wpkh'],
  Zpub: ['p2wpkh'],
  ypub: ['p2shP2wpkh'],
  Ypub: ['p2shP2wpkh'],
  xpub: ['p2pkh', 'p2shP2wpkh', 'p2wpkh', 'p2tr'],
};

const BASE58 = '1-9A-HJ-NP-Za-km-z';
const MNEMONIC_MIN_WORDS = 12;
// Wallet import format: 51 characters from 5 (uncompressed), 52 from K or L (compressed).
const WIF_SHAPE = new RegExp(`^[5KL][${BASE58}]{50,51}$`);
const KEY_SHAPE = new RegExp(`^(?:xpub|ypub|zpub|Ypub|Zpub)[${BASE58}]*$`);
const MIN_LENGTH = 100;
const MAX_LENGTH = 120;
const PAYLOAD_BYTES = 78;

function decodePayload(key: string): Uint8Array | null {
  try {
    return base58check.decode(key);
  } catch {
    return null;
  }
}

export function validateXpub(text: string | null | undefined): XpubCheck {
  const key = (text ?? '').trim();
  if (key === '') return { ok: false, reason: 'empty' };
  if (key.split(/\s+/).filter(Boolean).length >= MNEMONIC_MIN_WORDS) return { ok: false, reason: 'looks_like_mnemonic' };
  if (WIF_SHAPE.test(key)) return { ok: false, reason: 'looks_like_private_key' };
  if (!KEY_SHAPE.test(key)) return { ok: false, reason: 'bad_prefix' };
  if (key.length < MIN_LENGTH || key.length > MAX_LENGTH) return { ok: false, reason: 'bad_length' };
  if (decodePayload(key)?.length !== PAYLOAD_BYTES) return { ok: false, reason: 'invalid_key' };
  return { ok: true, xpub: key };
}

// The address types to scan for a key that passed `validateXpub`.
export function addressTypesFor(key: string): readonly AddressType[] {
  const types = XPUB_ADDRESS_TYPES[key.trim().slice(0, 4) as XpubPrefix];
  if (!types) throw new Error('Invalid xpub: unknown prefix');
  return types;
}

export interface XpubParts {
  chainCode: Uint8Array;
  publicKey: Uint8Array;
}

// The chain code and compressed public key of a serialised extended key (BIP32 layout:
// version 4, depth 1, parent fingerprint 4, child number 4, chain code 32, key 33).
export function readXpub(key: string): XpubParts {
  const payload = decodePayload(key.trim());
  if (!payload) throw new Error('Invalid xpub: bad checksum');
  if (payload.length < PAYLOAD_BYTES) throw new Error('Invalid xpub: unexpected length');
  return { chainCode: payload.slice(13, 45), publicKey: payload.slice(45, 78) };
}
