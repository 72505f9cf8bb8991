// The backup and restore dialog: a passphrase (twice for a backup), then the native file dialog.
// A restore shows what came back and reloads the pages; while the store a restore replaced is
// kept, the restore dialog also offers to put it back ("Undo restore").

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { Button } from '../../kit/Button';
import { TextInput } from '../../kit/Field';
import { Modal, ModalHead } from '../../kit/Modal';
import {
  canUndoRestore,
  desktopBackupHost,
  exportBackup,
  importBackup,
  MIN_PASSPHRASE_LENGTH,
  PASSPHRASE_TOO_SHORT,
  undoLastRestore,
  type BackupHost,
} from '../../data/backup';
import { errorText } from '../../data/host';
import type { StoreProvider } from '../../data/provider';
import './backupDialog.css';

export type BackupMode = 'backup' | 'restore';

// How long "Reloading…" shows before the pages reload.
export const RELOAD_AFTER_MS = 1400;

const TEXT = {
  title: { backup: 'Back up Pellory', restore: 'Restore from backup' },
  explanation: {
    backup: 'Creates an encrypted .pellory file you can store anywhere — USB, iCloud Drive, Dropbox. Only your passphrase opens it.',
    restore: "Replaces everything currently in Pellory on this machine with the backup's contents.",
  },
  button: { backup: 'Choose where to save', restore: 'Choose backup file' },
  working: { backup: 'Encrypting…', restore: 'Decrypting…' },
  passphrase: 'Passphrase (min 8 characters)',
  confirm: 'Confirm passphrase',
  mismatch: "Passphrases don't match.",
  saved:
    'Backup saved. You need the file AND the passphrase to restore — keep both safe. Pellory cannot recover a lost passphrase.',
  undo: 'Undo restore',
  undoHint: 'Puts back the data this machine held before the last restore.',
  undoQuestion: {
    title: 'Undo the last restore?',
    message:
      'Pellory goes back to the data it held before the last restore. Anything changed since that restore is lost.',
    okLabel: 'Undo restore',
    cancelLabel: 'Cancel',
  },
  undone: 'Restore undone. Reloading…',
};

export function restoredText(counts: { transactions: number; goals: number; accounts: number }): string {
  return `Restored ${counts.transactions} transactions, ${counts.goals} goals, ${counts.accounts} accounts. Reloading…`;
}

export interface BackupDialogProps {
  mode: BackupMode;
  onClose(): void;
  provider: StoreProvider;
  // The host and the reload; the desktop host's and the page's own unless a test says otherwise.
  host?: BackupHost;
  reload?: () => void;
}

const reloadPage = () => window.location.reload();

export function BackupDialog({ mode, onClose, provider, host = desktopBackupHost, reload = reloadPage }: BackupDialogProps): JSX.Element {
  const [passphrase, setPassphrase] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [undoable, setUndoable] = useState(false);
  const form = useRef<HTMLFormElement>(null);

  useEffect(() => {
    form.current?.querySelector('input')?.focus();
    if (mode !== 'restore') return;
    let live = true;
    void canUndoRestore(host).then((can) => live && setUndoable(can));
    return () => {
      live = false;
    };
  }, []);

  // The reload is not tied to the dialog: closing it does not stop a finished restore's reload.
  const reloadSoon = () => setTimeout(reload, RELOAD_AFTER_MS);

  const run = async (work: () => Promise<void>) => {
    setWorking(true);
    try {
      await work();
    } catch (failure) {
      setError(errorText(failure));
    }
    setWorking(false);
  };

  const submit = (event?: Event) => {
    event?.preventDefault();
    if (working) return;
    setError(null);
    if (passphrase.length < MIN_PASSPHRASE_LENGTH) return setError(PASSPHRASE_TOO_SHORT);
    if (mode === 'backup' && passphrase !== confirmation) return setError(TEXT.mismatch);
    void run(async () => {
      if (mode === 'backup') {
        if (await exportBackup(passphrase, provider, host)) setDone(TEXT.saved);
        return;
      }
      const counts = await importBackup(passphrase, provider, host);
      if (!counts) return;
      setDone(restoredText(counts));
      reloadSoon();
    });
  };

  const undo = () => {
    if (working) return;
    setError(null);
    void run(async () => {
      if (!(await host.confirm(TEXT.undoQuestion))) return;
      await undoLastRestore(provider, host);
      setDone(TEXT.undone);
      reloadSoon();
    });
  };

  const title = TEXT.title[mode];
  return (
    <Modal onClose={onClose} width={440} label={title} class="backup-dialog">
      <ModalHead title={title} subtitle={TEXT.explanation[mode]} onClose={onClose} />
      {done !== null ? (
        <p class="notice backup-done" role="status">
          {done}
        </p>
      ) : (
        <form class="backup-form" ref={form} onSubmit={submit}>
          <TextInput
            type="password"
            class="backup-passphrase"
            placeholder={TEXT.passphrase}
            aria-label={TEXT.passphrase}
            value={passphrase}
            onValue={setPassphrase}
            disabled={working}
          />
          {mode === 'backup' && (
            <TextInput
              type="password"
              class="backup-confirm"
              placeholder={TEXT.confirm}
              aria-label={TEXT.confirm}
              value={confirmation}
              onValue={setConfirmation}
              disabled={working}
            />
          )}
          {error !== null && (
            <p class="notice backup-error" role="alert">
              {error}
            </p>
          )}
          <Button type="submit" variant="primary" size="lg" block class="backup-go" disabled={working}>
            {working ? TEXT.working[mode] : TEXT.button[mode]}
          </Button>
          {mode === 'restore' && undoable && (
            <div class="backup-undo">
              <Button variant="link" class="backup-undo-button" disabled={working} onClick={undo}>
                {TEXT.undo}
              </Button>
              <span class="backup-undo-hint">{TEXT.undoHint}</span>
            </div>
          )}
        </form>
      )}
    </Modal>
  );
}
