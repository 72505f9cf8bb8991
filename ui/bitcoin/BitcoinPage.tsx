// The Bitcoin section: the live price with its history, the user's buys drawn on that history,
// and the cost basis of those buys. Everything is computed from the logged transactions in the
// bitcoin category and the market data; the page stores nothing.

import './bitcoin.css';

import type { ComponentChildren, RenderableProps } from 'preact';
import { useState } from 'preact/hooks';

import { memoLast } from '../data/memo';
import { usePage } from '../context/page';
import { SECTION_VIEWS } from '../context/registries';
import { Button } from '../kit/Button';
import { BitcoinSign } from '../kit/icons';
import { Segmented } from '../kit/Segmented';
import { buildBuyPoints, computeCostBasis } from '../market/costBasis';
import { fmtBtc, fmtFiat, fmtPercentSize, fmtSats, NO_FIGURE, plainDecimal } from '../market/format';
import type { RangeKey } from '../market/history';
import { useLivePrice, usePriceHistory } from '../market/hooks';
import { BuyList } from './BuyList';
import { fmtBuyDate } from './chartGeometry';
import { PriceChart } from './PriceChart';
import { StackPicture } from './StackPicture';

export const RANGE_CHOICES: { key: RangeKey; label: string; caption: string }[] = [
  { key: '24H', label: '24H', caption: 'past 24 hours' },
  { key: '7D', label: '7D', caption: 'past 7 days' },
  { key: '30D', label: '30D', caption: 'past 30 days' },
  { key: '1Y', label: '1Y', caption: 'past year' },
  { key: 'ALL', label: 'All', caption: 'since July 2010' },
];

// "▲ 1.2% today", "▼ 3% today": the change rounded to one decimal, without a trailing zero.
export function changeTodayText(change: number): string {
  return `${change < 0 ? '▼' : '▲'} ${Number.isFinite(change) ? plainDecimal(Math.round(Math.abs(change) * 10) / 10, 1) : NO_FIGURE}% today`;
}

// The note about buys that have no recorded price, for m of them (m > 0).
export function unpricedNote(m: number): string {
  const one = m === 1;
  return (
    `${m} ${one ? 'buy has' : 'buys have'} no recorded price for their date, so ${one ? "it isn't" : "they aren't"}` +
    ` on the chart or in the list below. The totals above still include ${one ? 'it' : 'them'}.`
  );
}

function StatCard(props: { label: string; value: ComponentChildren; line: string; tone?: 'pos' | 'neg' }) {
  return (
    <div class={`stat-card${props.tone ? ` ${props.tone}` : ''}`}>
      <div class="stat-label">{props.label}</div>
      <div class="stat-value num">{props.value}</div>
      <div class="stat-line">{props.line}</div>
    </div>
  );
}

// Kept across visits: coming back to the page with the same rows and price reuses them.
const costBasisOf = memoLast(computeCostBasis);
const buyPointsOf = memoLast(buildBuyPoints);

// `now` is the clock the chart ends at; tests give their own.
export function BitcoinPage({ now = Date.now }: RenderableProps<{ now?: () => number }>) {
  const page = usePage();
  const live = useLivePrice();
  const { points: history } = usePriceHistory();
  const [range, setRange] = useState<RangeKey>('ALL');
  const [visible, setVisible] = useState(0);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [sharing, setSharing] = useState(false);

  const rows = page.txData.all;
  const basis = costBasisOf(rows, live.usd);
  const buys = buyPointsOf(rows, live.usd);
  const hasBuys = basis.buyCount > 0;
  const unpriced = basis.buyCount - buys.length;
  const choice = RANGE_CHOICES.find((r) => r.key === range)!;
  const n = buys.length;
  const buyWord = n === 1 ? 'buy' : 'buys';
  const pct = basis.unrealizedPct;
  const up = basis.unrealizedUsd >= 0;

  return (
    <div class="bitcoin-page">
      <section class="price-card">
        <div class="price-card-main">
          <div class="price-card-label">
            BITCOIN PRICE
            <span class="live-badge">
              <span class="pulse" aria-hidden="true" />
              LIVE
            </span>
          </div>
          <div class="price-card-figure num">
            {live.ready ? fmtFiat(live.usd) : <span class="placeholder price-card-placeholder" aria-label="Loading price" />}
          </div>
          <div class="price-card-sub">
            <span class={`price-card-change ${live.change < 0 ? 'down' : 'up'}`}>{changeTodayText(live.change)}</span>
            <span class="price-card-caption">{choice.caption}</span>
          </div>
        </div>
        <div class="price-card-side">
          <Segmented<RangeKey>
            pill
            label="Chart range"
            value={range}
            onChange={setRange}
            options={RANGE_CHOICES.map((r) => ({ value: r.key, label: r.label }))}
          />
          {hasBuys && (
            <Button variant="accent" size="sm" pill onClick={() => setSharing(true)}>
              Share
            </Button>
          )}
        </div>
      </section>

      <section class="chart-card">
        <PriceChart
          history={history}
          buys={buys}
          range={range}
          livePrice={live.usd}
          average={basis.avgPriceUsd}
          selectedId={selectedId}
          onSelect={setSelectedId}
          onVisibleCount={setVisible}
          now={now}
        />
      </section>

      {hasBuys && history ? (
        visible === n ? (
          <p class="chart-caption">
            Showing all {n} {buyWord} · dot size = amount invested
          </p>
        ) : (
          <p class="chart-caption">
            Showing {visible} of {n} {buyWord} — switch to <b>All</b> to see every buy
          </p>
        )
      ) : (
        <p class="chart-caption" aria-hidden="true">
          &nbsp;
        </p>
      )}

      {hasBuys ? (
        <>
          <div class="stat-cards">
            <StatCard
              label="AVG BUY PRICE"
              value={basis.avgPriceUsd !== null ? fmtFiat(basis.avgPriceUsd) : '—'}
              line="your cost basis"
            />
            <StatCard
              label="TOTAL INVESTED"
              value={fmtFiat(basis.totalUsd)}
              line={`${basis.buyCount} ${basis.buyCount === 1 ? 'buy' : 'buys'}${
                basis.firstBuyIso ? ` since ${fmtBuyDate(basis.firstBuyIso)}` : ''
              }`}
            />
            <StatCard label="CURRENT VALUE" value={fmtFiat(basis.currentValueUsd)} line="at today's price" />
            <StatCard
              label="UNREALIZED P/L"
              tone={up ? 'pos' : 'neg'}
              value={
                <>
                  {fmtFiat(basis.unrealizedUsd)}
                  {pct !== null && (
                    <span class="stat-badge">{`${pct >= 0 ? '▲' : '▼'}${fmtPercentSize(pct)}%`}</span>
                  )}
                </>
              }
              line={up ? "you're up" : "you're down"}
            />
            <StatCard label="SATS STACKED" value={fmtSats(basis.totalSats)} line={`≈ ${fmtBtc(basis.totalBtc)} BTC`} />
          </div>
          {unpriced > 0 && <p class="unpriced-note">{unpricedNote(unpriced)}</p>}
          <BuyList buys={buys} selectedId={selectedId} onSelect={setSelectedId} livePrice={live.usd} denom={page.denom} />
        </>
      ) : (
        <section class="bitcoin-empty">
          <div class="bitcoin-empty-medallion" aria-hidden="true">
            <BitcoinSign />
          </div>
          <h2>No Bitcoin buys yet</h2>
          <p>
            Log a transaction in the <b>Bitcoin</b> category and it lands here as an orange dot — your personal cost
            basis, on the chart.
          </p>
          <button type="button" class="btn btn-primary pill" onClick={() => page.openModal('addtxn')}>
            Log your first Bitcoin buy
          </button>
        </section>
      )}

      <StackPicture
        open={sharing}
        onClose={() => setSharing(false)}
        history={history}
        buys={buys}
        basis={basis}
        range={range}
        livePrice={live.usd}
        now={now}
      />
    </div>
  );
}

SECTION_VIEWS.bitcoin = BitcoinPage;
