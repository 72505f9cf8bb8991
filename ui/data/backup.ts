// Backups from the pages: writing the whole document to a passphrase-protected .pellory file the
// user chooses, restoring one in place of the document, and undoing the last restore. The host
// encrypts and decrypts (backup_export, backup_import); the pages choose the file, check what a
// backup holds before anything is replaced, and have the host keep the replaced store aside.

import { importableDocument } from './document';
import * as host from './host';
import type { FileFilter } from './host';
import type { ImportCounts, StoreProvider } from './provider';

export const BACKUP_FILTER: FileFilter = { name: 'Pellory backup', extensions: ['pellory'] };
export const MIN_PASSPHRASE_LENGTH = 8;
export const PASSPHRASE_TOO_SHORT = 'Passphrase must be at least 8 characters.';
export const NOT_A_STORE = 'Not a Pellory store file';

// What the backup operations need of the host: its dialogs, the two backup commands and the
// store set aside before a restore.
export interface BackupHost {
  saveFileDialog(options: { title?: string; defaultName?: string; filters?: FileFilter[] }): Promise<string | null>;
  openFileDialog(options: { title?: string; filters?: FileFilter[] }): Promise<string | null>;
  exportFile(path: string, passphrase: string, json: string): Promise<unknown>;
  importFile(path: string, passphrase: string): Promise<string>;
  setStoreAside(): Promise<boolean>;
  undoRestore(): Promise<unknown>;
  restoreUndoable(): Promise<boolean>;
  confirm(options: { title: string; message: string; okLabel: string; cancelLabel: string }): Promise<boolean>;
}

export const desktopBackupHost: BackupHost = {
  saveFileDialog: host.saveFileDialog,
  openFileDialog: host.openFileDialog,
  exportFile: (path, passphrase, json) => host.invoke('backup_export', { path, passphrase, json }),
  importFile: (path, passphrase) => host.invoke('backup_import', { path, passphrase }),
  setStoreAside: host.setStoreAside,
  undoRestore: host.undoRestore,
  restoreUndoable: host.restoreUndoable,
  confirm: (options) => host.confirmDialog({ ...options, kind: 'warning' }),
};

// Failures travel as Errors whose message is the text to show (the host's own error string).
async function hostStep<T>(step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (error) {
    throw error instanceof Error ? error : new Error(host.errorText(error));
  }
}

const two = (n: number) => String(n).padStart(2, '0');

// "pellory-backup-" and the local date as YYYYMMDD, ".pellory".
export function backupFileName(now: Date): string {
  return `pellory-backup-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}.pellory`;
}

// Writes a backup of the whole document where the user chooses. True when one was written,
// false when the user cancelled the save dialog. `lastBackupAt` is set afterwards, so the file
// does not carry it.
export async function exportBackup(
  passphrase: string,
  provider: StoreProvider,
  backupHost: BackupHost = desktopBackupHost,
  now: () => Date = () => new Date(),
): Promise<boolean> {
  const path = await hostStep(() =>
    backupHost.saveFileDialog({ title: 'Back up Pellory', defaultName: backupFileName(now()), filters: [BACKUP_FILTER] }),
  );
  if (path === null) return false;
  const json = JSON.stringify(provider.exportAll());
  await hostStep(() => backupHost.exportFile(path, passphrase, json));
  provider.settings.patch({ lastBackupAt: now().toISOString() });
  return true;
}

// Restores a backup the user chooses in place of the whole document: its counts, or null when
// the user cancelled the open dialog. The backup is decrypted and checked whole first; only then
// is the current store (with any change still waiting to be saved) set aside for "Undo restore"
// and the document replaced. A failure anywhere leaves the document and the store as they were.
export async function importBackup(
  passphrase: string,
  provider: StoreProvider,
  backupHost: BackupHost = desktopBackupHost,
): Promise<ImportCounts | null> {
  const path = await hostStep(() => backupHost.openFileDialog({ title: 'Restore from backup', filters: [BACKUP_FILTER] }));
  if (path === null) return null;
  const text = await hostStep(() => backupHost.importFile(path, passphrase));
  let wrapper: unknown;
  try {
    wrapper = JSON.parse(text);
  } catch {
    throw new Error(NOT_A_STORE);
  }
  importableDocument(wrapper);
  // The store set aside holds every change made so far (a refused save ends the restore here).
  await provider.whenSaved();
  await hostStep(() => backupHost.setStoreAside());
  return provider.importAll(wrapper);
}

// Whether there is a restore to undo; false when that cannot be found out.
export async function canUndoRestore(backupHost: BackupHost = desktopBackupHost): Promise<boolean> {
  try {
    return (await backupHost.restoreUndoable()) === true;
  } catch {
    return false;
  }
}

// Puts back the store the last restore replaced. The live document is then out of date: nothing
// more is saved from it (no save can land over the store put back), and the caller reloads the
// pages. When there is nothing to undo, saving goes on.
export async function undoLastRestore(provider: StoreProvider, backupHost: BackupHost = desktopBackupHost): Promise<void> {
  await provider.replaceStored(() => hostStep(() => backupHost.undoRestore()));
}
