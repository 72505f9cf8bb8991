// The spending page: a period's transactions with their totals in fiat and bitcoin, the
// breakdown by group or icon, search and filters, bulk edit with undo, and the recurring and
// data-source cards.

import type { JSX } from 'preact';
import { useEffect, useMemo, useState } from 'preact/hooks';

import { usePage } from '../context/page';
import { SECTION_VIEWS } from '../context/registries';
import { BreakdownShareDialog } from '../bitcoin/BreakdownShareDialog';
import { Button } from '../kit/Button';
import { Card } from '../kit/Card';
import { useRowsInView } from '../kit/paint';
import { Toast } from '../kit/Toast';
import { fmtBtc, fmtFiat, fmtSats } from '../market/format';
import { BreakdownCard } from './BreakdownCard';
import { bulkNotice, undoBulk, type BulkUndo } from './bulkEdit';
import { BulkEditDialog } from './BulkEditDialog';
import { GROUPS, groupLabel, iconColor, iconLabel, type GroupCode } from './categories';
import { CustomRangeDialog } from './CustomRangeDialog';
import { DataSourcesCard } from './DataSourcesCard';
import {
  breakdown,
  buildCustomPeriod,
  buildPeriod,
  filterRows,
  PERIOD_CHIPS,
  referenceDate,
  satsOf,
  showsPeriodName,
  type BreakdownView,
  type CustomRange,
  type PeriodKey,
} from './periods';
import { RecurringCard } from './RecurringCard';
import { SpendingTable } from './SpendingTable';
import { ImportNotice } from './statement/ImportNotice';
import './spending.css';

export const PAGE_ROWS = 100;
// Rows drawn with the page itself; the others of the visible limit follow as the list scrolls
// towards them, so many at a time.
export const FIRST_ROWS = 30;
const MORE_ROWS = 30;
export const BULK_NOTICE_MS = 7000;

function bitcoinText(sats: number, denom: 'sats' | 'btc'): string {
  return denom === 'btc' ? `${fmtBtc(sats / 100_000_000)} BTC` : `${fmtSats(sats)} sats`;
}

export function SpendingPage({ now = () => new Date() }: { now?: () => Date }): JSX.Element {
  const page = usePage();
  const { txData, unit, denom } = page;
  const settings = page.snapshot.settings;
  const bankSync = settings.txnMode === 'auto';
  const wastefulName = settings.wastefulName || 'Wasteful';

  const [key, setKey] = useState<PeriodKey | 'custom'>('month');
  const [custom, setCustom] = useState<CustomRange | null>(null);
  const [pressed, setPressed] = useState(false);
  const [search, setSearch] = useState('');
  const [group, setGroup] = useState<GroupCode | null>(null);
  const [icon, setIcon] = useState<string | null>(null);
  const [limit, setLimit] = useState(PAGE_ROWS);
  const [view, setView] = useState<BreakdownView>('categories');
  const [choosingRange, setChoosingRange] = useState(false);
  const [bulkOpen, setBulkOpen] = useState(false);
  const [sharing, setSharing] = useState(false);
  const [toast, setToast] = useState<{ undo: BulkUndo; restoring: boolean } | null>(null);

  const today = now();
  // The latest day is in the newest month: its rows are enough to find it.
  const reference = useMemo(() => referenceDate(txData.months[0]?.txns ?? [], today, pressed), [txData.months, pressed, today.toDateString()]);
  const period = useMemo(
    () => (key === 'custom' && custom ? buildCustomPeriod(custom, txData, today) : buildPeriod(key === 'custom' ? 'month' : key, reference, txData, today)),
    [key, custom, reference, txData.byMonth],
  );
  const filtered = useMemo(() => filterRows(period.txns, { group, icon, search }), [period, group, icon, search]);
  const inView = useRowsInView(Math.min(limit, filtered.length), FIRST_ROWS, MORE_ROWS);
  const segments = useMemo(() => breakdown(period.txns, view, wastefulName), [period, view, wastefulName]);
  const sums = useMemo(
    () => ({
      spent: satsOf(period.txns, (r) => r.c !== 'i'),
      income: satsOf(period.txns, (r) => r.c === 'i'),
      stacked: satsOf(period.txns, (r) => r.c === 'b'),
    }),
    [period],
  );

  // A new period starts with a clean list.
  const clearList = () => {
    setLimit(PAGE_ROWS);
    setSearch('');
    setGroup(null);
    setIcon(null);
  };
  const choose = (next: PeriodKey) => {
    setPressed(true);
    setKey(next);
    clearList();
  };

  useEffect(() => {
    if (!toast || toast.restoring) return;
    const timer = setTimeout(() => setToast(null), BULK_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const undo = () => {
    if (!toast || toast.restoring) return;
    setToast({ ...toast, restoring: true });
    const result = undoBulk(page.provider, toast.undo);
    if (result.error) console.error('[bulk edit] undo failed:', result.error);
    setToast(null);
  };

  const select = (code: string) => {
    if (view === 'categories') setGroup(group === code ? null : (code as GroupCode));
    else setIcon(icon === code ? null : code);
  };

  const bitcoinFirst = unit === 'btc';
  const namePeriod = showsPeriodName(reference, today);
  const hasRows = txData.all.length > 0;

  const toolbar = (
    <div class="spending-toolbar">
      <div class="chips" role="radiogroup" aria-label="Period">
        {PERIOD_CHIPS.map((chip) => {
          const current = key === chip.key;
          return (
            <button key={chip.key} type="button" role="radio" aria-checked={current} class={`chip${current ? ' current' : ''}`} onClick={() => choose(chip.key)}>
              {current && namePeriod ? period.label : chip.chip}
            </button>
          );
        })}
        <button type="button" role="radio" aria-checked={key === 'custom'} class={`chip${key === 'custom' ? ' current' : ''}`} onClick={() => setChoosingRange(true)}>
          {key === 'custom' && custom ? period.label : 'Custom'}
        </button>
      </div>
      <div class="spending-actions">
        {bankSync ? (
          <Button pill onClick={() => page.openModal('plaid')}>
            Sync
          </Button>
        ) : (
          <Button variant="primary" pill onClick={() => page.openModal('addtxn')}>
            + Add transaction
          </Button>
        )}
        <Button pill class="import-statement" onClick={() => page.openModal('csv')}>
          Import statement
        </Button>
        <Button pill onClick={() => page.openModal('export-txns')}>
          Export
        </Button>
      </div>
    </div>
  );

  const dialogs = (
    <>
      {choosingRange && (
        <CustomRangeDialog
          range={custom}
          onClose={() => setChoosingRange(false)}
          onApply={(range) => {
            setCustom(range);
            setKey('custom');
            setPressed(true);
            setChoosingRange(false);
            clearList();
          }}
        />
      )}
      {bulkOpen && (
        <BulkEditDialog
          provider={page.provider}
          seed={search}
          allRows={txData.all}
          periodRows={period.txns}
          periodLabel={period.label}
          wastefulName={wastefulName}
          onClose={() => setBulkOpen(false)}
          onApplied={(result) => {
            setBulkOpen(false);
            setToast({ undo: result, restoring: false });
          }}
        />
      )}
      <BreakdownShareDialog
        open={sharing}
        onClose={() => setSharing(false)}
        periodLabel={period.shareLabel}
        slices={segments.map((s) => ({ code: s.code, label: s.label, usd: s.usd, sats: s.sats, color: s.color }))}
        totalUsd={period.total}
        totalSats={sums.spent}
        denom={denom}
        sliceNoun={view === 'categories' ? 'category' : 'icon'}
      />
      <ImportNotice provider={page.provider} />
      {toast && (
        <Toast
          class="bulk-notice"
          text={toast.restoring ? 'Restoring…' : bulkNotice(toast.undo.count)}
          action={toast.restoring ? undefined : { label: 'Undo', onClick: undo }}
          onDismiss={() => setToast(null)}
        />
      )}
    </>
  );

  if (txData.loading) {
    return (
      <div class="spending-page" aria-busy="true">
        <div class="summary-strip">
          {[0, 1, 2, 3].map((i) => (
            <span key={i} class="placeholder summary-placeholder" />
          ))}
        </div>
        <Card flush class="spending-list">
          {[0, 1, 2, 3, 4].map((i) => (
            <span key={i} class="placeholder row-placeholder" />
          ))}
        </Card>
      </div>
    );
  }

  if (!hasRows) {
    return (
      <div class="spending-page">
        {toolbar}
        <Card class="spending-empty">
          <h2>{`No transactions for ${period.label}${period.inProgress ? ' yet' : ''}`}</h2>
          <p>
            {period.inProgress
              ? 'This month is still in progress. Add your transactions or upload a statement to see them converted to sats — automatic bank sync is coming soon.'
              : 'Add your transactions or upload a statement to see them converted to sats. Automatic bank sync is coming soon.'}
          </p>
          <div class="spending-empty-actions">
            <Button pill onClick={() => page.openModal('csv')}>
              Upload statement
            </Button>
            <Button pill disabled>
              Connect bank
            </Button>
          </div>
        </Card>
        <RecurringCard />
        {dialogs}
      </div>
    );
  }

  const filterName = group !== null ? groupLabel(group, wastefulName) : icon !== null ? iconLabel(icon) : null;
  const filterColor = group !== null ? (group === 'f' ? 'var(--neg)' : group === 'i' ? 'var(--pos)' : GROUPS[group].dot) : icon !== null ? iconColor(icon) : '';
  const listed = Math.min(limit, filtered.length);
  const shown = filtered.slice(0, Math.min(listed, inView.count));
  const left = filtered.length - listed;
  const searchPlaceholder = key === 'custom' ? `Search ${period.label} transactions…` : `Search ${period.label}'s transactions…`;

  return (
    <div class="spending-page">
      {toolbar}

      <div class="summary-strip">
        <Cell
          label="Total spent"
          primary={bitcoinFirst ? bitcoinText(sums.spent, denom) : fmtFiat(period.total, 2)}
          secondary={bitcoinFirst ? fmtFiat(period.total, 2) : `≈ ${bitcoinText(sums.spent, denom)}`}
        />
        <Cell
          label="Income"
          tone="pos"
          primary={bitcoinFirst ? `+${bitcoinText(sums.income, denom)}` : `+${fmtFiat(period.income, 2)}`}
          secondary={bitcoinFirst ? `+${fmtFiat(period.income, 2)}` : `≈ +${bitcoinText(sums.income, denom)}`}
        />
        <Cell
          label="Stacked"
          primary={bitcoinFirst ? bitcoinText(sums.stacked, denom) : fmtFiat(period.segs.bitcoin)}
          secondary={bitcoinFirst ? `${fmtFiat(period.segs.bitcoin)} in Bitcoin` : `≈ ${bitcoinText(sums.stacked, denom)}`}
        />
        <Cell label="Transactions" primary={String(period.count)} secondary={period.inProgress ? 'in progress' : 'this month'} />
      </div>

      <div class="spending-search">
        <div class="search-box">
          <input
            class="input"
            type="search"
            aria-label="Search transactions"
            placeholder={searchPlaceholder}
            value={search}
            onInput={(event) => {
              setSearch(event.currentTarget.value);
              setLimit(PAGE_ROWS);
            }}
          />
          {search !== '' && (
            <button type="button" class="search-clear" aria-label="Clear search" onClick={() => setSearch('')}>
              ×
            </button>
          )}
        </div>
        {search.trim() !== '' && (
          <Button pill onClick={() => setBulkOpen(true)}>
            Bulk Edit
          </Button>
        )}
      </div>

      {filterName !== null && (
        <div class="filter-line">
          <span class="filter-chip">
            <span class="breakdown-dot" style={{ background: filterColor }} />
            {filterName}
            <button
              type="button"
              aria-label="Clear filter"
              onClick={() => {
                setGroup(null);
                setIcon(null);
              }}
            >
              ×
            </button>
          </span>
          <span class="filter-count">{`${filtered.length} transaction${filtered.length === 1 ? '' : 's'}`}</span>
        </div>
      )}

      <div class="spending-columns">
        <Card flush class="spending-list">
          {filtered.length === 0 ? (
            <p class="spending-nomatch">
              {'No transactions match' +
                (search.trim() ? ` “${search.trim()}”` : '') +
                (group !== null ? ` in ${groupLabel(group, wastefulName)}` : '') +
                (icon !== null ? ` in ${iconLabel(icon)}` : '') +
                '.'}
            </p>
          ) : (
            <SpendingTable rows={shown} unit={unit} denom={denom} onOpen={page.openTxn} rest={listed - shown.length} endRef={inView.endRef} />
          )}
          {left > 0 && (
            <Button variant="link" class="show-more" onClick={() => setLimit(limit + PAGE_ROWS)}>
              {`Show more · ${left} left`}
            </Button>
          )}
        </Card>
        <div class="spending-side">
          <BreakdownCard
            label={period.label}
            view={view}
            onView={(next) => {
              setView(next);
              setGroup(null);
              setIcon(null);
            }}
            segments={segments}
            selected={view === 'categories' ? group : icon}
            onSelect={select}
            totalUsd={period.total}
            totalSats={sums.spent}
            denom={denom}
            onShare={() => setSharing(true)}
          />
          <RecurringCard />
          <DataSourcesCard />
        </div>
      </div>
      {dialogs}
    </div>
  );
}

function Cell({ label, primary, secondary, tone }: { label: string; primary: string; secondary: string; tone?: 'pos' }) {
  return (
    <Card class={`summary-cell${tone ? ` ${tone}` : ''}`}>
      <span class="card-label summary-label">{label}</span>
      <span class="summary-primary">{primary}</span>
      <span class="summary-secondary">{secondary}</span>
    </Card>
  );
}

SECTION_VIEWS.spending = () => <SpendingPage />;
