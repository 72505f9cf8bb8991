// Shown instead of the application when the stored data could not be opened. Nothing is
// written in this state, so the store file stays exactly as it was, unless the user chooses to
// erase everything and start over (from where a backup can be restored).

import { useState } from 'preact/hooks';

import type { StoreProvider } from '../data/provider';
import { Button } from '../kit/Button';
import { askToErase } from '../pages/settings/SettingsPage';

// Where a backup comes back from when the store cannot be opened.
const RESTORE_A_BACKUP =
  'To restore a backup instead, choose “Erase & Start Over” below, then “Restore from backup” on the welcome page.';

// What an error means, and whether beginning again (or from a backup) is the way out.
const MEANINGS: [test: (error: string) => boolean, meaning: string, startOver?: 'offer'][] = [
  [
    (e) => e.startsWith('The key for your data is missing from the keyring'),
    'The key that opens your store file is no longer in your keyring: the entry “app.pellorybtc.desktop / store-key” was deleted, or the keyring was replaced. Pellory does not make a new key while the file is there, because the file could then never be opened again. If you can bring the keyring entry back (from a backup of your keyring), do so and start Pellory again. ' +
      RESTORE_A_BACKUP,
    'offer',
  ],
  [
    (e) => e.startsWith('could not decrypt store'),
    'Your keyring holds a key for Pellory, but this store file does not open with it: the file is damaged, or it was written by another installation of Pellory. ' +
      RESTORE_A_BACKUP,
    'offer',
  ],
  [
    (e) => e.startsWith('corrupt key in keychain'),
    'The store key saved in your keyring is damaged, so Pellory cannot open your data. Pellory does not replace it by itself.',
  ],
  [
    (e) => e === 'store file truncated',
    'The store file is shorter than any file Pellory writes. It may have been cut short by a disk problem or replaced by another program. ' +
      RESTORE_A_BACKUP,
    'offer',
  ],
  [
    (e) => e.startsWith('Store written by a newer Pellory'),
    'This data was saved by a newer version of Pellory. Update the app to open it.',
  ],
  [
    (e) => e === 'Not a Pellory store file',
    'The store file opened, but what it holds is not Pellory data. ' + RESTORE_A_BACKUP,
    'offer',
  ],
];

const FALLBACK =
  'Pellory could not read your store file or reach your keyring. Check that your desktop’s keyring is running and unlocked, then start Pellory again.';

// Leaves the running pages and starts again at the first run.
const startOver = () => window.location.replace('/');

export function LoadError({ error, provider, restart = startOver }: { error: string; provider: StoreProvider; restart?: () => void }) {
  const [, meaning, offer] = MEANINGS.find(([test]) => test(error)) ?? [null, FALLBACK];
  const [erasing, setErasing] = useState(false);
  const erase = async () => {
    if (erasing) return;
    setErasing(true);
    try {
      if (await askToErase()) {
        await provider.wipe();
        return restart();
      }
    } catch (failure) {
      console.error('[store] erase failed:', failure);
    }
    setErasing(false);
  };
  return (
    <div class="load-error" role="alert">
      <div class="load-error-card">
        <h1>Pellory could not open your data</h1>
        <p class="load-error-text">{error}</p>
        <p>{meaning}</p>
        <p>
          Your store file has not been changed, and nothing will be saved while Pellory cannot open it. It lives in
          your data folder, by default <code>~/.local/share/app.pellorybtc.desktop/pellory-store.enc</code>.
        </p>
        {offer && (
          <Button variant="danger" class="load-error-erase" disabled={erasing} onClick={erase}>
            {erasing ? 'Erasing…' : 'Erase & Start Over'}
          </Button>
        )}
      </div>
    </div>
  );
}
