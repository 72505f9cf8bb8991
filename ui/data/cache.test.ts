import { describe, expect, it } from 'vitest';

import { createFileBacking, createJsonFileProvider, createLocalStorageProvider, LOCAL_STORAGE_KEY, type Timers } from './backings';
import { createDataCache } from './cache';
import { emptyData, toExport, type ExportWrapper } from './document';
import type { StoreAnswer } from './host';
import { SaveRefused } from './provider';
import { settle, StoreHostModel } from './testing';

// Timers on a virtual clock, advanced by hand.
class ManualTimers implements Timers {
  now = 0;
  private queue = new Map<number, { at: number; run: () => void }>();
  private next = 1;
  setTimeout(run: () => void, ms: number) {
    const id = this.next++;
    this.queue.set(id, { at: this.now + ms, run });
    return id;
  }
  clearTimeout(handle: unknown) {
    this.queue.delete(handle as number);
  }
  advance(ms: number) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.queue.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.queue.delete(due[0]);
      this.now = due[1].at;
      due[1].run();
    }
    this.now = end;
  }
}

// A page whose visibility the test controls.
function fakePage() {
  const target = new EventTarget();
  const page = Object.assign(target, { document: { visibilityState: 'visible' as DocumentVisibilityState } });
  return {
    page,
    leave() {
      target.dispatchEvent(new Event('beforeunload'));
      target.dispatchEvent(new Event('pagehide'));
    },
    hide() {
      page.document.visibilityState = 'hidden';
      target.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

// The file backing with the host's store endpoint replaced by a model of it (see testing.ts).
function fileSetup(stored: string | null = null) {
  const timers = new ManualTimers();
  const host = new StoreHostModel(stored);
  const { page, hide, leave } = fakePage();
  const provider = createJsonFileProvider({ timers, page, transport: host, pace: () => undefined });
  const savedDocs = () => host.saved.map((text) => JSON.parse(text) as ExportWrapper);
  return { provider, timers, host, hide, leave, savedDocs };
}

const DISK_FULL: StoreAnswer = { ok: false, outOfDate: false, trouble: 'disk-full', error: 'No space left on device' };

describe('file-backed provider', () => {
  it('saves a burst of changes once, 300 ms after the last, carrying all of them', async () => {
    const { provider, timers, host, savedDocs } = fileSetup();
    await provider.init();
    for (let i = 0; i < 10; i++) {
      provider.settings.patch({ displayName: `name ${i}` });
      provider.doc.transactions.push({ id: `t${i}`, date: '2026-12-01' });
      timers.advance(20);
    }
    timers.advance(279 - 20);
    await settle();
    expect(host.saved).toHaveLength(0);
    timers.advance(1);
    await settle();
    timers.advance(1000);
    await settle();
    expect(host.saved).toHaveLength(1);
    const [saved] = savedDocs();
    expect(saved).toMatchObject({ format: 'pellory-store', version: 5 });
    expect(saved!.data.settings.displayName).toBe('name 9');
    expect(saved!.data.transactions).toHaveLength(10);
    // The stored text is the document's own, as JSON.stringify writes it.
    expect(host.saved[0]).toBe(JSON.stringify({ ...saved, data: provider.doc }));
  });

  it('saves at once when the page is hidden, and not again when the timer would have run', async () => {
    const { provider, timers, host, hide } = fileSetup();
    await provider.init();
    provider.settings.patch({ displayName: 'Ada' });
    timers.advance(100);
    hide();
    await settle();
    expect(host.saved).toHaveLength(1);
    timers.advance(1000);
    await settle();
    expect(host.saved).toHaveLength(1);
  });

  it('a page that is leaving hands over at once what the host has not been given, whole, and only that', async () => {
    const { provider, timers, host, leave, savedDocs } = fileSetup();
    await provider.init();
    // Within the quiet period: nothing sent yet; the text goes before the page is gone.
    provider.settings.patch({ displayName: 'Ada' });
    leave();
    expect(host.atOnce).toBe(1);
    expect(savedDocs()[0]!.data.settings.displayName).toBe('Ada');
    expect(host.saved[0]).toBe(JSON.stringify({ ...savedDocs()[0], data: provider.doc }));
    timers.advance(1000);
    await settle();
    expect(host.saved).toHaveLength(1);

    // A save already handed to the host carries the change: leaving adds nothing.
    provider.settings.patch({ displayName: 'Grace' });
    timers.advance(300);
    await settle();
    expect(host.bodies).toHaveLength(1);
    leave();
    expect(host.atOnce).toBe(1);
    expect(savedDocs().at(-1)!.data.settings.displayName).toBe('Grace');
  });

  it('after a load, a save sends what changed and takes the rest from the stored file', async () => {
    const stored = emptyData(new Date('2026-01-01T00:00:00.000Z'));
    stored.transactions = Array.from({ length: 2000 }, (_, i) => ({ id: `t${i}`, date: '2026-02-01', merchant: 'Corner shop' }));
    const { provider, timers, host, savedDocs } = fileSetup(JSON.stringify(toExport(stored)));
    await provider.init();
    provider.doc.transactions = [...provider.doc.transactions.slice(0, 1000), { id: 'new', date: '2026-03-01' }, ...provider.doc.transactions.slice(1001)];
    provider.settings.patch({ displayName: 'Ada' });
    timers.advance(300);
    await settle();
    expect(savedDocs()[0]!.data.transactions[1000]).toEqual({ id: 'new', date: '2026-03-01' });
    expect(savedDocs()[0]!.data.transactions).toHaveLength(2000);
    // One run of rows and the small parts: a fraction of the document.
    expect(host.bodies[0]!.length).toBeLessThan(host.saved[0]!.length / 4);
  });

  it('a refused save keeps the change, says why, and is tried again on the next change, on retry and after a while', async () => {
    const { provider, timers, host, savedDocs } = fileSetup();
    await provider.init();
    let told = 0;
    provider.onSaveStatus(() => told++);
    host.refuse(DISK_FULL, true);
    provider.settings.patch({ displayName: 'Ada' });
    const stored = provider.whenSaved();
    await expect(stored).rejects.toThrow(new SaveRefused({ trouble: 'disk-full', error: 'No space left on device' }));
    await expect(stored).rejects.toThrow('Not saved: the disk is full');
    expect(provider.saveStatus()).toMatchObject({ failure: { trouble: 'disk-full' }, unsaved: true });
    expect(told).toBeGreaterThan(0);
    expect(provider.settings.get().displayName).toBe('Ada');

    // The back-off tries again 2 s after the refusal, then 4 s after that…
    timers.advance(1999);
    await settle();
    expect(host.bodies).toHaveLength(1);
    timers.advance(1);
    await settle();
    expect(host.bodies).toHaveLength(2);
    timers.advance(4000);
    await settle();
    expect(host.bodies).toHaveLength(3);
    // …and so does the next change.
    provider.settings.patch({ displayName: 'Ada L.' });
    timers.advance(300);
    await settle();
    expect(host.bodies).toHaveLength(4);

    // Space again: "Try again" stores everything, and the failure is gone.
    host.accept();
    provider.retrySave();
    await settle();
    expect(savedDocs().map((d) => d.data.settings.displayName)).toEqual(['Ada L.']);
    expect(provider.saveStatus()).toEqual({ failure: null, unsaved: false, saving: false });
    await expect(provider.whenSaved()).resolves.toBeUndefined();
    timers.advance(120_000);
    await settle();
    expect(host.bodies).toHaveLength(5);
  });

  it('sends every part again, at once, when the host no longer holds what a save named', async () => {
    const { provider, timers, host, savedDocs } = fileSetup();
    await provider.init();
    provider.doc.transactions.push({ id: 'a', date: '2026-12-01' });
    provider.settings.patch({ displayName: 'one' });
    timers.advance(300);
    await settle();
    host.refuse({ ok: false, outOfDate: true, trouble: 'other', error: 'out of date' });
    provider.settings.patch({ displayName: 'two' });
    await provider.whenSaved();
    expect(savedDocs().map((d) => [d.data.settings.displayName, d.data.transactions.length])).toEqual([
      ['one', 1],
      ['two', 1],
    ]);
    expect(host.bodies).toHaveLength(3);
  });

  it('sends one request at a time: a change made while one is on its way goes after its answer, even an "out of date" one', async () => {
    const { provider, timers, host, savedDocs } = fileSetup();
    await provider.init();
    const release = host.pause();
    provider.settings.patch({ displayName: 'one' });
    timers.advance(300);
    await settle();
    host.refuse({ ok: false, outOfDate: true, trouble: 'other', error: 'out of date' });
    provider.settings.patch({ displayName: 'two' });
    timers.advance(300);
    await settle();
    expect(host.bodies).toHaveLength(1);
    expect(provider.saveStatus()).toMatchObject({ unsaved: true, saving: true });
    release();
    await provider.whenSaved();
    expect(savedDocs().map((d) => d.data.settings.displayName)).toEqual(['two']);
    expect(provider.saveStatus()).toMatchObject({ failure: null, unsaved: false, saving: false });
  });

  it('saves nothing from the erase on: the waiting save is dropped, one on its way lands first, a change during the erase is kept out', async () => {
    const { provider, timers, host, hide } = fileSetup();
    await provider.init();
    provider.settings.patch({ displayName: 'sent' });
    provider.flush();
    provider.settings.patch({ displayName: 'waiting' });
    const log: string[] = [];
    const save = host.save.bind(host);
    host.save = async (session, body) => (log.push('save'), save(session, body));
    host.wipe = async () => {
      log.push('wipe');
      // A bank or wallet answer arriving while the store is erased.
      provider.settings.patch({ displayName: 'late answer' });
      return null;
    };
    let heard = 0;
    provider.subscribe(() => heard++);
    await provider.wipe();
    expect(log).toEqual(['save', 'wipe']);
    expect(JSON.parse(host.saved[0]!).data.settings.displayName).toBe('sent');
    expect(heard).toBe(2);
    expect(provider.doc.settings.displayName).toBe('');
    provider.settings.patch({ displayName: 'after' });
    timers.advance(1000);
    hide();
    provider.flush();
    provider.retrySave();
    await settle();
    expect(log).toEqual(['save', 'wipe']);
  });

  it('an erase the host refuses leaves the live document as it was, and saves what changed meanwhile', async () => {
    const { provider, host, savedDocs } = fileSetup();
    await provider.init();
    provider.settings.patch({ displayName: 'Ada' });
    host.wipeError = 'the store file could not be removed';
    const erased = provider.wipe();
    provider.settings.patch({ wastefulName: 'Oops' });
    await expect(erased).rejects.toThrow('the store file could not be removed');
    expect(provider.doc.settings.displayName).toBe('Ada');
    await provider.whenSaved();
    expect(savedDocs().at(-1)!.data.settings).toMatchObject({ displayName: 'Ada', wastefulName: 'Oops' });
  });

  it('after a failed first load it never writes, whatever changes', async () => {
    const { provider, timers, host, hide } = fileSetup('{"format":"pellory-store","version":9,"data":{}}');
    const { ready } = createDataCache(provider);
    await expect(ready()).rejects.toThrow('Store written by a newer Pellory (v9); update the app');
    provider.settings.patch({ displayName: 'typed anyway' });
    timers.advance(1000);
    hide();
    await settle();
    expect(host.bodies).toEqual([]);
  });

  it('reports the host error of a failed load as the error text', async () => {
    const host = new StoreHostModel();
    host.load = () => Promise.reject('could not decrypt store (wrong keychain key?)');
    const backing = createFileBacking({ transport: host, page: fakePage().page });
    await expect(backing.load()).rejects.toThrow('could not decrypt store (wrong keychain key?)');
  });
});

describe('data cache', () => {
  it('loads once however often ready is called, and renews the snapshot on every change', async () => {
    const stored = emptyData(new Date('2026-01-01T00:00:00.000Z'));
    stored.settings.displayName = 'Ada';
    stored.transactions.push({ id: 'dated', date: '2026-02-01' }, { id: 'undated' });
    const { provider, host } = fileSetup(JSON.stringify(toExport(stored)));
    const { cache, ready, subscribe } = createDataCache(provider);
    expect(cache.loading).toBe(true);
    const first = ready();
    expect(ready()).toBe(first);
    await first;
    expect(host.loads).toBe(1);
    expect(cache.loading).toBe(false);
    expect(cache.data.settings.displayName).toBe('Ada');
    expect(cache.data.meta.createdAt).toBe('2026-01-01T00:00:00.000Z');

    // A transaction without a date is left out of the snapshot but kept in the document.
    expect(cache.data.transactions.map((t) => t.id)).toEqual(['dated']);
    expect(provider.exportAll().data.transactions.map((t) => t.id)).toEqual(['dated', 'undated']);

    let renewals = 0;
    subscribe(() => renewals++);
    provider.settings.patch({ denomination: 'btc' });
    expect(renewals).toBe(1);
    expect(cache.data.settings.denomination).toBe('btc');
    // Records are shared with the live document; collections are arrays of their own.
    expect(cache.data.transactions[0]).toBe(provider.doc.transactions[0]);
    expect(cache.data.transactions).not.toBe(provider.doc.transactions);

    // A part whose content did not change is handed on as the same array or object, so the
    // views built from it are not rebuilt; a changed part is new.
    const { transactions, settings, wallet, accounts } = cache.data;
    provider.settings.patch({ displayName: 'Grace' });
    expect(cache.data.transactions).toBe(transactions);
    expect(cache.data.wallet).toBe(wallet);
    expect(cache.data.accounts).toBe(accounts);
    expect(cache.data.settings).not.toBe(settings);
    provider.doc.transactions.push({ id: 'new', date: '2026-03-01' });
    provider.settings.patch({ displayName: 'Grace' });
    expect(cache.data.transactions).not.toBe(transactions);
    expect(cache.data.transactions.map((t) => t.id)).toEqual(['dated', 'new']);
    provider.doc.transactions[0] = { ...provider.doc.transactions[0], note: 'replaced' };
    provider.settings.patch({});
    expect(cache.data.transactions[0]!.note).toBe('replaced');
  });

  it('importAll of a newer version fails and changes nothing', async () => {
    const { provider, timers, host } = fileSetup();
    await provider.init();
    provider.settings.patch({ displayName: 'Kept' });
    timers.advance(300);
    await settle();
    const before = provider.doc;
    expect(() => provider.importAll({ format: 'pellory-store', version: 6, data: {} })).toThrow(
      'Store written by a newer Pellory (v6); update the app',
    );
    expect(provider.doc).toBe(before);
    expect(provider.doc.settings.displayName).toBe('Kept');
    timers.advance(1000);
    await settle();
    expect(host.saved).toHaveLength(1);
  });

  it('importAll refuses an incomplete document before replacing anything', async () => {
    const { provider, timers, host } = fileSetup();
    await provider.init();
    provider.settings.patch({ displayName: 'Kept' });
    timers.advance(300);
    await settle();
    const before = provider.doc;
    const incomplete = JSON.parse(JSON.stringify(toExport(emptyData())));
    delete incomplete.data.transactions;
    expect(() => provider.importAll(incomplete)).toThrow('Not a complete Pellory store file (transactions is not a list)');
    expect(provider.doc).toBe(before);
    timers.advance(1000);
    await settle();
    expect(host.saved).toHaveLength(1);
  });

  it('importAll replaces everything and returns the counts', async () => {
    const { provider } = fileSetup();
    await provider.init();
    provider.doc.goals.push({ id: 'old goal' });
    const incoming = emptyData();
    incoming.transactions.push({ id: 'a' }, { id: 'b' });
    incoming.accounts.push({ id: 'c' });
    expect(provider.importAll(JSON.parse(JSON.stringify(toExport(incoming))))).toEqual({
      transactions: 2,
      goals: 0,
      accounts: 1,
    });
    expect(provider.doc.goals).toEqual([]);
  });
});

describe('local-storage provider', () => {
  it('keeps the data across a reload in the pellory-store-dev item', async () => {
    const storage = new Map<string, string>();
    const shim = {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
      removeItem: (k: string) => void storage.delete(k),
    } as Storage;
    const first = createLocalStorageProvider({ storage: shim });
    await first.init();
    first.settings.patch({ displayName: 'Grace' });
    expect(JSON.parse(storage.get(LOCAL_STORAGE_KEY)!).format).toBe('pellory-store');

    const afterReload = createLocalStorageProvider({ storage: shim });
    await afterReload.init();
    expect(afterReload.settings.get().displayName).toBe('Grace');

    await afterReload.wipe();
    expect(storage.has(LOCAL_STORAGE_KEY)).toBe(false);
  });
});

describe('batch', () => {
  it('saves and notifies once for everything inside it; nested batches join the outer one', async () => {
    const { provider, timers, host, savedDocs } = fileSetup();
    await provider.init();
    let told = 0;
    provider.subscribe(() => told++);
    const answer = provider.batch(() => {
      provider.settings.patch({ displayName: 'Ada' });
      provider.batch(() => provider.settings.patch({ wastefulName: 'Oops' }));
      provider.settings.patch({ txnMode: 'auto' });
      return 7;
    });
    expect(answer).toBe(7);
    expect(told).toBe(1);
    provider.batch(() => undefined);
    expect(told).toBe(1);
    timers.advance(300);
    await settle();
    expect(host.saved).toHaveLength(1);
    expect(savedDocs()[0]!.data.settings).toMatchObject({ displayName: 'Ada', wastefulName: 'Oops', txnMode: 'auto' });
  });

  it('a throw inside it puts the collections and settings back, and nothing is saved', async () => {
    const { provider, timers, host } = fileSetup();
    await provider.init();
    provider.doc.transactions.push({ id: 'a', date: '2026-12-01', merchant: 'Before' });
    provider.settings.patch({ displayName: 'Before' });
    timers.advance(300);
    await settle();
    expect(() =>
      provider.batch(() => {
        provider.settings.patch({ displayName: 'Half' });
        provider.doc.transactions.push({ id: 'b', date: '2026-12-02' });
        provider.doc.transactions[0] = { id: 'a', date: '2026-12-01', merchant: 'Replaced' };
        throw new Error('broken');
      }),
    ).toThrow('broken');
    expect(provider.settings.get().displayName).toBe('Before');
    expect(provider.doc.transactions).toEqual([{ id: 'a', date: '2026-12-01', merchant: 'Before' }]);
    timers.advance(1000);
    await settle();
    expect(host.saved).toHaveLength(1);
  });
});
