// Puts a store in place before the application starts: a key in the secret store and the
// document encrypted under it, in the file layout the host writes.
import { execFileSync } from 'node:child_process';
import { createCipheriv, randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

import type { AppHome } from './harness';

export function encryptStore(key: Buffer, text: string): Buffer {
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  return Buffer.concat([nonce, cipher.update(text, 'utf8'), cipher.final(), cipher.getAuthTag()]);
}

export function putStoreKey(key: Buffer): void {
  execFileSync(
    'secret-tool',
    ['store', '--label=Pellory store key', 'service', 'app.pellorybtc.desktop', 'account', 'store-key'],
    { input: key.toString('base64') },
  );
}

// A version-5 export wrapper around a document with the given settings (the rest empty).
export function wrapper(settings: Record<string, unknown> = {}, extra: Record<string, unknown> = {}): string {
  const at = '2026-01-01T00:00:00.000Z';
  return JSON.stringify({
    format: 'pellory-store',
    version: 5,
    exportedAt: at,
    data: {
      transactions: [],
      recurring: [],
      goals: [],
      accounts: [],
      wallet: { mode: null, xpub: null, balanceBtc: 0, lastScanAt: null, updatedAt: at },
      snapshots: [],
      plaidItems: [],
      notifications: [],
      notificationTombstones: [],
      settings: { updatedAt: at, ...settings },
      meta: { createdAt: at },
      ...extra,
    },
  });
}

export function seedStore(home: AppHome, text: string): Buffer {
  const key = randomBytes(32);
  putStoreKey(key);
  mkdirSync(dirname(home.storeFile), { recursive: true });
  const file = encryptStore(key, text);
  writeFileSync(home.storeFile, file);
  return file;
}
