// The export dialog: a choice of formats, then "Downloaded" with the file name, closing itself
// shortly after. One dialog for every kind of file; each kind brings its title word, how it
// knows there is nothing to export, and its file.

import { useEffect, useState } from 'preact/hooks';

import { downloadBlob } from '../data/download';
import { usePage, type PageContext } from '../context/page';
import { DIALOGS } from '../context/registries';
import { Modal, ModalHead } from '../kit/Modal';
import { getBtcPrice, isBtcPriceReady } from '../market/prices';
import { netWorthCsvOf, netWorthFileName, netWorthIsEmpty } from '../networth/netWorthCsv';
import { csvBlob, transactionsCsv, transactionsFileName } from './exportCsv';
import './exportDialog.css';

interface ExportKindInfo {
  // Ends the title "Export your …".
  noun: string;
  isEmpty(page: PageContext): boolean;
  fileName(now: Date): string;
  // The file's text, with the live price read once by the caller (0 when none is known).
  text(page: PageContext, livePrice: number): string;
}

const KINDS = {
  transactions: {
    noun: 'spending',
    isEmpty: (page) => page.txData.all.length === 0,
    fileName: transactionsFileName,
    text: (page, livePrice) => transactionsCsv(page.txData.all, livePrice),
  },
  networth: {
    noun: 'net worth',
    isEmpty: (page) => netWorthIsEmpty(page.snapshot),
    fileName: netWorthFileName,
    text: (page, livePrice) => netWorthCsvOf(page.snapshot, livePrice),
  },
} satisfies Record<string, ExportKindInfo>;

export type ExportKind = keyof typeof KINDS;

const SUBTITLE = 'Take it anywhere. Every row exports with its USD, BTC, and sats columns — the same numbers you see here.';
const NOTHING_YET = ' Nothing to export yet — add some data first.';
export const CLOSE_AFTER_MS = 1500;

interface ExportOption {
  name: string;
  badge: string;
  glyph: string;
  // Not available yet, described "Coming soon"; the available option shows the file name.
  soon: boolean;
}

const OPTIONS: ExportOption[] = [
  { name: 'CSV', badge: '#5B6470', glyph: '›_', soon: false },
  { name: 'Google Sheets', badge: '#0F9D58', glyph: 'S', soon: true },
  { name: 'Excel', badge: '#217346', glyph: 'X', soon: true },
];

// The live price as the files use it: none (0) until a quote has been accepted, so that no
// stand-in price is written into a file as if it had been quoted.
function livePriceForExport(): number {
  return isBtcPriceReady() ? getBtcPrice() : 0;
}

export interface ExportDialogProps {
  kind: ExportKind;
  onClose(): void;
}

export function ExportDialog({ kind, onClose }: ExportDialogProps) {
  const page = usePage();
  const info: ExportKindInfo = KINDS[kind];
  const [done, setDone] = useState<string | null>(null);
  const empty = info.isEmpty(page);

  useEffect(() => {
    if (done === null) return;
    const timer = setTimeout(onClose, CLOSE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [done]);

  const exportCsv = () => {
    if (empty) return;
    const fileName = info.fileName(new Date());
    downloadBlob(fileName, csvBlob(info.text(page, livePriceForExport())));
    setDone(fileName);
  };

  const title = `Export your ${info.noun}`;
  return (
    <Modal onClose={onClose} width={460} label={title} class="export-dialog">
      {done === null ? (
        <>
          <ModalHead title={title} subtitle={SUBTITLE + (empty ? NOTHING_YET : '')} />
          <div class="export-options">
            {OPTIONS.map((option) => (
              <button
                key={option.name}
                type="button"
                class="export-option"
                disabled={option.soon || empty}
                onClick={option.soon ? undefined : exportCsv}
              >
                <span class="export-badge" style={{ background: option.badge }} aria-hidden="true">
                  {option.glyph}
                </span>
                <span class="export-option-text">
                  <span class="export-option-name">{option.name}</span>
                  <span class="export-option-desc">{option.soon ? 'Coming soon' : info.fileName(new Date())}</span>
                </span>
                <span class="export-option-mark" aria-hidden="true">
                  ↓
                </span>
              </button>
            ))}
          </div>
        </>
      ) : (
        <div class="export-done" role="status">
          <span class="export-check" aria-hidden="true">
            ✓
          </span>
          <div class="export-done-title">Downloaded</div>
          <div class="export-done-file">{done}</div>
        </div>
      )}
    </Modal>
  );
}

DIALOGS['export-txns'] = ({ onClose }) => <ExportDialog kind="transactions" onClose={onClose} />;
DIALOGS['export-networth'] = ({ onClose }) => <ExportDialog kind="networth" onClose={onClose} />;
