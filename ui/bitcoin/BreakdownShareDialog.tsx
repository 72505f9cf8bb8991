// The dialog that turns the spending breakdown into a picture for sharing: a preview of the
// card, a choice between amounts and percentages, and buttons that save the picture and copy a
// caption to paste with it. Everything is drawn here; nothing is uploaded.

import { useEffect, useRef, useState } from 'preact/hooks';

import type { Denomination } from '../data/document';
import { downloadBlob } from '../data/download';
import { Modal } from '../kit/Modal';
import {
  buildShareCaption,
  drawnSlices,
  newCanvas,
  renderShareCard,
  shareCardSize,
  shareFileName,
  type CanvasSource,
  type ShareCardInput,
  type ShareSlice,
  type SliceNoun,
} from './shareCard';

import './shareCard.css';

export interface BreakdownShareDialogProps {
  open: boolean;
  onClose(): void;
  periodLabel: string;
  slices: readonly ShareSlice[];
  totalUsd: number;
  totalSats: number;
  denom: Denomination;
  sliceNoun?: SliceNoun;
  // Where the card is drawn: a fresh canvas element unless told otherwise.
  canvas?: CanvasSource;
}

interface Preview {
  blob: Blob;
  url: string;
}

// The web view's clipboard; false when it is missing or refuses.
async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function BreakdownShareDialog(props: BreakdownShareDialogProps) {
  const { open, onClose, periodLabel, slices, totalUsd, totalSats, denom, sliceNoun = 'category', canvas = newCanvas } = props;
  const [hideAmounts, setHideAmounts] = useState(false);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [status, setStatus] = useState('');
  const shown = useRef<string | null>(null);

  const input: ShareCardInput = { periodLabel, slices, totalUsd, totalSats, denom, hideAmounts, sliceNoun };
  // The callers rebuild their slices on every redraw; only a change of content draws again.
  const inputKey = JSON.stringify(input);

  // Replaces the preview, releasing the image it held.
  const showPreview = (next: Preview | null) => {
    if (shown.current) URL.revokeObjectURL(shown.current);
    shown.current = next?.url ?? null;
    setPreview(next);
  };

  useEffect(() => () => showPreview(null), []);

  useEffect(() => {
    // A picture of other inputs must not be saved by mistake (amounts after choosing
    // percentages): the old one goes as soon as a new one is asked for.
    showPreview(null);
    if (!open) return;
    let current = true;
    renderShareCard(input, canvas).then(
      (blob) => {
        if (current && blob) showPreview({ blob, url: URL.createObjectURL(blob) });
      },
      (error: unknown) => {
        if (current) console.error('[share] drawing the breakdown card failed:', error);
      },
    );
    // A drawing that finishes after a newer one has started is dropped.
    return () => {
      current = false;
    };
  }, [open, inputKey, canvas]);

  if (!open) return null;

  const { width, height } = shareCardSize(drawnSlices(slices).length);
  const fileName = shareFileName(periodLabel);

  const saveAndCopy = async () => {
    if (!preview) return;
    const copied = await copyText(buildShareCaption(input));
    downloadBlob(fileName, preview.blob);
    setStatus(copied ? 'Image saved · caption copied' : 'Image saved');
  };

  const imageOnly = () => {
    if (!preview) return;
    downloadBlob(fileName, preview.blob);
    setStatus('Image saved');
  };

  const textOnly = async () => {
    setStatus((await copyText(buildShareCaption(input))) ? 'Caption copied' : 'Couldn’t copy');
  };

  return (
    <Modal onClose={onClose} width={520} label="Share your breakdown" class="share-card-dialog">
      <div class="share-card-head">
        <h2 class="share-card-title">Share your breakdown</h2>
        <button type="button" class="share-card-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      {/* This is a Linux application: the picture is drawn on the user's computer. */}
      <p class="share-card-subtitle">{`A picture of ${periodLabel}, drawn on your computer. Nothing is uploaded.`}</p>

      <div class="share-card-show">
        <span class="share-card-show-label" id="share-card-show">
          Show
        </span>
        <div class="share-card-switch" role="group" aria-labelledby="share-card-show">
          <button type="button" aria-pressed={!hideAmounts} onClick={() => setHideAmounts(false)}>
            Amounts
          </button>
          <button type="button" aria-pressed={hideAmounts} onClick={() => setHideAmounts(true)}>
            Percentages
          </button>
        </div>
      </div>

      <div class="share-card-preview" style={{ aspectRatio: `${width} / ${height}` }}>
        {preview ? (
          <img src={preview.url} alt={`Spending breakdown for ${periodLabel}`} />
        ) : (
          <span class="share-card-drawing">Drawing your card…</span>
        )}
      </div>

      <div class="share-card-actions">
        <button type="button" class="share-card-primary" disabled={!preview} onClick={saveAndCopy}>
          Save & copy text
        </button>
        <button type="button" disabled={!preview} onClick={imageOnly}>
          Image only
        </button>
        <button type="button" onClick={textOnly}>
          Text only
        </button>
      </div>
      <p class="share-card-status" role="status">
        {status}
      </p>
    </Modal>
  );
}
