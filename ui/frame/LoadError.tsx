// Shown instead of the application when the stored data could not be opened. Nothing is
// written in this state, so the store file stays exactly as it was.

const MEANINGS: [test: (error: string) => boolean, meaning: string][] = [
  [
    (e) => e.startsWith('could not decrypt store'),
    'The key in your keyring does not open this store file. This happens when the file comes from another machine, or when the keyring entry “app.pellorybtc.desktop / store-key” was deleted or replaced. If you have the original keyring, restore it and start Pellory again.',
  ],
  [
    (e) => e.startsWith('corrupt key in keychain'),
    'The store key saved in your keyring is damaged, so Pellory cannot open your data. Pellory does not replace it by itself.',
  ],
  [
    (e) => e === 'store file truncated',
    'The store file is shorter than any file Pellory writes. It may have been cut short by a disk problem or replaced by another program.',
  ],
  [
    (e) => e.startsWith('Store written by a newer Pellory'),
    'This data was saved by a newer version of Pellory. Update the app to open it.',
  ],
  [
    (e) => e === 'Not a Pellory store file',
    'The store file opened, but what it holds is not Pellory data.',
  ],
];

const FALLBACK =
  'Pellory could not read your store file or reach your keyring. Check that your desktop’s keyring is running and unlocked, then start Pellory again.';

export function LoadError({ error }: { error: string }) {
  const meaning = MEANINGS.find(([test]) => test(error))?.[1] ?? FALLBACK;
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
      </div>
    </div>
  );
}
