// The "SPENDING BREAKDOWN" card: the period's spending by group or by icon as a ring chart and
// rows; pressing a segment or row filters the list, and "Share" opens the share picture.

import type { JSX } from 'preact';

import type { Denomination } from '../data/document';
import { Button } from '../kit/Button';
import { Card } from '../kit/Card';
import { TxnGlyph } from '../kit/glyphs';
import { Segmented } from '../kit/Segmented';
import { fmtBtc, fmtFiat, fmtSats } from '../market/format';
import { ringArcs, type BreakdownView, type Segment } from './periods';

export const RING_SIZE = 188;
export const RING_WIDTH = 16;

function bitcoinText(sats: number, denom: Denomination): string {
  return denom === 'btc' ? `${fmtBtc(sats / 100_000_000)} BTC` : `${fmtSats(sats)} sats`;
}

export interface BreakdownCardProps {
  label: string;
  view: BreakdownView;
  onView(view: BreakdownView): void;
  segments: readonly Segment[];
  // The code of the segment the list is filtered by, or null.
  selected: string | null;
  onSelect(code: string): void;
  totalUsd: number;
  totalSats: number;
  denom: Denomination;
  onShare(): void;
}

// The ring's name for assistive technology: each segment with its share of the spending (the
// rows beside it give the amounts).
export function ringLabel(segments: readonly Segment[]): string {
  const total = segments.reduce((sum, s) => sum + s.usd, 0);
  const shares = segments.map((s) => `${s.label} ${total > 0 ? Math.round((s.usd / total) * 100) : 0}%`);
  return `Spending breakdown: ${shares.join(', ')}`;
}

function Ring({ segments, selected, onSelect, center }: Pick<BreakdownCardProps, 'segments' | 'selected' | 'onSelect'> & { center: JSX.Element }) {
  const radius = (RING_SIZE - RING_WIDTH) / 2;
  const circumference = 2 * Math.PI * radius;
  const arcs = ringArcs(
    segments.map((s) => s.usd),
    circumference,
  );
  return (
    <div class="ring" style={{ width: `${RING_SIZE}px`, height: `${RING_SIZE}px` }}>
      <svg width={RING_SIZE} height={RING_SIZE} viewBox={`0 0 ${RING_SIZE} ${RING_SIZE}`} role="img" aria-label={ringLabel(segments)}>
        <g transform={`rotate(-90 ${RING_SIZE / 2} ${RING_SIZE / 2})`}>
          {segments.map((segment, i) => (
            <circle
              key={segment.code}
              class="ring-segment"
              data-code={segment.code}
              cx={RING_SIZE / 2}
              cy={RING_SIZE / 2}
              r={radius}
              fill="none"
              stroke={segment.color}
              stroke-width={RING_WIDTH}
              stroke-dasharray={`${arcs[i]!.length} ${circumference}`}
              stroke-dashoffset={-arcs[i]!.offset}
              opacity={selected !== null && selected !== segment.code ? 0.22 : 1}
              onClick={() => onSelect(segment.code)}
            />
          ))}
        </g>
      </svg>
      <div class="ring-center">{center}</div>
    </div>
  );
}

export function BreakdownCard(props: BreakdownCardProps): JSX.Element {
  const { label, view, onView, segments, selected, onSelect, totalUsd, totalSats, denom, onShare } = props;
  const centerTitle = view === 'categories' ? label : `${segments.length} icon${segments.length === 1 ? '' : 's'}`;
  return (
    <Card class="breakdown-card">
      <div class="breakdown-head">
        <span class="card-label">SPENDING BREAKDOWN</span>
        {segments.length > 0 && (
          <Button variant="link" aria-label="Share this breakdown" onClick={onShare}>
            Share
          </Button>
        )}
      </div>
      <div class="breakdown-period">{label}</div>
      <Segmented<BreakdownView>
        pill
        label="Breakdown by"
        value={view}
        onChange={onView}
        options={[
          { value: 'categories', label: 'Categories' },
          { value: 'icons', label: 'Icons' },
        ]}
      />
      {segments.length === 0 ? (
        <p class="breakdown-empty">{`No spending in ${label}.`}</p>
      ) : (
        <>
          <Ring
            segments={segments}
            selected={selected}
            onSelect={onSelect}
            center={
              <>
                <span class="ring-title">{centerTitle}</span>
                <span class="ring-total">{fmtFiat(totalUsd)}</span>
                <span class="ring-btc">{bitcoinText(totalSats, denom)}</span>
              </>
            }
          />
          <ul class="breakdown-rows">
            {segments.map((segment) => (
              <li key={segment.code}>
                <button
                  type="button"
                  class={`breakdown-row${selected === segment.code ? ' current' : ''}${selected !== null && selected !== segment.code ? ' faded' : ''}`}
                  aria-pressed={selected === segment.code}
                  onClick={() => onSelect(segment.code)}
                >
                  <span class="breakdown-dot" style={{ background: segment.color }} />
                  {view === 'icons' && <TxnGlyph iconKey={segment.icon} color={segment.color} size={14} />}
                  <span class="breakdown-label">{segment.label}</span>
                  <span class="breakdown-usd">{fmtFiat(segment.usd)}</span>
                  <span class="breakdown-btc">{bitcoinText(segment.sats, denom)}</span>
                </button>
              </li>
            ))}
          </ul>
          <p class="field-hint">{`Tap a ${view === 'categories' ? 'category' : 'row'} to filter the list`}</p>
        </>
      )}
    </Card>
  );
}
