// @vitest-environment happy-dom
// The page side of the host's link and update events, against a stand-in message handler that
// answers as the host does (events on the window before the answer).
import { gzipSync } from 'node:zlib';

import { afterEach, describe, expect, it } from 'vitest';

import {
  BEFORE_RESTART_EVENT,
  downloadAndInstallUpdate,
  inflate,
  onOpenLinks,
  OPEN_LINKS_EVENT,
  restartApp,
  UPDATE_PROGRESS_EVENT,
  type UpdateEvent,
} from './host';

type Posted = { service: string; id?: number };

function standInHost(answer: (message: Posted) => Promise<unknown>) {
  const handler = { postMessage: (message: unknown) => answer(message as Posted) };
  Object.assign(window, { webkit: { messageHandlers: { pellory: handler, pelloryHost: handler } } });
}

const tell = (name: string, detail: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }));

afterEach(() => {
  delete (window as { webkit?: unknown }).webkit;
});

describe('onOpenLinks', () => {
  it('hands over each opening’s links until unsubscribed, and refuses outside the host', () => {
    expect(() => onOpenLinks(() => undefined)).toThrow();
    standInHost(async () => null);
    const heard: string[][] = [];
    const stop = onOpenLinks((links) => heard.push(links));
    tell(OPEN_LINKS_EVENT, ['pellory://plaid?state=x', 5, 'pellory://settings']);
    tell(OPEN_LINKS_EVENT, 'not a list');
    stop();
    tell(OPEN_LINKS_EVENT, ['pellory://plaid?late']);
    expect(heard).toEqual([['pellory://plaid?state=x', 'pellory://settings']]);
  });
});

describe('downloadAndInstallUpdate', () => {
  it('hears only its own download’s progress, and stops listening when it ends', async () => {
    const heard: UpdateEvent[] = [];
    standInHost(async (message) => {
      expect(message).toMatchObject({ service: 'update-install', version: '0.9.0' });
      const id = message.id;
      tell(UPDATE_PROGRESS_EVENT, { id, event: 'Started', data: { contentLength: 10 } });
      tell(UPDATE_PROGRESS_EVENT, { id: -1, event: 'Progress', data: { chunkLength: 99 } });
      tell(UPDATE_PROGRESS_EVENT, { id, event: 'Progress', data: { chunkLength: 10 } });
      tell(UPDATE_PROGRESS_EVENT, { id, event: 'Finished', data: {} });
      return null;
    });
    await downloadAndInstallUpdate('0.9.0', (event) => heard.push(event));
    tell(UPDATE_PROGRESS_EVENT, { id: 1, event: 'Progress', data: { chunkLength: 1 } });
    expect(heard).toEqual([
      { event: 'Started', data: { contentLength: 10 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished', data: {} },
    ]);
  });

  it('rejects with the host’s error', async () => {
    standInHost(async () => Promise.reject(new Error('The update package’s signature: does not match the file')));
    await expect(downloadAndInstallUpdate('0.9.0')).rejects.toBe('The update package’s signature: does not match the file');
  });
});

describe('restartApp', () => {
  it('tells the page before it asks the host, so a pending save goes out first', async () => {
    const order: string[] = [];
    window.addEventListener(BEFORE_RESTART_EVENT, () => order.push('told'));
    standInHost(async (message) => {
      order.push(message.service);
      throw 'Pellory could not restart: Permission denied';
    });
    await expect(restartApp()).rejects.toBe('Pellory could not restart: Permission denied');
    expect(order).toEqual(['told', 'restart']);
  });
});

describe('inflate', () => {
  it('gives back the text, whether the stream answers in one piece or in many', async () => {
    const text = JSON.stringify({ merchant: 'Café ₿ 🧾', rows: Array.from({ length: 40_000 }, (_, i) => ({ i, note: `row ${i} — ü` })) });
    const packed = new Uint8Array(gzipSync(Buffer.from(text, 'utf8')));
    expect(await inflate(packed)).toBe(text);
    expect(await inflate(new Uint8Array(gzipSync(Buffer.from(''))))).toBe('');
  });
});
