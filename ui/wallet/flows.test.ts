// The wallet flows over the real store provider (in-memory backing) and the real scan, with the
// block explorer answered by a stand-in transport.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { emptyData, type Settings } from '../data/document';
import { setFetchTransport } from '../data/http';
import { createStoreProvider, type StoreProvider } from '../data/provider';
import { serviceBase } from '../data/services';
import { setBtcPrice } from '../market/prices';
import { explorerStandIn, type ExplorerStandIn } from './esplora.testing';
import { INVALID_AMOUNT, INVALID_XPUB, NO_SYNCED_WALLET, previewXpub, walletDisconnect, walletSync } from './flows';
import { walletDeriver } from './scan';

// The BIP84 test vector's account key.
const ZPUB = 'zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs';
const receive = (index: number) => walletDeriver(ZPUB).address('p2wpkh', 0, index);

let net: ExplorerStandIn;
let provider: StoreProvider;
let saves: number;

function setup(settings: Partial<Settings> = {}) {
  const doc = emptyData(new Date(Date.UTC(2026, 0, 1)));
  Object.assign(doc.settings, settings);
  saves = 0;
  let clock = Date.UTC(2026, 11, 15, 10);
  provider = createStoreProvider(
    'local-storage',
    { load: async () => doc, persist: () => void saves++, eraseBacking: async () => undefined },
    { now: () => new Date((clock += 1000)) },
  );
  return provider.init();
}

const wallet = () => provider.wallet!.get();
const snapshots = () => provider.wallet!.listSnapshots();

beforeEach(() => {
  net = explorerStandIn();
  setFetchTransport(net);
  setBtcPrice({ usd: 91_000 });
});

afterEach(() => {
  setFetchTransport(async () => new Response('{}', { status: 503 }));
});

describe('saving a manual balance', () => {
  it('"0.5" stores a manual wallet and one snapshot of 50,000,000 sats at the live price, without a request', async () => {
    await setup();
    await expect(walletSync(provider, { manual_btc: 0.5 })).resolves.toEqual({ balance_btc: 0.5 });
    const record = wallet();
    expect(record).toMatchObject({ mode: 'manual', xpub: null, balanceBtc: 0.5, lastScanAt: null });
    expect(snapshots()).toEqual([{ id: expect.any(String), ts: record.updatedAt, balanceSats: 50_000_000, priceUsd: 91_000 }]);
    expect(net.urls).toEqual([]);
  });

  it('replaces a key wallet and drops its key', async () => {
    await setup();
    await walletSync(provider, { xpub: ZPUB, balance_btc: 1 });
    await walletSync(provider, { manual_btc: 0.25 });
    expect(wallet()).toMatchObject({ mode: 'manual', xpub: null, balanceBtc: 0.25, lastScanAt: null });
    expect(snapshots().map((s) => s.balanceSats)).toEqual([100_000_000, 25_000_000]);
  });

  it.each([
    ['a negative amount', { manual_btc: -1 }],
    ['NaN', { manual_btc: NaN }],
    ['Infinity', { manual_btc: Infinity }],
    ['a key with a balance that is not a number', { xpub: ZPUB, balance_btc: NaN }],
  ])('refuses %s with the amount message and stores nothing', async (_name, request) => {
    await setup();
    await expect(walletSync(provider, request)).rejects.toThrow(INVALID_AMOUNT);
    expect(wallet().mode).toBeNull();
    expect(snapshots()).toEqual([]);
    expect(saves).toBe(0);
  });
});

describe('connecting a key', () => {
  it('a preview scans and stores nothing; saving the previewed balance does not scan again', async () => {
    await setup();
    net.activity.set(receive(2), { chain: { funded: 30_000, txCount: 1 }, mempool: { funded: 5_000, txCount: 1 } });
    const progress: number[] = [];
    const found = await previewXpub(provider, `  ${ZPUB}\n`, undefined, (n) => progress.push(n));
    expect(found).toEqual({ balance_btc: 0.00035 });
    // 2 streams × 20, then receive addresses 20 to 102.
    expect(progress).toEqual([40, 123]);
    expect(wallet().mode).toBeNull();
    expect(snapshots()).toEqual([]);
    expect(saves).toBe(0);

    const requests = net.urls.length;
    await expect(walletSync(provider, { xpub: ` ${ZPUB} `, balance_btc: found.balance_btc })).resolves.toEqual({ balance_btc: 0.00035 });
    expect(net.urls).toHaveLength(requests);
    const record = wallet();
    expect(record).toMatchObject({ mode: 'xpub', xpub: ZPUB, balanceBtc: 0.00035 });
    expect(record.lastScanAt).toBe(record.updatedAt);
    expect(snapshots()).toEqual([{ id: expect.any(String), ts: record.updatedAt, balanceSats: 35_000, priceUsd: 91_000 }]);
  });

  it.each([
    ['a user endpoint with trailing slashes', 'https://node.example/api//', 'https://node.example/api/address/'],
    ['no endpoint set', null, `${serviceBase('explorer')}/address/`],
  ])('a key saved without a balance is scanned first, at %s', async (_name, btcEndpoint, prefix) => {
    await setup({ btcEndpoint: 'https://stale.example' });
    await previewXpub(provider, ZPUB);
    expect(net.urls.every((url) => url.startsWith('https://stale.example/address/'))).toBe(true);
    // The setting is read again before each scan.
    provider.settings.patch({ btcEndpoint });
    net.urls.length = 0;
    net.activity.set(receive(0), { chain: { funded: 120_000_000, txCount: 1 } });
    await expect(walletSync(provider, { xpub: ZPUB })).resolves.toEqual({ balance_btc: 1.2 });
    expect(net.urls).toHaveLength(121);
    expect(net.urls.every((url) => url.startsWith(prefix))).toBe(true);
    expect(wallet()).toMatchObject({ mode: 'xpub', balanceBtc: 1.2 });
    expect(snapshots()).toHaveLength(1);
  });

  it.each([
    ['preview of a key with a changed character', () => previewXpub(provider, ZPUB.slice(0, -1) + 't')],
    ['preview of a recovery phrase', () => previewXpub(provider, 'abandon '.repeat(11) + 'about')],
    ['save of a blank key', () => walletSync(provider, { xpub: '   ' })],
    ['save of a test-network key', () => walletSync(provider, { xpub: 'tpub' + ZPUB.slice(4) })],
  ])('refuses the %s with the one message and no request', async (_name, run) => {
    await setup();
    await expect(run()).rejects.toThrow(INVALID_XPUB);
    expect(net.urls).toEqual([]);
    expect(wallet().mode).toBeNull();
    expect(saves).toBe(0);
  });

  it('a scan failure passes the scan’s own text on and stores nothing', async () => {
    await setup();
    const bad = receive(7);
    net.answerFor = (_url, address) => (address === bad ? { json: { address } } : undefined);
    await expect(walletSync(provider, { xpub: ZPUB })).rejects.toThrow(`esplora answer without chain_stats for ${bad}`);
    expect(wallet().mode).toBeNull();
    expect(snapshots()).toEqual([]);
  });
});

describe('re-sync', () => {
  it('scans the stored key and stores the new balance with a new scan time and a snapshot', async () => {
    await setup();
    await walletSync(provider, { xpub: ZPUB, balance_btc: 0.1 });
    const before = wallet();
    net.activity.set(receive(4), { chain: { funded: 30_000_000, spent: 10_000_000, txCount: 2 } });
    setBtcPrice({ usd: 95_000 });
    await expect(walletSync(provider, {})).resolves.toEqual({ balance_btc: 0.2 });
    const after = wallet();
    expect(after).toMatchObject({ mode: 'xpub', xpub: ZPUB, balanceBtc: 0.2 });
    expect(after.lastScanAt! > before.lastScanAt!).toBe(true);
    expect(after.lastScanAt).toBe(after.updatedAt);
    expect(net.urls.length).toBeGreaterThan(0);
    expect(snapshots().map((s) => [s.balanceSats, s.priceUsd, s.ts])).toEqual([
      [10_000_000, 91_000, before.updatedAt],
      [20_000_000, 95_000, after.updatedAt],
    ]);
  });

  it.each([
    ['no wallet', async () => undefined],
    ['a manual wallet', async () => void (await walletSync(provider, { manual_btc: 2 }))],
  ])('with %s fails with "No synced wallet to refresh." and no request', async (_name, seed) => {
    await setup();
    await seed();
    const before = wallet();
    const count = snapshots().length;
    await expect(walletSync(provider, {})).rejects.toThrow(NO_SYNCED_WALLET);
    expect(wallet()).toEqual(before);
    expect(snapshots()).toHaveLength(count);
    expect(net.urls).toEqual([]);
  });

  it('a wallet removed while its scan runs gets no balance back', async () => {
    await setup();
    await walletSync(provider, { xpub: ZPUB, balance_btc: 0.1 });
    let open: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (open = resolve));
    net.wait = () => gate;
    const sync = walletSync(provider, {});
    await walletDisconnect(provider);
    open();
    await expect(sync).rejects.toThrow(NO_SYNCED_WALLET);
    expect(wallet()).toMatchObject({ mode: null, balanceBtc: 0 });
    expect(snapshots()).toHaveLength(1);
  });
});

describe('removing the wallet', () => {
  it('clears the record, keeps every snapshot and adds none', async () => {
    await setup();
    await walletSync(provider, { manual_btc: 0.5 });
    await walletSync(provider, { manual_btc: 0.7 });
    const kept = snapshots();
    await walletDisconnect(provider);
    expect(wallet()).toMatchObject({ mode: null, xpub: null, balanceBtc: 0, lastScanAt: null });
    expect(snapshots()).toEqual(kept);
  });
});
