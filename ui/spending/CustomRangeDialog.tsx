// The custom date range of the spending page: a start and an end day, both included.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { Button } from '../kit/Button';
import { DateField, Field } from '../kit/Field';
import { Modal, ModalHead } from '../kit/Modal';
import { todayIso } from './cadence';
import type { CustomRange } from './periods';

export interface CustomRangeDialogProps {
  range: CustomRange | null;
  onApply(range: CustomRange): void;
  onClose(): void;
}

export function CustomRangeDialog({ range, onApply, onClose }: CustomRangeDialogProps): JSX.Element {
  const [today] = useState(() => todayIso());
  const [start, setStart] = useState(range?.start ?? '');
  const [end, setEnd] = useState(range?.end ?? '');
  const backwards = start !== '' && end !== '' && start > end;
  const ready = start !== '' && end !== '' && !backwards;
  return (
    <Modal onClose={onClose} label="Custom date range" width={420} class="range-dialog">
      <ModalHead title="Custom date range" subtitle="Pick a start and end date to see every transaction in that window, priced in sats." onClose={onClose} />
      <div class="range-fields">
        <Field label="START" for="range-start">
          <DateField id="range-start" value={start} onValue={setStart} fallback="" max={end || today} />
        </Field>
        <Field label="END" for="range-end">
          <DateField id="range-end" value={end} onValue={setEnd} fallback="" min={start || undefined} max={today} />
        </Field>
      </div>
      {backwards && <div class="field-error">The end date can't be before the start date.</div>}
      <Button variant="primary" size="lg" block disabled={!ready} onClick={() => onApply({ start, end })}>
        Apply Range
      </Button>
    </Modal>
  );
}
