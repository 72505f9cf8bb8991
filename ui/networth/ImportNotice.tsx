// The spreadsheet-import notice (the frame's modal "import", opened from Settings): the sources
// Pellory plans to read, none available yet. It reads nothing and changes nothing.

import type { JSX } from 'preact';

import { DIALOGS, type DialogProps } from '../context/registries';
import { Button } from '../kit/Button';
import { Modal, ModalHead } from '../kit/Modal';
import './goals.css';

export const PLANNED_SOURCES = [
  { id: 'sheets', name: 'Google Sheets', description: 'Paste a share link', badge: 'S', color: '#0F9D58' },
  { id: 'excel', name: 'Excel', description: '.xlsx or .xls', badge: 'X', color: '#217346' },
  { id: 'csv', name: 'CSV file', description: 'From any spreadsheet', badge: '›_', color: '#5B6470' },
] as const;

const TITLE = 'Import your finances — coming soon';

export function ImportNotice({ onClose }: DialogProps): JSX.Element {
  return (
    <Modal onClose={onClose} label={TITLE} width={480} class="import-notice">
      <ModalHead
        title={TITLE}
        subtitle="Already keep your money in a spreadsheet? Bring it straight into Pellory. The following import options are on the roadmap:"
        onClose={onClose}
      />
      <ul class="import-sources">
        {PLANNED_SOURCES.map((source) => (
          <li key={source.id} class="import-source" data-source={source.id}>
            <span class="import-badge" style={{ background: source.color }} aria-hidden="true">
              {source.badge}
            </span>
            <span class="import-text">
              <span class="import-name">{source.name}</span>
              <span class="import-description">{source.description}</span>
            </span>
            <span class="tag">COMING SOON</span>
          </li>
        ))}
      </ul>
      <Button variant="primary" size="lg" block onClick={onClose}>
        Got it
      </Button>
      <p class="import-foot">
        <svg width="14" height="14" viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true">
          <path d="M10 2.8 16 5v4.5c0 3.8-2.6 6.5-6 7.7-3.4-1.2-6-3.9-6-7.7V5z" />
        </svg>
        Read-only import. Your spreadsheet stays where it is.
      </p>
    </Modal>
  );
}

DIALOGS.import = ImportNotice;
