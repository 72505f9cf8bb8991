// The statement import dialog (the frame's dialog "csv"): a file chosen through the host's file
// dialog, its columns mapped when it is a CSV layout seen for the first time, a preview of every
// row before anything is stored, and the import as one document change. The work on the file runs
// in slices, so the window keeps drawing while thousands of rows are read.

import { Fragment, type JSX } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import type { DialogProps } from '../../context/registries';
import type { StoredRecord } from '../../data/document';
import { usePage } from '../../context/page';
import { errorText, openFileDialog } from '../../data/host';
import { Button, SaveButton } from '../../kit/Button';
import { TxnGlyph } from '../../kit/glyphs';
import { Modal, ModalHead } from '../../kit/Modal';
import { nextTask, useAfterFirstPaint } from '../../kit/paint';
import { Segmented } from '../../kit/Segmented';
import { CURRENCY_CODES } from '../../market/currencies';
import { fmtBtc, fmtFiat, fmtSats } from '../../market/format';
import { getBtcPrice } from '../../market/prices';
import { GROUPS, INCOME_ICONS, SPENDING_GROUPS, SPENDING_ICONS, iconColor, type GroupCode } from '../categories';
import { CategoryPill } from '../CategoryPill';
import { dateWithYear } from '../SpendingTable';
import { dateOrderOf, mappingProblem, readCsvRows, ROLE_LABELS, type ColumnRole, type CsvLayout, type CsvMapping } from './csv';
import type { DayOrder } from './dates';
import { convertible, dayPrices, readFile, STATEMENT_FILTER, usdOf } from './flow';
import { importStatement, newImportId, rememberedMapping } from './imports';
import { forgetHistory, historyOf, type History } from './match';
import { setImportNotice } from './notice';
import { buildPreview, importRecords, markProbableDuplicates, recategorise, totalsOf, type PreviewRow } from './preview';
import { readStatementFile } from './read';
import { createSlicer } from './slices';
import { FORMAT_NAMES, type StatementFormat, type StatementRow } from './statement';
import './statement.css';

export const PREVIEW_PAGE = 100;
const FIRST_PREVIEW_ROWS = 30;
// An import runs while the window must not stop drawing for more than a tenth of a second.
const IMPORT_SLICE_MS = 16;
// The change waits for the frame after the last slice however late it comes (on its own, the
// change and the pages it redraws make a long frame).
const COMMIT_WAIT_MS = 250;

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

function Foot(): JSX.Element {
  return (
    <p class="notice-dialog-foot statement-foot">
      <ShieldGlyph />
      Read-only. Pellory can never move your funds.
    </p>
  );
}

interface Loaded {
  fileName: string;
  format: StatementFormat;
  // The currency the file names, or null.
  fileCurrency: string | null;
  rows: StatementRow[];
  // CSV only: the layout and the mapping the rows were read with.
  csv: { layout: CsvLayout; mapping: CsvMapping; remembered: boolean } | null;
  skipped: number;
}

// The preview as first shown: the rows next to the user's history, priced at their days.
interface FirstPreview {
  rows: PreviewRow[];
  history: History;
  alreadyImported: number;
}

// Built as soon as the rows are read, before the preview is drawn: the preview then comes on one
// frame, with its rows.
async function firstPreview(loaded: Loaded, currency: string, transactions: readonly StoredRecord[]): Promise<FirstPreview> {
  const [prices, history] = await Promise.all([dayPrices(), historyOf(transactions)]);
  const preview = await buildPreview({ rows: loaded.rows, currency: loaded.fileCurrency ?? currency, history, priceOn: prices });
  return { rows: markProbableDuplicates(preview, history, (row) => usdOf(row, row.currency)), history, alreadyImported: preview.alreadyImported };
}

// A CSV file's rows read with a mapping of its columns.
async function csvLoaded(fileName: string, layout: CsvLayout, mapping: CsvMapping, remembered: boolean): Promise<Loaded> {
  const { rows, skipped } = await readCsvRows(layout, mapping);
  return { fileName, format: 'csv', fileCurrency: null, rows, csv: { layout, mapping, remembered }, skipped };
}

type Step =
  | { kind: 'choose'; busy: boolean; error: string | null }
  | { kind: 'map'; fileName: string; layout: CsvLayout; mapping: CsvMapping; error: string | null; busy: boolean }
  | { kind: 'preview'; loaded: Loaded; first: FirstPreview };

export function StatementDialog({ onClose }: DialogProps): JSX.Element {
  const page = usePage();
  const [step, setStep] = useState<Step>({ kind: 'choose', busy: false, error: null });
  // Work started for a dialog that has closed meanwhile is dropped.
  const open = useRef(true);
  useEffect(() => {
    // What the user's history says about merchants and duplicates is read while they choose.
    historyOf(page.provider.doc.transactions).catch(() => undefined);
    return () => {
      open.current = false;
      forgetHistory();
    };
  }, []);

  const show = async (loaded: Loaded) => {
    if (!open.current) return;
    const first = await firstPreview(loaded, page.currency, page.provider.doc.transactions);
    if (open.current) setStep({ kind: 'preview', loaded, first });
  };

  const choose = async () => {
    setStep({ kind: 'choose', busy: true, error: null });
    try {
      const path = await openFileDialog({ title: 'Choose a bank statement', filters: [STATEMENT_FILTER] });
      if (!path) {
        if (open.current) setStep({ kind: 'choose', busy: false, error: null });
        return;
      }
      const file = await readFile(path);
      const read = await readStatementFile(file.bytes, file.name);
      if (!open.current) return;
      if (read.kind === 'error') return setStep({ kind: 'choose', busy: false, error: read.error });
      if (read.kind === 'statement') {
        const { statement } = read;
        return await show({ fileName: file.name, format: statement.format, fileCurrency: statement.currency, rows: statement.rows, csv: null, skipped: 0 });
      }
      const remembered = rememberedMapping(page.provider, read.layout.signature);
      if (remembered && remembered.roles && mappingProblem(remembered) === null) {
        const loaded = await csvLoaded(file.name, read.layout, remembered, true).catch(() => null);
        // (Null: the remembered columns no longer read this file, and are mapped again.)
        if (loaded) return await show(loaded);
      }
      setStep({ kind: 'map', fileName: file.name, layout: read.layout, mapping: read.layout.guess, error: null, busy: false });
    } catch (error) {
      if (open.current) setStep({ kind: 'choose', busy: false, error: errorText(error) });
    }
  };

  if (step.kind === 'choose') {
    return (
      <Modal onClose={onClose} label="Import a bank statement" width={480} class="notice-dialog statement-dialog">
        <span class="notice-badge">
          <UploadGlyph />
        </span>
        <ModalHead title="Import a bank statement" onClose={onClose} />
        <p class="notice-dialog-text">
          Bring in the statement your bank exports — <b>CSV</b>, <b>OFX</b> or <b>QFX</b>, <b>QIF</b>, <b>camt.053</b> XML or <b>MT940</b>. Every
          transaction is converted to sats at its own day’s price, and you see them all before anything is saved.
        </p>
        {step.error && (
          <p class="statement-error" role="alert">
            {step.error}
          </p>
        )}
        <Button variant="primary" size="lg" block disabled={step.busy} onClick={() => void choose()}>
          {step.busy ? 'Reading…' : 'Choose a statement file…'}
        </Button>
        <Foot />
      </Modal>
    );
  }

  if (step.kind === 'map') {
    return (
      <MappingStep
        step={step}
        onClose={onClose}
        onMapping={(mapping) => setStep({ ...step, mapping, error: null })}
        onBack={() => setStep({ kind: 'choose', busy: false, error: null })}
        onContinue={async () => {
          const problem = mappingProblem(step.mapping);
          if (problem) return setStep({ ...step, error: problem });
          setStep({ ...step, busy: true });
          try {
            await show(await csvLoaded(step.fileName, step.layout, step.mapping, false));
          } catch (error) {
            if (open.current) setStep({ ...step, busy: false, error: errorText(error) });
          }
        }}
      />
    );
  }

  return (
    <PreviewStep
      loaded={step.loaded}
      first={step.first}
      onClose={onClose}
      onChangeColumns={
        step.loaded.csv
          ? () => setStep({ kind: 'map', fileName: step.loaded.fileName, layout: step.loaded.csv!.layout, mapping: step.loaded.csv!.mapping, error: null, busy: false })
          : null
      }
      isOpen={() => open.current}
    />
  );
}

// ---- Mapping a CSV layout's columns.

const ROLE_OPTIONS: ColumnRole[] = ['date', 'amount', 'debit', 'credit', 'mark', 'payee', 'description', 'id'];

interface MappingStepProps {
  step: Extract<Step, { kind: 'map' }>;
  onClose(): void;
  onMapping(mapping: CsvMapping): void;
  onBack(): void;
  onContinue(): void;
}

function MappingStep({ step, onClose, onMapping, onBack, onContinue }: MappingStepProps): JSX.Element {
  const { layout, mapping } = step;
  const roleOf = (column: number) => (Object.keys(mapping.roles) as ColumnRole[]).find((role) => mapping.roles[role] === column) ?? '';
  const setRole = (column: number, role: ColumnRole | '') => {
    const roles = { ...mapping.roles };
    for (const key of Object.keys(roles) as ColumnRole[]) if (roles[key] === column || key === role) delete roles[key];
    if (role) roles[role] = column;
    const order = role === 'date' ? dateOrderOf(layout, column).order : mapping.order;
    onMapping({ roles, order });
  };
  const dateColumn = mapping.roles.date;
  const dates = useMemo(() => (dateColumn === undefined ? null : dateOrderOf(layout, dateColumn)), [layout, dateColumn]);
  return (
    <Modal onClose={onClose} label="Match the columns" width={760} class="statement-dialog statement-map">
      <ModalHead title="Match the columns" subtitle={`${step.fileName} — say what each column holds. Pellory remembers it for this bank’s next statement.`} onClose={onClose} />
      <div class="statement-map-scroll">
        <ul class="statement-map-list">
          {layout.columns.map((name, column) => (
            <li key={column} class="statement-map-column">
              <span class="statement-map-name">{name}</span>
              <select
                class="input statement-map-role"
                aria-label={`What “${name}” holds`}
                value={roleOf(column)}
                onChange={(event) => setRole(column, event.currentTarget.value as ColumnRole | '')}
              >
                <option value="">Not used</option>
                {ROLE_OPTIONS.map((role) => (
                  <option key={role} value={role}>
                    {ROLE_LABELS[role]}
                  </option>
                ))}
              </select>
              <span class="statement-map-values">
                {layout.sample
                  .slice(0, 3)
                  .map((row) => row[column] ?? '')
                  .join('  ·  ')}
              </span>
            </li>
          ))}
        </ul>
      </div>
      {dates?.needsOrder && (
        <div class="statement-order">
          <span>The dates could be either way round. Which comes first?</span>
          <Segmented<DayOrder>
            label="Order of day and month"
            options={[
              { value: 'dmy', label: 'Day (31/12)' },
              { value: 'mdy', label: 'Month (12/31)' },
            ]}
            value={mapping.order}
            onChange={(order) => onMapping({ ...mapping, order })}
          />
        </div>
      )}
      {step.error && (
        <p class="statement-error" role="alert">
          {step.error}
        </p>
      )}
      <div class="statement-actions">
        <Button onClick={onBack}>Choose another file</Button>
        <Button
          variant="primary"
          class="statement-continue"
          disabled={step.busy || (dates?.needsOrder === true && mapping.order === null)}
          onClick={onContinue}
        >
          {step.busy ? 'Reading…' : 'Continue'}
        </Button>
      </div>
    </Modal>
  );
}

// ---- The preview.

interface PreviewStepProps {
  loaded: Loaded;
  first: FirstPreview;
  onClose(): void;
  onChangeColumns: (() => void) | null;
  isOpen(): boolean;
}

function bitcoinText(sats: number, denom: 'sats' | 'btc'): string {
  return denom === 'btc' ? `${fmtBtc(sats / 100_000_000)} BTC` : `${fmtSats(sats)} sats`;
}

function PreviewStep({ loaded, first, onClose, onChangeColumns, isOpen }: PreviewStepProps): JSX.Element {
  const page = usePage();
  const [rows, setRows] = useState<PreviewRow[]>(first.rows);
  const { history, alreadyImported } = first;
  const [currency, setCurrency] = useState<string>(loaded.fileCurrency ?? page.currency);
  const [limit, setLimit] = useState(PREVIEW_PAGE);
  // The first screenful of rows comes with the preview, the rest of its page a frame later.
  const drawAll = useAfterFirstPaint();
  const [editing, setEditing] = useState<number | null>(null);
  const [state, setState] = useState<'idle' | 'saving' | 'error'>('idle');
  const [error, setError] = useState<string | null>(null);
  // Rows naming a currency of their own keep it unless the user chose the statement's currency.
  const [chosen, setChosen] = useState(false);
  const rowCurrency = (row: PreviewRow) => (chosen ? currency : row.currency);
  const usd = (row: PreviewRow) => usdOf(row, rowCurrency(row));

  const pickCurrency = (code: string) => {
    setCurrency(code);
    setChosen(true);
    setRows(markProbableDuplicates({ rows, alreadyImported }, history, (row) => usdOf(row, code)));
  };

  const totals = useMemo(() => totalsOf(rows, usd, getBtcPrice()), [rows, currency, chosen]);
  const unconvertible = rows.some((row) => row.ticked && !convertible(rowCurrency(row)));
  const probable = rows.filter((row) => row.probable).length;
  const bitcoinFirst = page.unit === 'btc';

  const runImport = async () => {
    if (totals.count === 0 || state === 'saving') return;
    setState('saving');
    setError(null);
    try {
      const now = new Date();
      const importId = newImportId(now);
      // The window keeps drawing: the rows are made in short slices, and the change (with the
      // pages it redraws) starts on a frame of its own.
      const records = await importRecords(rows, usd, importId, now, createSlicer(IMPORT_SLICE_MS, nextTask));
      await nextTask(COMMIT_WAIT_MS);
      const currencies = new Set(rows.filter((row) => row.ticked).map(rowCurrency));
      const result = importStatement(
        page.provider,
        {
          fileName: loaded.fileName,
          format: loaded.format,
          currency: currencies.size === 1 ? [...currencies][0]! : currency,
          importId,
          rows: records,
          mapping: loaded.csv && !loaded.csv.remembered ? { signature: loaded.csv.layout.signature, mapping: loaded.csv.mapping } : undefined,
        },
        now,
      );
      if (result.error !== null) throw new Error(result.error);
      setImportNotice({ importId, count: records.length });
      onClose();
    } catch (failure) {
      if (!isOpen()) return;
      setError(errorText(failure));
      setState('error');
    }
  };

  const summary: string[] = [`${loaded.rows.length.toLocaleString('en-US')} row${loaded.rows.length === 1 ? '' : 's'} in ${FORMAT_NAMES[loaded.format]}`];
  if (alreadyImported > 0) summary.push(`${alreadyImported.toLocaleString('en-US')} already imported`);
  if (probable > 0) summary.push(`${probable.toLocaleString('en-US')} probably already in Pellory (unticked)`);
  if (loaded.skipped > 0) summary.push(`${loaded.skipped.toLocaleString('en-US')} without a date or amount left out`);

  const shown = rows.slice(0, Math.min(limit, drawAll ? limit : FIRST_PREVIEW_ROWS));
  const left = rows.length - Math.min(limit, rows.length);
  const countOf = (row: PreviewRow) => rows.filter((other) => other.merchantKey === row.merchantKey && other.income === row.income).length;

  return (
    <Modal onClose={onClose} label="Import a bank statement" width={860} class="statement-dialog statement-preview">
      <ModalHead title="Import a bank statement" subtitle={loaded.fileName} onClose={onClose} />
      <div class="statement-bar">
        <span class="statement-summary">{summary.join(' · ')}</span>
        <label class="statement-currency">
          <span>Currency</span>
          <select class="input" aria-label="Statement currency" value={convertible(currency) ? currency : ''} onChange={(event) => pickCurrency(event.currentTarget.value)}>
            {!convertible(currency) && <option value="">{currency}</option>}
            {CURRENCY_CODES.map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </label>
        {onChangeColumns && (
          <Button variant="link" class="statement-columns" onClick={onChangeColumns}>
            Change columns
          </Button>
        )}
      </div>
      {unconvertible && (
        <p class="statement-error" role="alert">
          {`This statement is in ${[...new Set(rows.filter((r) => r.ticked && !convertible(rowCurrency(r))).map(rowCurrency))].join(', ')}, which Pellory cannot convert. Choose the currency to read its amounts in.`}
        </p>
      )}
      <div class="statement-list">
        {rows.length === 0 ? (
          <p class="statement-loading">Every row of this statement has been imported before.</p>
        ) : (
          <table class="statement-table">
            <tbody>
              {shown.map((row) => {
                const rowUsd = usd(row);
                const sats = (rowUsd / (row.priceUsd && row.priceUsd > 0 ? row.priceUsd : getBtcPrice())) * 100_000_000;
                const fiat = `${row.income ? '+' : '−'}${fmtFiat(rowUsd, 2)}`;
                const btc = `${row.income ? '+' : '−'}${bitcoinText(sats, page.denom)}`;
                const toggle = () => setRows(rows.map((other) => (other === row ? { ...row, ticked: !row.ticked } : other)));
                return (
                  <Fragment key={row.index}>
                    <tr class={`statement-row${row.ticked ? '' : ' unticked'}${row.probable ? ' probable' : ''}`}>
                      <td class="statement-tick">
                        <input type="checkbox" checked={row.ticked} aria-label={`Import ${row.merchant}`} onChange={toggle} />
                      </td>
                      <td class="statement-date">{dateWithYear(row.date)}</td>
                      <td class="statement-merchant">
                        <span class="statement-merchant-name">{row.merchant}</span>
                        {row.probable && <span class="statement-probable">Probably in Pellory already</span>}
                        {!row.probable && row.note && <span class="statement-note">{row.note}</span>}
                      </td>
                      <td class="statement-category">
                        <button type="button" class="statement-category-button" aria-label={`Group and icon of ${row.merchant}`} onClick={() => setEditing(editing === row.index ? null : row.index)}>
                          <span class="icon-tile" style={{ color: iconColor(row.icon) }}>
                            <TxnGlyph iconKey={row.icon} color={iconColor(row.icon)} />
                          </span>
                          <CategoryPill code={row.group} />
                        </button>
                      </td>
                      <td class={`statement-amount${row.income ? ' pos' : ''}`}>
                        <span class="statement-amount-main">{bitcoinFirst ? btc : fiat}</span>
                        <span class="statement-amount-sub">{bitcoinFirst ? fiat : btc}</span>
                      </td>
                    </tr>
                    {editing === row.index && (
                      <tr class="statement-edit">
                        <td colSpan={5}>
                          <CategoryEditor
                            row={row}
                            count={countOf(row)}
                            onPick={(group, icon, all) => setRows(recategorise(rows, row, group, icon, all))}
                            onDone={() => setEditing(null)}
                          />
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        )}
        {left > 0 && (
          <Button variant="link" class="show-more" onClick={() => setLimit(limit + PREVIEW_PAGE)}>
            {`Show more · ${left.toLocaleString('en-US')} left`}
          </Button>
        )}
      </div>
      <div class="statement-totals">
        <span>
          Spent <b>{bitcoinFirst ? bitcoinText(totals.spentSats, page.denom) : fmtFiat(totals.spentUsd, 2)}</b>
          {' · '}
          {bitcoinFirst ? fmtFiat(totals.spentUsd, 2) : bitcoinText(totals.spentSats, page.denom)}
        </span>
        <span class="pos">
          Income <b>+{bitcoinFirst ? bitcoinText(totals.incomeSats, page.denom) : fmtFiat(totals.incomeUsd, 2)}</b>
          {' · '}+{bitcoinFirst ? fmtFiat(totals.incomeUsd, 2) : bitcoinText(totals.incomeSats, page.denom)}
        </span>
      </div>
      {error && (
        <p class="statement-error" role="alert">
          {error}
        </p>
      )}
      <SaveButton
        state={state === 'saving' ? 'saving' : state === 'error' ? 'error' : 'idle'}
        label={`Import ${totals.count.toLocaleString('en-US')} transaction${totals.count === 1 ? '' : 's'}`}
        dimmed={totals.count === 0 || unconvertible}
        onClick={() => {
          if (!unconvertible) void runImport();
        }}
        class="statement-import"
      />
      <Foot />
    </Modal>
  );
}

// One row's group and icon, or those of every row of its merchant.
function CategoryEditor({
  row,
  count,
  onPick,
  onDone,
}: {
  row: PreviewRow;
  count: number;
  onPick(group: GroupCode, icon: string, all: boolean): void;
  onDone(): void;
}): JSX.Element {
  const [all, setAll] = useState(count > 1);
  const icons = row.income ? INCOME_ICONS : SPENDING_ICONS;
  return (
    <div class="statement-editor">
      {!row.income && (
        <Segmented<GroupCode>
          label="Group"
          options={SPENDING_GROUPS.map((code) => ({ value: code, label: GROUPS[code].label }))}
          value={row.group}
          onChange={(group) => onPick(group, row.icon, all)}
        />
      )}
      <select class="input statement-icon" aria-label="Icon" value={row.icon} onChange={(event) => onPick(row.group, event.currentTarget.value, all)}>
        {!icons.some((icon) => icon.key === row.icon) && <option value={row.icon}>Other</option>}
        {icons.map((icon) => (
          <option key={icon.key} value={icon.key}>
            {icon.label}
          </option>
        ))}
      </select>
      {count > 1 && (
        <label class="statement-all">
          <input type="checkbox" checked={all} onChange={() => setAll(!all)} />
          {`All ${count.toLocaleString('en-US')} rows from ${row.merchant}`}
        </label>
      )}
      <Button size="sm" onClick={onDone}>
        Done
      </Button>
    </div>
  );
}
