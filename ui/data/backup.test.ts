// Backups from the pages against a stand-in host that keeps its "files" in memory (the host's
// own encryption is tested on the host and end to end), with the real file-backed provider
// recording what it sends the host, in the order the host would receive it.
import { describe, expect, it } from 'vitest';

import { createJsonFileProvider, type Timers } from './backings';
import { backupFileName, exportBackup, importBackup, undoLastRestore, type BackupHost } from './backup';
import { emptyData, toExport, type StoreDocument } from './document';
import { settle, StoreHostModel } from './testing';

class ManualTimers implements Timers {
  private queue = new Map<number, () => void>();
  private next = 1;
  setTimeout(run: () => void) {
    this.queue.set(this.next, run);
    return this.next++;
  }
  clearTimeout(handle: unknown) {
    this.queue.delete(handle as number);
  }
  runAll() {
    for (const [id, run] of [...this.queue]) {
      this.queue.delete(id);
      run();
    }
  }
}

const WRONG = 'Wrong passphrase (or the file is corrupted).';

// The host as the pages meet it: every call is logged in order with the store's saves.
function setup(stored: StoreDocument = emptyData(new Date('2026-01-01T00:00:00.000Z'))) {
  const log: string[] = [];
  const files = new Map<string, { passphrase: string; text: string }>();
  const asked: unknown[] = [];
  const answers = { save: '/backups/b.pellory' as string | null, open: '/backups/b.pellory' as string | null, confirm: true };
  const failures: Partial<Record<'export' | 'aside' | 'undo', string>> = {};
  const host: BackupHost = {
    saveFileDialog: async (options) => (asked.push(options), answers.save),
    openFileDialog: async (options) => (asked.push(options), answers.open),
    exportFile: async (path, passphrase, json) => {
      if (failures.export) throw failures.export;
      log.push('export');
      files.set(path, { passphrase, text: json });
    },
    importFile: async (path, passphrase) => {
      const file = files.get(path);
      if (!file) throw 'No such file or directory';
      if (file.passphrase !== passphrase) throw WRONG;
      return file.text;
    },
    setStoreAside: async () => {
      if (failures.aside) throw failures.aside;
      log.push('set-aside');
      return true;
    },
    undoRestore: async () => {
      if (failures.undo) throw failures.undo;
      log.push('undo');
      return null;
    },
    restoreUndoable: async () => true,
    confirm: async () => answers.confirm,
  };
  const timers = new ManualTimers();
  const store = new StoreHostModel(JSON.stringify(toExport(stored)));
  const save = store.save.bind(store);
  store.save = async (session, body) => {
    const answer = await save(session, body);
    if (answer.ok) log.push(`save ${JSON.parse(store.stored!).data.settings.displayName}`);
    return answer;
  };
  const provider = createJsonFileProvider({
    timers,
    page: Object.assign(new EventTarget(), { document: { visibilityState: 'visible' as DocumentVisibilityState } }),
    transport: store,
    pace: () => undefined,
  });
  return { provider, host, log, files, asked, answers, failures, timers };
}

const NOW = new Date(2026, 2, 5, 23, 30); // local time

describe('exportBackup', () => {
  it('writes the whole document where the user chooses, then records the backup time', async () => {
    const { provider, host, files, asked } = setup();
    await provider.init();
    provider.settings.patch({ displayName: 'Ada' });
    provider.doc.transactions.push({ id: 't1', date: '2026-03-01', amountUsd: 4.5 });

    expect(await exportBackup('correct horse', provider, host, () => NOW)).toBe(true);
    expect(asked).toEqual([
      { title: 'Back up Pellory', defaultName: 'pellory-backup-20260305.pellory', filters: [{ name: 'Pellory backup', extensions: ['pellory'] }] },
    ]);
    const file = files.get('/backups/b.pellory')!;
    expect(file.passphrase).toBe('correct horse');
    const written = JSON.parse(file.text);
    expect(written).toMatchObject({ format: 'pellory-store', version: 5 });
    expect(written.data.transactions).toEqual([{ id: 't1', date: '2026-03-01', amountUsd: 4.5 }]);
    // The file does not carry the time of its own writing.
    expect(written.data.settings.lastBackupAt).toBeNull();
    expect(provider.settings.get().lastBackupAt).toBe(NOW.toISOString());
  });

  it('writes nothing and keeps lastBackupAt when the dialog is cancelled or the host fails', async () => {
    const { provider, host, files, answers, failures } = setup();
    await provider.init();
    answers.save = null;
    expect(await exportBackup('correct horse', provider, host)).toBe(false);
    answers.save = '/read-only/b.pellory';
    failures.export = 'Permission denied';
    await expect(exportBackup('correct horse', provider, host)).rejects.toThrow(new Error('Permission denied'));
    expect(files.size).toBe(0);
    expect(provider.settings.get().lastBackupAt).toBeNull();
  });

  it('names the file by the local date', () => {
    expect(backupFileName(new Date(2026, 0, 9, 0, 1))).toBe('pellory-backup-20260109.pellory');
  });
});

describe('importBackup', () => {
  // A backup file holding `doc` under the passphrase "correct horse".
  function backupOf(files: Map<string, { passphrase: string; text: string }>, text: string) {
    files.set('/backups/b.pellory', { passphrase: 'correct horse', text });
  }

  it('sets the current store aside, with the change still waiting, and then replaces the document', async () => {
    const { provider, host, files, log, timers } = setup();
    await provider.init();
    const backup = emptyData(new Date('2025-06-01T00:00:00.000Z'));
    backup.settings.displayName = 'From the backup';
    backup.transactions.push({ id: 'a' }, { id: 'b' });
    backup.goals.push({ id: 'g' });
    backupOf(files, JSON.stringify(toExport(backup)));

    provider.settings.patch({ displayName: 'Typed just now' });
    expect(await importBackup('correct horse', provider, host)).toEqual({ transactions: 2, goals: 1, accounts: 0 });
    timers.runAll();
    await settle();
    expect(log).toEqual(['save Typed just now', 'set-aside', 'save From the backup']);
    expect(provider.exportAll().data).toEqual(JSON.parse(JSON.stringify(backup)));
  });

  it.each([
    ['a wrong passphrase', (files: Map<string, { passphrase: string; text: string }>) => files.set('/backups/b.pellory', { passphrase: 'other one', text: '{}' }), WRONG],
    ['text that is no JSON', (files: Map<string, { passphrase: string; text: string }>) => backupOf(files, 'PK\u0003\u0004'), 'Not a Pellory store file'],
    ['another format', (files: Map<string, { passphrase: string; text: string }>) => backupOf(files, '{"format":"other","version":5,"data":{}}'), 'Not a Pellory store file'],
    [
      'a newer version',
      (files: Map<string, { passphrase: string; text: string }>) => backupOf(files, '{"format":"pellory-store","version":6,"data":{}}'),
      'Store written by a newer Pellory (v6); update the app',
    ],
    [
      'a document without transactions',
      (files: Map<string, { passphrase: string; text: string }>) => {
        const doc: Partial<StoreDocument> = emptyData();
        delete doc.transactions;
        backupOf(files, JSON.stringify({ format: 'pellory-store', version: 5, exportedAt: '', data: doc }));
      },
      'Not a complete Pellory store file (transactions is not a list)',
    ],
  ])('refuses %s and leaves the document and the store untouched', async (_name, put, message) => {
    const { provider, host, files, log, timers } = setup();
    await provider.init();
    put(files);
    const before = JSON.stringify(provider.exportAll().data);
    await expect(importBackup('correct horse', provider, host)).rejects.toThrow(new Error(message));
    timers.runAll();
    await settle();
    expect(log).toEqual([]);
    expect(JSON.stringify(provider.exportAll().data)).toBe(before);
  });

  it('changes nothing when the open dialog is cancelled or the store cannot be set aside', async () => {
    const { provider, host, files, log, answers, failures, timers } = setup();
    await provider.init();
    backupOf(files, JSON.stringify(toExport(emptyData())));
    answers.open = null;
    expect(await importBackup('correct horse', provider, host)).toBeNull();
    answers.open = '/backups/b.pellory';
    failures.aside = 'No space left on device';
    provider.settings.patch({ displayName: 'Mine' });
    await expect(importBackup('correct horse', provider, host)).rejects.toThrow('No space left on device');
    timers.runAll();
    await settle();
    expect(log).toEqual(['save Mine']);
    expect(provider.settings.get().displayName).toBe('Mine');
  });
});

describe('undoLastRestore', () => {
  it('lets a save on its way land first, and sends nothing more: the store put back stays', async () => {
    const { provider, host, log, timers } = setup();
    await provider.init();
    provider.settings.patch({ displayName: 'On its way' });
    provider.flush();
    provider.settings.patch({ displayName: 'Still waiting' });
    await undoLastRestore(provider, host);
    provider.settings.patch({ displayName: 'After the undo' });
    timers.runAll();
    provider.flush();
    await settle();
    expect(log).toEqual(['save On its way', 'undo']);
  });

  it('keeps saving when there was nothing to undo', async () => {
    const { provider, host, log, failures, timers } = setup();
    await provider.init();
    failures.undo = 'There is no restore to undo.';
    await expect(undoLastRestore(provider, host)).rejects.toThrow('There is no restore to undo.');
    provider.settings.patch({ displayName: 'Still saved' });
    timers.runAll();
    await settle();
    expect(log).toEqual(['save Still saved']);
  });
});
