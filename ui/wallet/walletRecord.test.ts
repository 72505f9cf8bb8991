import { describe, expect, it } from 'vitest';

import { createLocalStorageProvider } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData } from '../data/document';
import { createStoreProvider, type Backing } from '../data/provider';
import { btcToSats } from './walletRecord';

function setup() {
  let saves = 0;
  const backing: Backing = { load: async () => emptyData(new Date(Date.UTC(2026, 0, 1))), persist: () => void saves++, eraseBacking: async () => undefined };
  let clock = Date.UTC(2026, 11, 15, 10);
  // The provider reads the clock once when it is made; each change reads it once more.
  const provider = createStoreProvider('json-file', backing, { now: () => new Date((clock += 1000)) });
  return { provider, wallet: provider.wallet!, saves: () => saves };
}

const at = (seconds: number) => new Date(Date.UTC(2026, 11, 15, 10, 0, seconds)).toISOString();

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  } as Storage;
}

describe('the wallet record', () => {
  it('goes none → key → re-synced → manual → none, stamping and saving each change', async () => {
    const { provider, wallet, saves } = setup();
    await provider.init();
    expect(wallet.get()).toEqual({ mode: null, xpub: null, balanceBtc: 0, lastScanAt: null, updatedAt: '2026-01-01T00:00:00.000Z' });

    expect(wallet.saveXpub('  zpubKEY \n', 0.25)).toEqual({ mode: 'xpub', xpub: 'zpubKEY', balanceBtc: 0.25, lastScanAt: at(2), updatedAt: at(2) });
    expect(wallet.setBalance(0.3)).toEqual({ mode: 'xpub', xpub: 'zpubKEY', balanceBtc: 0.3, lastScanAt: at(3), updatedAt: at(3) });
    expect(wallet.setManualBalance(0.5)).toEqual({ mode: 'manual', xpub: null, balanceBtc: 0.5, lastScanAt: null, updatedAt: at(4) });
    expect(wallet.clear()).toEqual({ mode: null, xpub: null, balanceBtc: 0, lastScanAt: null, updatedAt: at(5) });
    expect(saves()).toBe(4);
    expect(provider.doc.wallet).toEqual(wallet.get());
  });

  it('get hands out a copy, and fields written by other versions are kept', () => {
    const { provider, wallet } = setup();
    provider.doc.wallet.label = 'cold';
    const copy = wallet.get();
    copy.balanceBtc = 99;
    expect(provider.doc.wallet.balanceBtc).toBe(0);
    wallet.setManualBalance(1);
    expect(provider.doc.wallet).toMatchObject({ label: 'cold', balanceBtc: 1 });
  });

  it.each([
    ['saveXpub with a blank key', (w: ReturnType<typeof setup>['wallet']) => w.saveXpub('   ', 1), 'wallet key is missing'],
    ['saveXpub with NaN', (w: ReturnType<typeof setup>['wallet']) => w.saveXpub('xpub1', NaN), 'wallet balance must be a finite number'],
    ['setManualBalance with Infinity', (w: ReturnType<typeof setup>['wallet']) => w.setManualBalance(Infinity), 'wallet balance must be a finite number'],
    ['setBalance with a text', (w: ReturnType<typeof setup>['wallet']) => w.setBalance('1' as unknown as number), 'wallet balance must be a finite number'],
  ])('%s throws and leaves the record and the store as they were', (_name, run, message) => {
    const { wallet, saves } = setup();
    const before = wallet.get();
    expect(() => run(wallet)).toThrow(message);
    expect(wallet.get()).toEqual(before);
    expect(saves()).toBe(0);
  });
});

describe('balance snapshots', () => {
  it('are appended with a fresh UUID v7, listed in stored order as copies of the list, and survive clear', () => {
    const { wallet, saves } = setup();
    const first = wallet.addSnapshot({ ts: at(0), balanceSats: 50_000_000, priceUsd: 64_000 });
    const second = wallet.addSnapshot({ ts: at(5), balanceSats: 1, priceUsd: 70_000 });
    expect(first.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab]/);
    expect(second.id).not.toBe(first.id);
    const listed = wallet.listSnapshots();
    expect(listed).toEqual([first, second]);
    listed.pop();
    wallet.clear();
    expect(wallet.listSnapshots()).toHaveLength(2);
    expect(saves()).toBe(3);
  });

  it('rounds a BTC balance to the nearest sat', () => {
    expect([0.5, 0.1 + 0.2, 1.000000005, 0.00000001].map(btcToSats)).toEqual([50_000_000, 30_000_000, 100_000_001, 1]);
  });

  it('reach the data cache and survive a reload from local storage', async () => {
    const storage = memoryStorage();
    const provider = createLocalStorageProvider({ storage });
    const handle = createDataCache(provider);
    await handle.ready();
    provider.wallet!.setManualBalance(0.5);
    provider.wallet!.addSnapshot({ ts: at(0), balanceSats: 50_000_000, priceUsd: 64_000 });
    expect(handle.cache.data.wallet).toMatchObject({ mode: 'manual', balanceBtc: 0.5 });
    expect(handle.cache.data.snapshots).toEqual([expect.objectContaining({ balanceSats: 50_000_000 })]);

    const reloaded = createLocalStorageProvider({ storage });
    await reloaded.init();
    expect(reloaded.wallet!.get()).toMatchObject({ mode: 'manual', balanceBtc: 0.5 });
    expect(reloaded.wallet!.listSnapshots()).toEqual(provider.wallet!.listSnapshots());
  });
});
