// A loopback release service (GET /releases/latest.json and the packages it names), and the
// publisher's side of a release made at run time: a minisign key pair drawn with OpenSSL (through
// node:crypto) and signatures in minisign's prehashed format (Ed25519 over BLAKE2b-512, with the
// global signature over the trusted comment).
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto';

import { FakeServer, type Answer } from './server';

export class ReleaseKey {
  readonly id = randomBytes(8);
  private readonly privateKey: KeyObject;
  private readonly publicKey: Buffer;

  constructor() {
    const pair = generateKeyPairSync('ed25519');
    this.privateKey = pair.privateKey;
    // The raw key is the last 32 bytes of its SubjectPublicKeyInfo.
    this.publicKey = pair.publicKey.export({ type: 'spki', format: 'der' }).subarray(-32);
  }

  // The key id as minisign prints it.
  get idText(): string {
    return Buffer.from(this.id).reverse().toString('hex').toUpperCase();
  }

  // The public-key file in Base64, as the host takes its update key (152 characters).
  get publicKeyFileBase64(): string {
    const line = Buffer.concat([Buffer.from('Ed'), this.id, this.publicKey]).toString('base64');
    return Buffer.from(`untrusted comment: minisign public key ${this.idText}\n${line}\n`).toString('base64');
  }

  // The text of the minisign signature file of `file`, whose trusted comment names the release
  // and platform it is for (as the README's publishing command writes it).
  signatureFile(file: Uint8Array, trustedComment: string): string {
    const digest = createHash('blake2b512').update(file).digest();
    const signature = sign(null, digest, this.privateKey);
    const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), this.privateKey);
    const line = Buffer.concat([Buffer.from('ED'), this.id, signature]).toString('base64');
    return `untrusted comment: signature from a test key\n${line}\ntrusted comment: ${trustedComment}\n${global.toString('base64')}\n`;
  }
}

// The platform name of this machine as release descriptions name packages.
export function platformName(): string {
  const arch = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7', riscv64: 'riscv64' }[process.arch as string];
  return `linux-${arch ?? process.arch}`;
}

// The trusted comment a package of `version` for `platform` is signed with.
export function signedComment(version: string, platform = platformName()): string {
  return `pellory ${version} ${platform}`;
}

export interface Publication {
  version: string;
  date?: string;
  notes?: string;
  // The package's bytes, served at /packages/<version>.
  package: Uint8Array;
  // Defaults: a signature of the package by `key` for this version and platform, its true size,
  // this machine's platform, and the fake's own address for the package.
  signature?: string;
  size?: number;
  platform?: string;
  url?: string;
  // How the package itself is answered (for example `{ chunked: true }`, or a tampered body).
  packageAnswer?: Partial<Answer>;
}

export class ReleaseFake {
  private constructor(
    readonly server: FakeServer,
    readonly key: ReleaseKey,
  ) {
    server.route('GET', '/releases/latest.json', { status: 404, json: { error: 'no release yet' } });
  }

  static async start(key = new ReleaseKey()): Promise<ReleaseFake> {
    return new ReleaseFake(await FakeServer.start(), key);
  }

  // The base address as the application takes it (`release`).
  get base(): string {
    return this.server.url;
  }

  // Makes `publication` the latest release; answers its description.
  publish(publication: Publication): Record<string, unknown> {
    const packagePath = `/packages/${publication.version}`;
    const platform = publication.platform ?? platformName();
    const description = {
      version: publication.version,
      ...(publication.date !== undefined ? { date: publication.date } : {}),
      ...(publication.notes !== undefined ? { notes: publication.notes } : {}),
      packages: {
        [platform]: {
          url: publication.url ?? `${this.base}${packagePath}`,
          size: publication.size ?? publication.package.length,
          signature: publication.signature ?? this.key.signatureFile(publication.package, signedComment(publication.version, platform)),
        },
      },
    };
    this.server.route('GET', '/releases/latest.json', { json: description });
    this.server.route('GET', packagePath, {
      bytes: publication.package,
      headers: { 'content-type': 'application/octet-stream' },
      ...publication.packageAnswer,
    });
    return description;
  }

  // Answers the release description with `answer` instead (a failure, a malformed text).
  describeWith(answer: Answer): this {
    this.server.route('GET', '/releases/latest.json', answer);
    return this;
  }

  downloads(): number {
    return this.server.log.filter((r) => r.path.startsWith('/packages/')).length;
  }

  stop(): Promise<void> {
    return this.server.stop();
  }
}
