// The banner the frame shows above every page (and the first-run pages at the top of the
// window) while a save has been refused: what stops it, in plain words, and "Try again". The
// changes stay in the window meanwhile, and saving is also tried again with the next change and
// every little while.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import { notSavedText, type SaveStatus, type StoreProvider } from '../data/provider';
import { Button } from '../kit/Button';

export function useSaveStatus(provider: StoreProvider): SaveStatus {
  const [status, setStatus] = useState(() => provider.saveStatus());
  useEffect(() => {
    const renew = () => setStatus(provider.saveStatus());
    renew();
    return provider.onSaveStatus(renew);
  }, [provider]);
  return status;
}

export function SaveFailure({ provider, floating = false }: { provider: StoreProvider; floating?: boolean }): JSX.Element | null {
  const { failure, saving } = useSaveStatus(provider);
  if (!failure) return null;
  return (
    <div class={`page-banner save-failure${floating ? ' floating' : ''}`} role="alert">
      <p class="page-banner-text save-failure-text">
        <b>{notSavedText(failure)}.</b> Your changes are kept while Pellory stays open.
      </p>
      <Button variant="danger" size="sm" pill class="save-failure-retry" disabled={saving} onClick={() => provider.retrySave()}>
        Try again
      </Button>
    </div>
  );
}
