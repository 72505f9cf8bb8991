// Restoring a backup before the first run (the welcome page and the flow's first step): the
// passphrase rule, then the same restore as Settings (the host decrypts, the document is checked
// whole before anything is replaced). A failure changes nothing.

import { importBackup, MIN_PASSPHRASE_LENGTH, PASSPHRASE_TOO_SHORT, type BackupHost } from '../../data/backup';
import { errorText } from '../../data/host';
import type { StoreProvider } from '../../data/provider';

export type RestoreOutcome = { kind: 'restored' } | { kind: 'cancelled' } | { kind: 'failed'; error: string };

export async function restoreBackup(passphrase: string, provider: StoreProvider, host?: BackupHost): Promise<RestoreOutcome> {
  if (passphrase.length < MIN_PASSPHRASE_LENGTH) return { kind: 'failed', error: PASSPHRASE_TOO_SHORT };
  try {
    const counts = await importBackup(passphrase, provider, host);
    return counts ? { kind: 'restored' } : { kind: 'cancelled' };
  } catch (error) {
    return { kind: 'failed', error: errorText(error) };
  }
}
