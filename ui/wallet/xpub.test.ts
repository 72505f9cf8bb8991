import { base58 } from '@scure/base';
import { describe, expect, it } from 'vitest';

import { base58check } from './addresses';
import { addressTypesFor, readXpub, validateXpub, type XpubCheck } from './xpub';

// BIP84, BIP86 and BIP49 account keys of the "abandon … about" test phrase (checked against
// the phrase in addresses.test.ts).
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const XPUB = 'xpub6BgBgsespWvERF3LHQu6CnqdvfEvtMcQjYrcRzx53QJjSxarj2afYWcLteoGVky7D3UKDP9QyrLprQ3VCECoY49yfdDEHGCtMMj92pReUsQ';
const YPUB = 'ypub6Ww3ibxVfGzLrAH1PNcjyAWenMTbbAosGNB6VvmSEgytSER9azLDWCxoJwW7Ke7icmizBMXrzBx9979FfaHxHcrArf3zbeJJJUZPf663zsP';
const XPRV = 'xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi';
const TPUB = 'tpubDD7tXK8KeQ3YY83yWq755fHY2JW8Ha8Q765tknUM5rSvjPcGWfUppDFMpQ1ScziKfW3ZNtZvAD7M3u7bSs7HofjTD3KP3YxPK7X6hwV8Rk2';
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';

// The same payload under another version: the multi-signature prefixes Zpub and Ypub.
function reversion(key: string, version: number): string {
  const payload = base58check.decode(key).slice();
  new DataView(payload.buffer).setUint32(0, version);
  return base58check.encode(payload);
}
const ZPUB_MULTI = reversion(ZPUB, 0x02aa7ed3);
const YPUB_MULTI = reversion(YPUB, 0x0295b43f);

// A change in the middle of the key that keeps it base58 but breaks the checksum.
const flipped = XPUB.slice(0, 60) + (XPUB[60] === 'a' ? 'b' : 'a') + XPUB.slice(61);
// A base58 tail keeps the key's shape: 100 and 120 characters pass the length check.
const ofLength = (n: number) => (XPUB + XPUB).slice(0, n);

describe('validateXpub', () => {
  const refused: [string, string, Extract<XpubCheck, { ok: false }>['reason']][] = [
    ['nothing', '', 'empty'],
    ['white space only', ' \n\t ', 'empty'],
    ['a 12-word phrase', PHRASE, 'looks_like_mnemonic'],
    ['a 24-word phrase spread over lines', `${PHRASE}\n${PHRASE}`, 'looks_like_mnemonic'],
    ['12 words that merely look like a key', Array(12).fill(XPUB).join(' '), 'looks_like_mnemonic'],
    ['11 words', PHRASE.split(' ').slice(1).join(' '), 'bad_prefix'],
    ['an uncompressed WIF key', '5HueCGU8rMjxEXxiPuD5BDku4MkFqeZyd4dZ1jvhTVqvbTLvyTJ', 'looks_like_private_key'],
    ['a compressed WIF key', 'KwDiBf89QgGbjEhKnhXJuH7LrciVrZi3qYjgd9M7rFU73sVHnoWn', 'looks_like_private_key'],
    ['a WIF-shaped text with a non-base58 letter', 'KwDiBf89QgGbjEhKnhXJuH7LrciVrZi3qYjgd9M7rFU73sVHnoW0', 'bad_prefix'],
    ['an extended private key', XPRV, 'bad_prefix'],
    ['a test-network tpub', TPUB, 'bad_prefix'],
    ['Xpub (not a known prefix)', `X${XPUB.slice(1)}`, 'bad_prefix'],
    ['a key with a non-base58 letter', `${XPUB.slice(0, 50)}0${XPUB.slice(51)}`, 'bad_prefix'],
    ['a key with a space inside', `${XPUB.slice(0, 50)} ${XPUB.slice(50)}`, 'bad_prefix'],
    ['99 characters', ofLength(99), 'bad_length'],
    ['121 characters', ofLength(121), 'bad_length'],
    ['100 characters, failing the checksum', ofLength(100), 'invalid_key'],
    ['120 characters, failing the checksum', ofLength(120), 'invalid_key'],
    ['one changed character', flipped, 'invalid_key'],
  ];
  it.each(refused)('refuses %s', (_, text, reason) => {
    expect(validateXpub(text)).toEqual({ ok: false, reason });
  });

  it.each([
    ['xpub', XPUB],
    ['ypub', YPUB],
    ['zpub', ZPUB],
    ['Ypub', YPUB_MULTI],
    ['Zpub', ZPUB_MULTI],
  ])('accepts a %s key, trimmed', (prefix, key) => {
    expect(key.startsWith(prefix)).toBe(true);
    expect(validateXpub(`  ${key}\n`)).toEqual({ ok: true, xpub: key });
  });

  it('refuses a checksum-valid key whose payload is not 78 bytes', () => {
    // The checksum is the last four bytes, so replacing them keeps the leading "xpub".
    const withChecksum = (text: string) => base58check.encode(base58.decode(text).slice(0, -4));
    const long = withChecksum(`xpub${'z'.repeat(110)}`);
    expect([long.slice(0, 4), base58check.decode(long).length]).toEqual(['xpub', 80]);
    expect(validateXpub(long)).toEqual({ ok: false, reason: 'invalid_key' });
  });
});

describe('reading a key', () => {
  it('scans the types its prefix names, whatever its version bytes say', () => {
    expect(addressTypesFor(XPUB)).toEqual(['p2pkh', 'p2shP2wpkh', 'p2wpkh', 'p2tr']);
    expect([ZPUB, ZPUB_MULTI].map(addressTypesFor)).toEqual([['p2wpkh'], ['p2wpkh']]);
    expect([YPUB, YPUB_MULTI].map(addressTypesFor)).toEqual([['p2shP2wpkh'], ['p2shP2wpkh']]);
    // A zpub's payload under the xpub version is still read by its prefix: xpub.
    expect(addressTypesFor(reversion(ZPUB, 0x0488b21e))).toHaveLength(4);
  });

  it('takes the chain code and public key from their places, and refuses a short payload', () => {
    const payload = base58check.decode(XPUB);
    expect(readXpub(XPUB)).toEqual({ chainCode: payload.slice(13, 45), publicKey: payload.slice(45, 78) });
    expect(() => readXpub(base58check.encode(payload.slice(0, 77)))).toThrow('Invalid xpub: unexpected length');
  });
});
