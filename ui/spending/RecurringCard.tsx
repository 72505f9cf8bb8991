// The "RECURRING" card of the spending page: the monthly total of the active charges and one
// row per charge, each opening the editor.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { Button } from '../kit/Button';
import { Card } from '../kit/Card';
import { TxnGlyph } from '../kit/glyphs';
import { THEME_COLORS } from '../kit/themeColors';
import { fmtDenom, fmtFiat, fmtSignedFiat } from '../market/format';
import { unitLabel } from '../market/units';
import { cadenceLabel } from './cadence';
import { iconColor } from './categories';
import './recurring.css';

export const FOLDED_ROWS = 5;

export function RecurringCard(): JSX.Element {
  const page = usePage();
  const { recurData, denom } = page;
  const [open, setOpen] = useState(false);
  const bankSync = page.snapshot.settings.txnMode === 'auto';
  const items = recurData.items;

  if (recurData.loading) {
    return (
      <Card label="RECURRING" class="recurring-card" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <span key={i} class="placeholder recurring-placeholder" />
        ))}
      </Card>
    );
  }

  const head = (
    <div class="recurring-head">
      <span class="card-label">RECURRING</span>
      {!bankSync && items.length > 0 && (
        <Button variant="link" class="recurring-add" onClick={() => page.openRecurring(null)}>
          + Add
        </Button>
      )}
    </div>
  );

  if (items.length === 0) {
    return (
      <Card class="recurring-card">
        {head}
        {bankSync ? (
          <p class="recurring-empty">Your bank posts recurring charges while auto-sync is on.</p>
        ) : (
          <>
            <p class="recurring-empty">Rent, Netflix, your weekly DCA — set one up and Pellory logs it for you every time it comes due.</p>
            <Button variant="primary" pill onClick={() => page.openRecurring(null)}>
              Add a recurring charge
            </Button>
          </>
        )}
      </Card>
    );
  }

  const shown = open ? items : items.slice(0, FOLDED_ROWS);
  const more = items.length - FOLDED_ROWS;
  return (
    <Card class="recurring-card">
      {head}
      <div class="recurring-total">
        <span class="recurring-total-fiat">{fmtFiat(recurData.monthlyTotalUsd, 2)}</span>
        <span class="recurring-total-words"> a month</span>
        <span class="recurring-total-btc">
          {fmtDenom(recurData.monthlyTotalUsd, denom)} {unitLabel(denom)}
        </span>
      </div>
      {bankSync && <p class="field-hint">Auto-sync is on — your bank posts these, so nothing is added from here.</p>}
      <ul class="recurring-rows">
        {shown.map((row) => {
          const paused = row.pausedAt !== null;
          const color = paused ? THEME_COLORS.ink3 : iconColor(row.icon);
          return (
            <li key={row.id}>
              <button type="button" class={`recurring-row${paused ? ' paused' : ''}`} onClick={() => page.openRecurring(row)}>
                <span class="icon-tile" style={{ color }}>
                  <TxnGlyph iconKey={row.icon} color={color} size={18} />
                </span>
                <span class="recurring-row-who">
                  <span class="recurring-row-name">{row.merchant}</span>
                  <span class="recurring-row-when">{paused ? 'Paused' : cadenceLabel(row.cadence, row.anchorDate)}</span>
                </span>
                <span class="recurring-row-amount">
                  <span class={`recurring-row-fiat${row.c === 'i' ? ' pos' : ''}`}>
                    {row.c === 'i' ? fmtSignedFiat(row.amountUsd, true) : fmtFiat(row.amountUsd, 2)}
                  </span>
                  <span class="recurring-row-btc">{paused ? '—' : `${fmtDenom(row.amountUsd, denom)} ${unitLabel(denom)}`}</span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      {more > 0 && (
        <Button variant="link" class="recurring-more" onClick={() => setOpen(!open)}>
          {open ? 'Show less' : `+ ${more} more`}
        </Button>
      )}
    </Card>
  );
}
