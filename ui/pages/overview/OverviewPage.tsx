// The Overview: where the user stands today in bitcoin terms. Net worth with its Bitcoin share,
// the price against the user's own stack, this month's spending, six months of accumulation, the
// primary goal, a short net-worth workbook and recent activity. It reads the page context and
// writes nothing.

import type { ComponentChildren, JSX } from 'preact';
import { useMemo, useState } from 'preact/hooks';

import { usePage } from '../../context/page';
import { SECTION_VIEWS } from '../../context/registries';
import { Button } from '../../kit/Button';
import { Card } from '../../kit/Card';
import { TxnGlyph } from '../../kit/glyphs';
import { fmtFiat, fmtSats } from '../../market/format';
import { useLivePrice, type LivePrice } from '../../market/hooks';
import { delayDays, goalProgress, monthlyPaceUsd, type GoalView } from '../../networth/goalView';
import { walletBtc } from '../../networth/netWorth';
import { groupLabel, iconColor } from '../../spending/categories';
import type { TransactionRow } from '../../spending/txData';
import {
  accumulation,
  accumulationMain,
  activityAmounts,
  averageBuy,
  netWorthFigures,
  netWorthTexts,
  shortWorkbook,
  spendParts,
  spendTexts,
  spendTotal,
  stackSentence,
  versusAverage,
  workbookAmounts,
} from './figures';
import { useBlink, useCountUp, useRevealAfter } from './motion';
import type { DashboardSummary } from './summary';
import './overview.css';

const ARROW = '→';

export function OverviewPage(): JSX.Element {
  const page = usePage();
  const live = useLivePrice();
  const summary = page.data;

  if (summary.loading) {
    return (
      <div class="overview" aria-busy="true">
        <div class="ov-grid">
          <div class="ov-span-7 placeholder ov-placeholder" />
          <div class="ov-span-5 placeholder ov-placeholder" />
          <div class="ov-span-4 placeholder ov-placeholder-small" />
          <div class="ov-span-4 placeholder ov-placeholder-small" />
          <div class="ov-span-4 placeholder ov-placeholder-small" />
        </div>
      </div>
    );
  }

  const goal = page.goalsData.primary;
  const lower = summary.hasWallet || summary.hasSpending;
  return (
    <div class="overview">
      <div class="ov-grid">
        <NetWorthCard summary={summary} price={live.usd} />
        <PriceCard summary={summary} live={live} />
        <SpendingCard summary={summary} />
        <AccumulationCard price={live.usd} />
        {goal && <GoalCard goal={goal} summary={summary} price={live.usd} />}
        {lower && <WorkbookPanel summary={summary} price={live.usd} />}
        {lower && <ActivityPanel summary={summary} />}
      </div>
    </div>
  );
}

function Link({ children, onClick }: { children: ComponentChildren; onClick(): void }) {
  return (
    <Button variant="link" class="ov-link" onClick={onClick}>
      {children} <span aria-hidden="true">{ARROW}</span>
    </Button>
  );
}

// ---- Net worth

function NetWorthCard({ summary, price }: { summary: DashboardSummary; price: number }) {
  const page = usePage();
  const figures = netWorthFigures(summary, price);
  const progress = useCountUp(figures.netWorthUsd);
  const shown = useBlink(`${page.unit}|${page.denom}`);
  const grown = useRevealAfter(60);
  // Every visit starts hidden while the setting is on.
  const [hidden, setHidden] = useState(summary.blurNetWorthOnStart);

  const texts = netWorthTexts(figures.netWorthUsd * progress, figures.netWorthBtc * progress, page.unit, page.denom);
  const share = figures.bitcoinShare;
  const toggle = () => setHidden((h) => !h);

  return (
    <Card class="ov-card ov-span-7 ov-networth" label="YOUR NET WORTH">
      <div
        class={`ov-nw-figures${hidden ? ' hidden' : ''}`}
        role="button"
        tabIndex={0}
        onClick={toggle}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            toggle();
          }
        }}
      >
        <span class="sr-only">{hidden ? 'Reveal net worth' : 'Hide net worth'}</span>
        <div class="ov-nw-blur" style={{ visibility: shown ? 'visible' : 'hidden' }} aria-hidden={hidden}>
          <div class="ov-hero num">
            <span class="ov-nw-main">{texts.main}</span>
            {texts.unit && <span class="ov-hero-unit"> {texts.unit}</span>}
          </div>
          <div class="ov-second num ov-nw-second">{texts.second}</div>
        </div>
        {hidden && (
          <div class="ov-reveal">
            <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" aria-hidden="true">
              <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
              <circle cx="12" cy="12" r="3" />
            </svg>
            Tap to reveal
          </div>
        )}
      </div>
      <div class={`ov-allocation${hidden ? ' hidden' : ''}`}>
        <div class="ov-bar" aria-hidden="true">
          <span class="ov-bar-btc" style={{ width: `${grown ? Math.min(100, Math.max(0, share)) : 0}%` }} />
        </div>
        <ul class="ov-legend">
          <li>
            <span class="ov-dot ov-dot-btc" aria-hidden="true" />
            Bitcoin <b class="num ov-share-btc">{share}%</b>
          </li>
          <li>
            <span class="ov-dot" aria-hidden="true" />
            Everything else <b class="num ov-share-rest">{100 - share}%</b>
          </li>
        </ul>
      </div>
    </Card>
  );
}

// ---- The price against the user's stack

function PriceCard({ summary, live }: { summary: DashboardSummary; live: LivePrice }) {
  const page = usePage();
  const average = averageBuy(page.txData.all, live.usd);
  const versus = versusAverage(live.usd, average);
  const holdings = walletBtc({ mode: summary.walletSource, balanceBtc: summary.holdingsBtc });
  const down = live.change < 0;
  return (
    <Card
      class="ov-card ov-span-5 ov-price"
      label={
        <>
          BITCOIN PRICE <span class="ov-live"><span class="pulse ov-live-dot" aria-hidden="true" />LIVE</span>
        </>
      }
    >
      {live.ready ? (
        <>
          <div class="ov-hero num ov-price-value">{fmtFiat(live.usd)}</div>
          <div class={`ov-change${down ? ' down' : ''}`}>
            <span class="num">
              {down ? '▼' : '▲'} {Math.abs(live.change).toFixed(1)}% today
            </span>{' '}
            <span class="ov-source">per CoinGecko</span>
          </div>
        </>
      ) : (
        <>
          <span class="placeholder ov-price-placeholder" />
          <span class="placeholder ov-change-placeholder" />
        </>
      )}
      <p class="ov-stack">{stackSentence(holdings, live.usd, page.unit)}</p>
      <button type="button" class="ov-average" title="See your cost basis on the chart" onClick={() => page.go('bitcoin')}>
        <span class="ov-average-label">Your average buy</span>
        <span class="ov-average-value num">
          {average === null ? 'N/A' : fmtFiat(average)}
          {versus && <span class={`ov-versus${versus.up ? ' up' : ' down'}`}> {versus.text}</span>}
        </span>
      </button>
    </Card>
  );
}

// ---- This month's spending

function SpendingCard({ summary }: { summary: DashboardSummary }) {
  const page = usePage();
  if (!summary.hasSpending) {
    return (
      <Card class="ov-card ov-span-4 ov-spending ov-spending-empty" label="THIS MONTH'S SPENDING">
        <p class="ov-prompt">
          Start adding your spending to see
          <br />
          your month in Bitcoin terms.
        </p>
        <Button variant="primary" pill onClick={() => page.go('spending')}>
          Add spending
        </Button>
      </Card>
    );
  }
  const texts = spendTexts(spendTotal(summary.spend), summary.spendSats, page.unit, page.denom);
  const parts = spendParts(summary.spend, summary.wastefulName);
  return (
    <Card class="ov-card ov-span-4 ov-spending" label={`${summary.spendMonthLabel.toUpperCase()} SPENDING`}>
      <div class="ov-figure num">
        <span class="ov-spend-main">{texts.main}</span>
        <span class="ov-figure-word">{texts.unit ? ` ${texts.unit} spent` : ' spent'}</span>
      </div>
      <div class="ov-second num ov-spend-second">{texts.second}</div>
      <div class="ov-bar ov-spend-bar" aria-hidden="true">
        {parts.map((part) => (
          <span key={part.key} style={{ width: `${part.width}%`, background: part.color }} />
        ))}
      </div>
      <ul class="ov-legend ov-spend-legend">
        {parts.map((part) => (
          <li key={part.key}>
            <span class="ov-dot" style={{ background: part.color }} aria-hidden="true" />
            {part.label}
          </li>
        ))}
      </ul>
      <Link onClick={() => page.go('spending')}>View transactions</Link>
    </Card>
  );
}

// ---- Six months of accumulation

function AccumulationCard({ price }: { price: number }) {
  const page = usePage();
  const grown = useRevealAfter(120);
  const acc = useMemo(() => accumulation(page.txData.months, new Date(), price), [page.txData.months, price]);
  const main = accumulationMain(acc.thisMonth, page.unit);
  return (
    <Card
      class="ov-card ov-span-4 ov-accumulation"
      label={
        <span class="ov-label-row">
          ACCUMULATION <span class="ov-label-soft">LAST 6 MONTHS</span>
        </span>
      }
    >
      <div class="ov-figure num">
        <span class="ov-acc-main">{main.main}</span>
        {main.unit && <span class="ov-figure-word"> {main.unit}</span>}
      </div>
      <div class="ov-second num ov-acc-line">+{fmtSats(acc.thisMonth.sats)} sats this month</div>
      <div class="ov-months" aria-hidden="true">
        {acc.months.map((m) => (
          <div key={m.key} class={`ov-month${m.current ? ' current' : ''}`}>
            <div class="ov-month-track">
              <span class="ov-month-bar" style={{ height: `${grown ? m.height : 0}%` }} />
            </div>
            <span class="ov-month-letter">{m.letter}</span>
          </div>
        ))}
      </div>
      <div class={`ov-note${acc.faster ? ' up' : ''}`}>
        {acc.faster && <span aria-hidden="true">▲ </span>}
        {acc.note}
      </div>
    </Card>
  );
}

// ---- The primary goal

function GoalCard({ goal, summary, price }: { goal: GoalView; summary: DashboardSummary; price: number }) {
  const page = usePage();
  const progress = goalProgress(goal);
  const delay = delayDays(summary.spend.wasteful, monthlyPaceUsd(goal, price));
  const open = () => page.go('goals');
  return (
    <Card class="ov-card ov-span-4 ov-goal" label="PRIMARY GOAL" onClick={open}>
      <div class="ov-goal-head">
        <span class="ov-goal-name">{goal.name}</span>
        <span class="ov-goal-percent num">{progress.percent}%</span>
      </div>
      <div class="ov-bar ov-goal-bar" aria-hidden="true">
        <span class="ov-bar-btc" style={{ width: `${progress.bar}%` }} />
      </div>
      <div class="ov-goal-pace">
        {progress.paceLabel}
        {delay > 0 && (
          <>
            {' · '}
            <b>{delay}d slower</b> from {summary.wastefulName || 'Wasteful'}
          </>
        )}
      </div>
      <button type="button" class="ov-link-text" onClick={open}>
        View goals <span aria-hidden="true">{ARROW}</span>
      </button>
    </Card>
  );
}

// ---- The short workbook

function WorkbookPanel({ summary, price }: { summary: DashboardSummary; price: number }) {
  const page = usePage();
  const bitcoinUsd = netWorthFigures(summary, price).bitcoinUsd;
  const { rows, totalUsd } = shortWorkbook(page.accountsData.accounts, summary.hasWallet, bitcoinUsd);
  const amounts = (usd: number) => {
    const [first, second] = workbookAmounts(usd, page.unit, page.denom);
    return (
      <span class="ov-row-amounts num">
        <span class="ov-row-first">{first}</span>
        <span class="ov-row-second">{second}</span>
      </span>
    );
  };
  return (
    <Card class="ov-card ov-span-7 ov-panel ov-workbook">
      <div class="ov-panel-head">
        <h2 class="ov-panel-title">Net Worth Workbook</h2>
        <Link onClick={() => page.go('finances')}>Open Finances</Link>
      </div>
      {rows.length === 0 ? (
        <button type="button" class="ov-row ov-row-add" onClick={() => page.go('finances')}>
          + Add your accounts
        </button>
      ) : (
        <ul class="ov-rows">
          {rows.map((row) => (
            <li key={row.key} class={`ov-row${row.usd < 0 ? ' owed' : ''}`}>
              <span class="ov-row-name">
                {row.key === 'bitcoin' && <span class="pulse ov-live-dot ov-dot-btc" aria-hidden="true" />}
                {row.name}
              </span>
              {amounts(row.usd)}
            </li>
          ))}
        </ul>
      )}
      <div class="ov-row ov-total">
        <span class="ov-row-name">Net Worth</span>
        {amounts(totalUsd)}
      </div>
    </Card>
  );
}

// ---- Recent activity

function ActivityPanel({ summary }: { summary: DashboardSummary }) {
  const page = usePage();
  const rows = page.txData.all.slice(0, 6);
  return (
    <Card class="ov-card ov-span-5 ov-panel ov-activity">
      <div class="ov-panel-head">
        <h2 class="ov-panel-title">Recent Activity</h2>
        <Link onClick={() => page.go('spending')}>View all</Link>
      </div>
      {rows.length === 0 ? (
        <p class="ov-quiet">Nothing logged yet.</p>
      ) : (
        <ul class="ov-rows">
          {rows.map((row) => (
            <ActivityRow key={row.id} row={row} wastefulName={summary.wastefulName} onOpen={() => page.openTxn(row)} />
          ))}
        </ul>
      )}
    </Card>
  );
}

function ActivityRow({ row, wastefulName, onOpen }: { row: TransactionRow; wastefulName: string; onOpen(): void }) {
  const page = usePage();
  const [first, second] = activityAmounts(row, page.unit, page.denom);
  const color = iconColor(row.i);
  return (
    <li>
      <button type="button" class={`ov-row ov-activity-row${first.startsWith('+') ? ' income' : ''}`} onClick={onOpen}>
        <span class="icon-tile" style={{ color }}>
          <TxnGlyph iconKey={row.i} color={color} />
        </span>
        <span class="ov-activity-text">
          <span class="ov-row-name">{row.m}</span>
          <span class="ov-activity-sub">
            {[row.c ? groupLabel(row.c, wastefulName) : '', row.d].filter(Boolean).join(' · ')}
          </span>
        </span>
        <span class="ov-row-amounts num">
          <span class="ov-row-first">{first}</span>
          <span class="ov-row-second">{second}</span>
        </span>
      </button>
    </li>
  );
}

SECTION_VIEWS.overview = OverviewPage;
