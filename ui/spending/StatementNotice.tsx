// The statement-import notice (the frame's dialog "csv"): importing a bank statement file is
// announced, not offered. Nothing is read, stored or changed here.

import type { JSX } from 'preact';

import { DIALOGS, type DialogProps } from '../context/registries';
import { Button } from '../kit/Button';
import { Modal, ModalHead } from '../kit/Modal';

function UploadGlyph(): JSX.Element {
  return (
    <svg width="26" height="26" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M12 15V4M7.5 8.5 12 4l4.5 4.5M4 14v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4" />
    </svg>
  );
}

function ShieldGlyph(): JSX.Element {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M12 3 5 6v5c0 4.5 3 8.3 7 10 4-1.7 7-5.5 7-10V6z" />
    </svg>
  );
}

export function StatementNotice({ onClose }: DialogProps): JSX.Element {
  return (
    <Modal onClose={onClose} label="Bank statement import — coming soon" width={480} class="notice-dialog">
      <span class="notice-badge">
        <UploadGlyph />
      </span>
      <ModalHead title="Bank statement import — coming soon" onClose={onClose} />
      <p class="notice-dialog-text">
        Drop a CSV export from your bank and Pellory will convert every transaction to sats automatically. Until then, use{' '}
        <b>Add transaction</b> to log spending by hand.
      </p>
      <Button variant="primary" size="lg" block onClick={onClose}>
        Got it
      </Button>
      <p class="notice-dialog-foot">
        <ShieldGlyph />
        Read-only. Pellory can never move your funds.
      </p>
    </Modal>
  );
}

DIALOGS.csv = StatementNotice;
