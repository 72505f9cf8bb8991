// Puts a store in place before the application starts: a key in the home's secret store and the
// document encrypted under it, in the file layout the host writes.
import { execFileSync } from 'node:child_process';
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

import { emptyData, toExport } from '../ui/data/document';
import { storedKey, type AppHome } from './harness';

export function encryptStore(key: Buffer, text: string): Buffer {
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  return Buffer.concat([nonce, cipher.update(text, 'utf8'), cipher.final(), cipher.getAuthTag()]);
}

export function putStoreKey(home: AppHome, key: Buffer): void {
  execFileSync(
    'secret-tool',
    ['store', '--label=Pellory store key', 'service', 'app.pellorybtc.desktop', 'account', 'store-key'],
    { input: key.toString('base64'), env: { ...process.env, ...home.env } },
  );
}

// A version-5 export wrapper around an empty document with the given settings and any other
// top-level parts (for example `transactions`).
export function wrapper(settings: Record<string, unknown> = {}, extra: Record<string, unknown> = {}): string {
  const at = new Date('2026-01-01T00:00:00.000Z');
  const data = { ...emptyData(at), ...extra };
  Object.assign(data.settings, settings);
  return JSON.stringify(toExport(data, at));
}

export function seedStore(home: AppHome, text: string): Buffer {
  const key = randomBytes(32);
  putStoreKey(home, key);
  mkdirSync(dirname(home.storeFile), { recursive: true });
  const file = encryptStore(key, text);
  writeFileSync(home.storeFile, file);
  return file;
}

// The document the store file holds now, decrypted with the key from the secret store.
export function readStore(home: AppHome): { format: string; version: number; data: ReturnType<typeof emptyData> } {
  const key = Buffer.from(storedKey(home)!.trim(), 'base64');
  const bytes = readFileSync(home.storeFile);
  const decipher = createDecipheriv('aes-256-gcm', key, bytes.subarray(0, 12));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8'));
}
