// The key check over arbitrary input: it never throws, takes every account key made from a seed
// (whatever its prefix), and refuses a key with any one character changed.
import { HDKey } from '@scure/bip32';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { base58check } from './addresses';
import { validateXpub } from './xpub';

const BASE58 = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
// Version bytes of xpub, ypub, zpub, Ypub and Zpub.
const VERSIONS = [0x0488b21e, 0x049d7cb2, 0x04b24746, 0x0295b43f, 0x02aa7ed3];

const accountKey = fc.record({
  seed: fc.uint8Array({ minLength: 16, maxLength: 64 }),
  version: fc.constantFrom(...VERSIONS),
  account: fc.integer({ min: 0, max: 5 }),
});

function keyOf({ seed, version, account }: { seed: Uint8Array; version: number; account: number }): string {
  const node = HDKey.fromMasterSeed(seed).derive(`m/84'/0'/${account}'`);
  const payload = base58check.decode(node.publicExtendedKey);
  new DataView(payload.buffer, payload.byteOffset).setUint32(0, version);
  return base58check.encode(payload);
}

describe('the extended public key check', () => {
  it('takes every account key, with blanks around it', () => {
    fc.assert(
      fc.property(accountKey, fc.constantFrom('', ' ', '\n', '\t '), (key, pad) => {
        const text = keyOf(key);
        expect(validateXpub(pad + text + pad)).toEqual({ ok: true, xpub: text });
      }),
      { numRuns: 60 },
    );
  });

  it('refuses an account key with one character changed', () => {
    fc.assert(
      fc.property(accountKey, fc.nat(), fc.constantFrom(...BASE58), (key, at, letter) => {
        const text = keyOf(key);
        const i = at % text.length;
        fc.pre(text[i] !== letter);
        const changed = text.slice(0, i) + letter + text.slice(i + 1);
        expect(validateXpub(changed).ok).toBe(false);
      }),
      { numRuns: 200 },
    );
  });

  it('never throws, and takes nothing that does not decode to a whole key', () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.string({ unit: fc.constantFrom(...BASE58) }).map((s) => 'xpub' + s)), (text) => {
        const check = validateXpub(text);
        if (check.ok) expect(base58check.decode(check.xpub)).toHaveLength(78);
      }),
      { numRuns: 400 },
    );
  });
});
