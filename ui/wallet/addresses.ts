// The four kinds of Bitcoin main-network address a watch-only wallet can hold, made from one
// compressed public key, and the BIP32 public derivation of a wallet's receive and change keys.
// All the cryptography comes from the audited @noble / @scure libraries.

import { secp256k1, schnorr } from '@noble/curves/secp256k1.js';
import { bytesToNumberBE } from '@noble/curves/utils.js';
import { ripemd160 } from '@noble/hashes/legacy.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bech32, bech32m, createBase58check } from '@scure/base';
import { HDKey } from '@scure/bip32';

export type AddressType = 'p2pkh' | 'p2shP2wpkh' | 'p2wpkh' | 'p2tr';

export const ADDRESS_TYPES: readonly AddressType[] = ['p2pkh', 'p2shP2wpkh', 'p2wpkh', 'p2tr'];

export const base58check = createBase58check(sha256);

const P2PKH_VERSION = 0x00;
const P2SH_VERSION = 0x05;
const SEGWIT_HRP = 'bc';

export function hash160(bytes: Uint8Array): Uint8Array {
  return ripemd160(sha256(bytes));
}

function withVersion(version: number, hash: Uint8Array): Uint8Array {
  const payload = new Uint8Array(1 + hash.length);
  payload[0] = version;
  payload.set(hash, 1);
  return payload;
}

function segwit(version: 0 | 1, program: Uint8Array): string {
  const words = [version, ...bech32.toWords(program)];
  return version === 0 ? bech32.encode(SEGWIT_HRP, words) : bech32m.encode(SEGWIT_HRP, words);
}

const { Point } = secp256k1;
const ORDER = Point.Fn.ORDER;

// BIP341 key-path output key with no script tree (the BIP86 case): the internal key is the
// point with the public key's x coordinate and even y; the output key is that point plus
// t·G, t = tagged hash "TapTweak" of the x coordinate. Returns the 32-byte x coordinate.
export function taprootOutputKey(publicKey: Uint8Array): Uint8Array {
  const x = publicKey.subarray(1, 33);
  const evenY = new Uint8Array(33);
  evenY[0] = 0x02;
  evenY.set(x, 1);
  const internal = Point.fromBytes(evenY);
  const t = bytesToNumberBE(schnorr.utils.taggedHash('TapTweak', x));
  if (t >= ORDER) throw new Error('Taproot tweak out of range');
  const output = t === 0n ? internal : internal.add(Point.BASE.multiply(t));
  if (output.equals(Point.ZERO)) throw new Error('Taproot output key is the point at infinity');
  return output.toBytes(true).subarray(1);
}

// The address of one 33-byte compressed public key.
export function encodeAddress(type: AddressType, publicKey: Uint8Array): string {
  switch (type) {
    case 'p2pkh':
      return base58check.encode(withVersion(P2PKH_VERSION, hash160(publicKey)));
    case 'p2shP2wpkh': {
      // The redeem script: witness version 0, push of 20 bytes, the key hash.
      const redeem = new Uint8Array(22);
      redeem[0] = 0x00;
      redeem[1] = 0x14;
      redeem.set(hash160(publicKey), 2);
      return base58check.encode(withVersion(P2SH_VERSION, hash160(redeem)));
    }
    case 'p2wpkh':
      return segwit(0, hash160(publicKey));
    case 'p2tr':
      return segwit(1, taprootOutputKey(publicKey));
  }
}

// An account node from the chain code and compressed public key of a serialised extended key.
// Depth, parent fingerprint and child number are not needed for public derivation below it.
export function accountNode(chainCode: Uint8Array, publicKey: Uint8Array): HDKey {
  return new HDKey({ chainCode, publicKey });
}

// Non-hardened public child key (BIP32 CKDpub), 33 bytes compressed.
export function childPublicKey(node: HDKey, index: number): Uint8Array {
  const child = node.deriveChild(index);
  if (!child.publicKey) throw new Error('Public derivation gave no key');
  return child.publicKey;
}
