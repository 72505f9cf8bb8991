// The backup reminder the frame shows between the header and every page: while the data lives
// only on this computer, with no backup of the last 30 days.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import type { PageContext } from '../../context/page';
import { Button } from '../../kit/Button';
import { NUDGE_DISMISSED_KEY, readDismissedAt, reminderVisible } from './settings';
import './settings.css';

function storage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export function BackupReminder({ page, now }: { page: PageContext; now: () => Date }): JSX.Element | null {
  const [dismissedAt, setDismissedAt] = useState(() => readDismissedAt(storage()));
  const visible = reminderVisible({ loading: page.userLoading, snapshot: page.snapshot, dismissedAt, now: now() });
  if (!visible) return null;

  const dismiss = () => {
    const at = now().getTime();
    setDismissedAt(at);
    try {
      storage()?.setItem(NUDGE_DISMISSED_KEY, String(at));
    } catch {
      // A storage that refuses only means the reminder may come back on the next load.
    }
  };

  return (
    <div class="page-banner backup-reminder" role="note">
      <p class="page-banner-text backup-reminder-text">
        <b>Your data lives only on this computer.</b> Create an encrypted backup so a lost or broken machine can't take it with it.
      </p>
      <Button variant="primary" size="sm" pill class="backup-reminder-go" onClick={() => page.go('settings')}>
        Back up now
      </Button>
      <button type="button" class="backup-reminder-close" aria-label="Dismiss" onClick={dismiss}>
        ×
      </button>
    </div>
  );
}
