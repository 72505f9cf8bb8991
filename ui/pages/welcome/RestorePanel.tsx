// The restore panel under the welcome page and the flow's first step: a link at rest; open, a
// passphrase, the native file dialog, and the failure's own text when the restore fails.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import type { BackupHost } from '../../data/backup';
import type { StoreProvider } from '../../data/provider';
import { Button } from '../../kit/Button';
import { TextInput } from '../../kit/Field';
import { restoreBackup } from './restore';
import './welcome.css';

export interface RestorePanelProps {
  provider: StoreProvider;
  // After a backup replaced the document.
  onRestored(): void;
  // The desktop host's dialogs and backup commands unless a test says otherwise.
  host?: BackupHost;
}

export function RestorePanel({ provider, onRestored, host }: RestorePanelProps): JSX.Element {
  const [open, setOpen] = useState(false);
  const [passphrase, setPassphrase] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLDivElement>(null);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  useEffect(() => {
    if (open) field.current?.querySelector('input')?.focus();
  }, [open]);

  if (!open) {
    return (
      <Button variant="link" class="restore-open" onClick={() => setOpen(true)}>
        Restore backup Pellory file
      </Button>
    );
  }

  const choose = async (event?: Event) => {
    event?.preventDefault();
    if (working) return;
    setError(null);
    setWorking(true);
    const outcome = await restoreBackup(passphrase, provider, host);
    if (!live.current) return;
    setWorking(false);
    if (outcome.kind === 'failed') setError(outcome.error);
    else if (outcome.kind === 'restored') onRestored();
  };

  return (
    <form class="restore-panel" onSubmit={(event) => void choose(event)}>
      <div class="restore-title">Restore from a .pellory file</div>
      <div ref={field}>
        <TextInput
          type="password"
          class="restore-passphrase"
          placeholder="Backup passphrase"
          aria-label="Backup passphrase"
          value={passphrase}
          onValue={setPassphrase}
          disabled={working}
        />
      </div>
      {error !== null && (
        <div class="field-error restore-error" role="alert">
          {error}
        </div>
      )}
      <div class="actions-row">
        <Button type="submit" variant="primary" class="restore-choose" disabled={working}>
          {working ? 'Restoring…' : 'Choose backup file'}
        </Button>
        <Button
          variant="soft"
          class="restore-cancel"
          disabled={working}
          onClick={() => {
            setOpen(false);
            setPassphrase('');
            setError(null);
          }}
        >
          Cancel
        </Button>
      </div>
    </form>
  );
}
