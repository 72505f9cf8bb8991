// The release fake and its signer, checked against node:crypto's own Ed25519 verification.
import { createHash, createPublicKey, verify } from 'node:crypto';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { platformName, ReleaseFake } from './release';

let fake: ReleaseFake;
beforeEach(async () => {
  fake = await ReleaseFake.start();
});
afterEach(() => fake.stop());

describe('ReleaseFake', () => {
  it('publishes a description whose package and minisign signature check out', async () => {
    expect((await fetch(`${fake.base}/releases/latest.json`)).status).toBe(404);
    const bytes = Buffer.from('a package');
    fake.publish({ version: '0.9.0', date: '2026-03-02', notes: 'Faster.', package: bytes });
    const description = await (await fetch(`${fake.base}/releases/latest.json`)).json();
    const entry = description.packages[platformName()];
    expect(description).toMatchObject({ version: '0.9.0', date: '2026-03-02', notes: 'Faster.' });
    expect(entry).toMatchObject({ url: `${fake.base}/packages/0.9.0`, size: bytes.length });
    expect(Buffer.from(await (await fetch(entry.url)).arrayBuffer())).toEqual(bytes);

    // The key file and the signature file, read as minisign lays them out.
    const keyFile = Buffer.from(fake.key.publicKeyFileBase64, 'base64').toString();
    expect(fake.key.publicKeyFileBase64).toHaveLength(152);
    const keyLine = Buffer.from(keyFile.split('\n')[1]!, 'base64');
    expect(keyLine.subarray(0, 10)).toEqual(Buffer.concat([Buffer.from('Ed'), fake.key.id]));
    const publicKey = createPublicKey({
      key: Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), keyLine.subarray(10)]),
      format: 'der',
      type: 'spki',
    });
    const [, signatureLine, trusted, globalLine] = (entry.signature as string).split('\n');
    const head = Buffer.from(signatureLine!, 'base64');
    expect(head.subarray(0, 10)).toEqual(Buffer.concat([Buffer.from('ED'), fake.key.id]));
    const digest = createHash('blake2b512').update(bytes).digest();
    expect(verify(null, digest, publicKey, head.subarray(10))).toBe(true);
    expect(trusted).toBe(`trusted comment: pellory 0.9.0 ${platformName()}`);
    const comment = Buffer.from(trusted!.replace('trusted comment: ', ''));
    expect(verify(null, Buffer.concat([head.subarray(10), comment]), publicKey, Buffer.from(globalLine!, 'base64'))).toBe(true);
  });

  it('serves a package in pieces without announcing its size when told', async () => {
    fake.publish({ version: '0.9.0', package: Buffer.alloc(1000, 7), packageAnswer: { chunked: true } });
    const response = await fetch(`${fake.base}/packages/0.9.0`);
    expect(response.headers.get('content-length')).toBeNull();
    expect((await response.arrayBuffer()).byteLength).toBe(1000);
  });
});
