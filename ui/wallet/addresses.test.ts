// The standards' own published test vectors, reproduced through the scan's derivation path.
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { hexToBytes } from '@noble/hashes/utils.js';
import { HDKey, type Versions } from '@scure/bip32';
import { describe, expect, it } from 'vitest';

import { accountNode, childPublicKey, type AddressType } from './addresses';
import { walletDeriver, type Chain } from './scan';
import { readXpub } from './xpub';

describe('BIP32 public derivation (test vector 1)', () => {
  const master = HDKey.fromMasterSeed(hexToBytes('000102030405060708090a0b0c0d0e0f'));
  const M_0H_1 = 'xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ';
  const M_0H_1_2H_2 = 'xpub6FHa3pjLCk84BayeJxFW2SP4XRrFd1JYnxeLeU8EqN3vDfZmbqBqaGJAyiLjTAwm6ZLRQUMv1ZACTj37sR62cfN7fe5JnJ7dh8zL4fiyLHV';
  const M_0H_1_2H_2_1000000000 = 'xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasTvXEYBVPamhGW6cFJodrTHy';
  const node = (key: string) => {
    const { chainCode, publicKey } = readXpub(key);
    return accountNode(chainCode, publicKey);
  };

  it('derives the published public child m/0H/1/2H/2/1000000000 from its parent xpub', () => {
    const child = node(M_0H_1_2H_2).deriveChild(1_000_000_000);
    expect({ chainCode: child.chainCode, publicKey: child.publicKey }).toEqual(readXpub(M_0H_1_2H_2_1000000000));
  });

  it('derives the public children of m/0H/1 as private derivation from the seed does', () => {
    expect(master.derive("m/0'/1").publicExtendedKey).toBe(M_0H_1);
    const account = node(M_0H_1);
    for (const index of [0, 1, 2, 1_000_000_000]) {
      expect(childPublicKey(account, index)).toEqual(master.derive(`m/0'/1/${index}`).publicKey);
    }
  });
});

// The "abandon … about" phrase of the BIP39 vectors, as the wallet standards use it.
const seed = pbkdf2(sha512, 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about', 'mnemonic', { c: 2048, dkLen: 64 });
const VERSIONS: Record<string, Versions> = {
  xpub: { private: 0x0488ade4, public: 0x0488b21e },
  ypub: { private: 0x049d7878, public: 0x049d7cb2 },
  zpub: { private: 0x04b2430c, public: 0x04b24746 },
};

const standards: {
  name: string;
  path: string;
  key: string;
  type: AddressType;
  addresses: [Chain, number, string][];
}[] = [
  {
    name: 'BIP44 (p2pkh)',
    path: "m/44'/0'/0'",
    key: 'xpub6BosfCnifzxcFwrSzQiqu2DBVTshkCXacvNsWGYJVVhhawA7d4R5WSWGFNbi8Aw6ZRc1brxMyWMzG3DSSSSoekkudhUd9yLb6qx39T9nMdj',
    type: 'p2pkh',
    addresses: [[0, 0, '1LqBGSKuX5yYUonjxT5qGfpUsXKYYWeabA']],
  },
  {
    name: 'BIP49 (p2shP2wpkh)',
    path: "m/49'/0'/0'",
    key: 'ypub6Ww3ibxVfGzLrAH1PNcjyAWenMTbbAosGNB6VvmSEgytSER9azLDWCxoJwW7Ke7icmizBMXrzBx9979FfaHxHcrArf3zbeJJJUZPf663zsP',
    type: 'p2shP2wpkh',
    addresses: [[0, 0, '37VucYSaXLCAsxYyAPfbSi9eh4iEcbShgf']],
  },
  {
    name: 'BIP84 (p2wpkh)',
    path: "m/84'/0'/0'",
    key: 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs',
    type: 'p2wpkh',
    addresses: [
      [0, 0, 'bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu'],
      [0, 1, 'bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g'],
      [1, 0, 'bc1q8c6fshw2dlwun7ekn9qwf37cu2rn755upcp6el'],
    ],
  },
  {
    name: 'BIP86 (p2tr)',
    path: "m/86'/0'/0'",
    key: 'xpub6BgBgsespWvERF3LHQu6CnqdvfEvtMcQjYrcRzx53QJjSxarj2afYWcLteoGVky7D3UKDP9QyrLprQ3VCECoY49yfdDEHGCtMMj92pReUsQ',
    type: 'p2tr',
    addresses: [
      [0, 0, 'bc1p5cyxnuxmeuwuvkwfem96lqzszd02n6xdcjrs20cac6yqjjwudpxqkedrcr'],
      [0, 1, 'bc1p4qhjn9zdvkux4e44uhx8tc55attvtyu358kutcqkudyccelu0was9fqzwh'],
      [1, 0, 'bc1p3qkhfews2uk44qtvauqyr2ttdsw7svhkl9nkm9s9c3x4ax5h60wqwruhk7'],
    ],
  },
];

describe.each(standards)('$name', ({ path, key, type, addresses }) => {
  it('account key of the test phrase', () => {
    expect(HDKey.fromMasterSeed(seed, VERSIONS[key.slice(0, 4)]).derive(path).publicExtendedKey).toBe(key);
  });

  it.each(addresses)('chain %i index %i is %s', (chain, index, address) => {
    expect(walletDeriver(key).address(type, chain, index)).toBe(address);
  });
});
