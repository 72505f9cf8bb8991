// The toast after an import, shown on the page the dialog was opened over: "Imported N
// transactions" with "Undo", which removes exactly those rows. It goes after 7 seconds.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import type { StoreProvider } from '../../data/provider';
import { Toast } from '../../kit/Toast';
import { removeImport } from './imports';
import { importedText, importNotice, setImportNotice, subscribeImportNotice } from './notice';

export const IMPORT_NOTICE_MS = 7000;

export function ImportNotice({ provider }: { provider: StoreProvider }): JSX.Element | null {
  const [notice, setNotice] = useState(importNotice);
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => subscribeImportNotice(() => setNotice(importNotice())), []);
  useEffect(() => {
    if (!notice && !failed) return;
    const timer = setTimeout(() => {
      setImportNotice(null);
      setFailed(null);
    }, IMPORT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, failed]);

  if (failed) return <Toast class="import-notice" text={failed} failed onDismiss={() => setFailed(null)} />;
  if (!notice) return null;
  return (
    <Toast
      class="import-notice"
      text={importedText(notice.count)}
      action={{
        label: 'Undo',
        onClick: () => {
          const result = removeImport(provider, notice.importId);
          setImportNotice(null);
          if (result.error !== null) setFailed(`Could not undo the import: ${result.error}`);
        },
      }}
      onDismiss={() => setImportNotice(null)}
    />
  );
}
