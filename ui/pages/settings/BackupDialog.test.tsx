// @vitest-environment happy-dom
// The backup and restore dialog over a local-storage store, with a stand-in host whose answers
// the test holds back to see the working state.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { typeInto, waitFor } from '../../kit/testing';
import { createLocalStorageProvider } from '../../data/backings';
import type { BackupHost } from '../../data/backup';
import { BackupDialog, RELOAD_AFTER_MS, type BackupMode } from './BackupDialog';
import { emptyData, toExport } from '../../data/document';
import type { StoreProvider } from '../../data/provider';
import { memoryStorage } from '../../data/testing';

let root: HTMLElement;
let provider: StoreProvider;
let reloads: number;
let closed: number;
let held: { release(): void } | null;
let host: BackupHost & { undoable: boolean; confirmAnswer: boolean; file: string; asked: string[] };

// Each host call waits until the test releases it when `hold` is set.
function standInHost(): typeof host {
  let hold = false;
  const gate = <T,>(value: () => T) =>
    new Promise<T>((resolve, reject) => {
      const go = () => {
        try {
          resolve(value());
        } catch (error) {
          reject(error);
        }
      };
      if (!hold) return go();
      held = { release: go };
    });
  return {
    undoable: false,
    confirmAnswer: true,
    file: '',
    asked: [],
    saveFileDialog: async () => '/b.pellory',
    openFileDialog: async () => '/b.pellory',
    exportFile: (_path, passphrase, json) =>
      gate(() => {
        host.asked.push(`export ${passphrase}`);
        host.file = json;
      }),
    importFile: (_path, passphrase) =>
      gate(() => {
        if (passphrase !== 'correct horse') throw 'Wrong passphrase (or the file is corrupted).';
        return host.file;
      }),
    setStoreAside: async () => true,
    undoRestore: async () => void host.asked.push('undo'),
    restoreUndoable: async () => host.undoable,
    confirm: async (question) => (host.asked.push(question.title), host.confirmAnswer),
    set hold(on: boolean) {
      hold = on;
    },
  } as typeof host;
}

async function open(mode: BackupMode) {
  await act(async () => {
    render(
      <BackupDialog mode={mode} provider={provider} host={host} reload={() => reloads++} onClose={() => closed++} />,
      root,
    );
  });
}

const $ = (selector: string) => root.querySelector<HTMLElement>(selector);
const text = (selector: string) => $(selector)?.textContent ?? null;
const submit = () => act(async () => $('.backup-go')!.click());

beforeEach(async () => {
  root = document.createElement('div');
  document.body.append(root);
  reloads = 0;
  closed = 0;
  held = null;
  host = standInHost();
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.transactions.push({ id: 't1', date: '2026-01-02' });
  doc.goals.push({ id: 'g1' });
  provider = createLocalStorageProvider({ storage: memoryStorage({}) });
  await provider.init();
  provider.importAll(JSON.parse(JSON.stringify(toExport(doc))));
});

afterEach(() => {
  render(null, root);
  root.remove();
});

describe('backing up', () => {
  it('checks the passphrase, shows the working state, then the saved panel', async () => {
    await open('backup');
    expect(text('.modal-title')).toBe('Back up Pellory');
    expect(document.activeElement).toBe($('.backup-passphrase'));
    expect(($('.backup-passphrase') as HTMLInputElement).placeholder).toBe('Passphrase (min 8 characters)');
    expect(($('.backup-confirm') as HTMLInputElement).placeholder).toBe('Confirm passphrase');

    await typeInto(root, '.backup-passphrase', 'short');
    await submit();
    expect(text('.backup-error')).toBe('Passphrase must be at least 8 characters.');
    await typeInto(root, '.backup-passphrase', 'correct horse');
    await typeInto(root, '.backup-confirm', 'correct hose');
    await submit();
    expect(text('.backup-error')).toBe("Passphrases don't match.");

    await typeInto(root, '.backup-confirm', 'correct horse');
    (host as unknown as { hold: boolean }).hold = true;
    await submit();
    await waitFor(() => held !== null);
    expect(text('.backup-error')).toBeNull();
    expect(text('.backup-go')).toBe('Encrypting…');
    expect(($('.backup-go') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => held!.release());
    await waitFor(() => text('.backup-done') !== null);
    expect(text('.backup-done')).toBe(
      'Backup saved. You need the file AND the passphrase to restore — keep both safe. Pellory cannot recover a lost passphrase.',
    );
    expect($('.backup-passphrase')).toBeNull();
    expect(host.asked).toEqual(['export correct horse']);
    expect(JSON.parse(host.file).data.transactions).toEqual([{ id: 't1', date: '2026-01-02' }]);
  });
});

describe('restoring', () => {
  beforeEach(() => {
    host.file = JSON.stringify(provider.exportAll());
    provider.doc.transactions.push({ id: 't2', date: '2026-01-03' });
  });

  it('shows what came back and reloads the pages 1.4 s later, even when the dialog was closed', async () => {
    await open('restore');
    expect(text('.modal-title')).toBe('Restore from backup');
    expect($('.backup-confirm')).toBeNull();
    await typeInto(root, '.backup-passphrase', 'correct horse');
    (host as unknown as { hold: boolean }).hold = true;
    await submit();
    await waitFor(() => held !== null);
    expect(text('.backup-go')).toBe('Decrypting…');
    await act(async () => held!.release());
    await waitFor(() => text('.backup-done') !== null);
    expect(text('.backup-done')).toBe('Restored 1 transactions, 1 goals, 0 accounts. Reloading…');
    expect(provider.doc.transactions.map((t) => t.id)).toEqual(['t1']);
    const restoredAt = Date.now();
    render(null, root);
    await waitFor(() => reloads === 1, RELOAD_AFTER_MS + 1000);
    expect(Date.now() - restoredAt).toBeGreaterThanOrEqual(RELOAD_AFTER_MS - 50);
  });

  it('shows the host’s error and changes nothing', async () => {
    await open('restore');
    await typeInto(root, '.backup-passphrase', 'wrong horse');
    await submit();
    await waitFor(() => text('.backup-error') !== null);
    expect(text('.backup-error')).toBe('Wrong passphrase (or the file is corrupted).');
    expect(text('.backup-go')).toBe('Choose backup file');
    expect(provider.doc.transactions.map((t) => t.id)).toEqual(['t1', 't2']);
  });

  it('offers to undo the last restore only while there is one, and asks first', async () => {
    await open('restore');
    expect($('.backup-undo-button')).toBeNull();
    render(null, root);

    host.undoable = true;
    await open('restore');
    await waitFor(() => $('.backup-undo-button') !== null);
    host.confirmAnswer = false;
    await act(async () => $('.backup-undo-button')!.click());
    await waitFor(() => !($('.backup-undo-button') as HTMLButtonElement).disabled);
    expect(host.asked).toEqual(['Undo the last restore?']);
    expect(text('.backup-done')).toBeNull();

    host.confirmAnswer = true;
    await act(async () => $('.backup-undo-button')!.click());
    await waitFor(() => text('.backup-done') !== null);
    expect(text('.backup-done')).toBe('Restore undone. Reloading…');
    expect(host.asked).toEqual(['Undo the last restore?', 'Undo the last restore?', 'undo']);
    await waitFor(() => reloads === 1, RELOAD_AFTER_MS + 1000);
  });
});
