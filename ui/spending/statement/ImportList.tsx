// The Settings list of past statement imports (date, file name, number of rows), each with
// "Remove", which takes that import's rows away again, asking first when some of them were
// changed since. The toast of an import started from Settings shows here too.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { confirmDialog, errorText, isDesktopHost } from '../../data/host';
import type { StoreProvider } from '../../data/provider';
import { Button } from '../../kit/Button';
import { localToday } from '../pricing';
import { dateWithYear } from '../SpendingTable';
import { editedSince, removeImport, statementImports, type StatementImport } from './imports';
import { ImportNotice } from './ImportNotice';
import './statement.css';

export function importLine(record: StatementImport): string {
  const day = dateWithYear(localToday(new Date(record.importedAt)));
  return `${day} · ${record.fileName} · ${record.count.toLocaleString('en-US')} row${record.count === 1 ? '' : 's'}`;
}

export function removeQuestion(edited: number) {
  return {
    title: 'Remove this import?',
    message: `${edited} of its transactions ${edited === 1 ? 'was' : 'were'} changed since the import. Removing the import removes ${edited === 1 ? 'it' : 'them'} too.`,
    kind: 'warning' as const,
    okLabel: 'Remove',
    cancelLabel: 'Cancel',
  };
}

// The host's own question, or the web view's prompt outside the desktop host.
async function confirmRemoval(edited: number): Promise<boolean> {
  const question = removeQuestion(edited);
  if (isDesktopHost()) return confirmDialog(question);
  return window.confirm(`${question.title}\n\n${question.message}`);
}

export function ImportList({ provider }: { provider: StoreProvider }): JSX.Element {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const records = statementImports(provider);

  const remove = async (record: StatementImport) => {
    if (busy) return;
    setBusy(record.id);
    setError(null);
    try {
      const edited = editedSince(provider, record.id);
      if (edited > 0 && !(await confirmRemoval(edited))) return;
      const result = removeImport(provider, record.id);
      if (result.error !== null) setError(result.error);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(null);
    }
  };

  return (
    <>
      {records.length > 0 && (
        <ul class="settings-imports" aria-label="Imported statements">
          {records.map((record) => (
            <li key={record.id} class="settings-import">
              <span class="settings-import-text">{importLine(record)}</span>
              <Button size="sm" disabled={busy !== null} onClick={() => void remove(record)}>
                {busy === record.id ? 'Removing…' : 'Remove'}
              </Button>
            </li>
          ))}
          {error && (
            <li class="field-error" role="alert">
              {error}
            </li>
          )}
        </ul>
      )}
      <ImportNotice provider={provider} />
    </>
  );
}
