// Bulk edit: find transactions by merchant or note, then give all the selected ones one group
// or icon (income rows: one source).

import type { JSX } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import type { StoreProvider } from '../data/provider';
import { Button } from '../kit/Button';
import { Field, SaveError } from '../kit/Field';
import { TxnGlyph } from '../kit/glyphs';
import { Modal, ModalHead } from '../kit/Modal';
import { Segmented } from '../kit/Segmented';
import { fmtFiat, fmtSignedFiat } from '../market/format';
import { applyBulk, applyLabel, bulkMatches, bulkType, currentGroup, currentIcon, type BulkType, type BulkUndo } from './bulkEdit';
import { groupLabel, iconColor, INCOME_ICONS, SPENDING_ICONS, incomeIconLabel, type SpendingGroup } from './categories';
import { GroupButtons } from './CategoryPill';
import { dateWithYear } from './SpendingTable';
import type { TransactionRow } from './txData';

export interface BulkEditDialogProps {
  provider: StoreProvider;
  // The page's search text.
  seed: string;
  allRows: readonly TransactionRow[];
  periodRows: readonly TransactionRow[];
  periodLabel: string;
  wastefulName: string;
  onClose(): void;
  onApplied(undo: BulkUndo): void;
}

const LEAVE = '';

export function BulkEditDialog(props: BulkEditDialogProps): JSX.Element {
  const { provider, seed, allRows, periodRows, periodLabel, wastefulName, onClose, onApplied } = props;
  const [search, setSearch] = useState(seed);
  const [scope, setScope] = useState<'all' | 'period'>('all');
  const [chosenType, setChosenType] = useState<BulkType | null>(null);
  const [unselected, setUnselected] = useState<Set<string>>(new Set());
  const [group, setGroup] = useState<SpendingGroup | null>(null);
  const [icon, setIcon] = useState<string>(LEAVE);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  // Typing, clearing or changing the scope clears every choice below.
  const reset = () => {
    setChosenType(null);
    setUnselected(new Set());
    setGroup(null);
    setIcon(LEAVE);
    setError(null);
  };

  const matches = useMemo(() => bulkMatches(scope === 'all' ? allRows : periodRows, search), [scope, allRows, periodRows, search]);
  const type = bulkType(chosenType, matches);
  const list = matches[type];
  const selected = list.filter((r) => !unselected.has(r.id));
  const blank = search.trim() === '';
  const chosen = (type === 'spending' && group !== null) || icon !== LEAVE;

  const toggle = (id: string) => {
    const next = new Set(unselected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setUnselected(next);
  };
  const toggleAll = () => setUnselected(selected.length === list.length ? new Set(list.map((r) => r.id)) : new Set());

  const apply = () => {
    if (applying || selected.length === 0 || !chosen) return;
    setApplying(true);
    setError(null);
    const result = applyBulk(provider, selected.map((r) => r.id), {
      ...(type === 'spending' && group !== null ? { c: group } : {}),
      ...(icon !== LEAVE ? { i: icon } : {}),
    });
    setApplying(false);
    if (result.error !== null || !result.undo) {
      setError(result.error);
      return;
    }
    onApplied(result.undo);
  };

  const kind = type === 'income' ? 'source' : 'category or icon';
  const countText = blank ? 'MATCHES' : `${list.length} ${type.toUpperCase()} MATCH${list.length === 1 ? '' : 'ES'}`;
  const icons = type === 'income' ? INCOME_ICONS : SPENDING_ICONS;
  const currentGroupText = currentGroup(selected, wastefulName);
  const currentIconText = currentIcon(selected, type);

  return (
    <Modal onClose={onClose} label="Bulk Edit" width={560} class="bulk-dialog">
      <ModalHead title="Bulk Edit" subtitle={`Find transactions by merchant or note, then apply one ${kind} to all of them.`} onClose={onClose} />

      <div class="bulk-search">
        <input
          ref={field}
          class="input"
          type="search"
          aria-label="Find transactions"
          placeholder="e.g. Tuition"
          value={search}
          onInput={(event) => {
            setSearch(event.currentTarget.value);
            reset();
          }}
        />
        {search !== '' && (
          <button
            type="button"
            class="search-clear"
            aria-label="Clear search"
            onClick={() => {
              setSearch('');
              reset();
            }}
          >
            ×
          </button>
        )}
      </div>

      <Field label="SCOPE">
        <Segmented<'period' | 'all'>
          pill
          label="Scope"
          value={scope}
          onChange={(next) => {
            setScope(next);
            reset();
          }}
          options={[
            { value: 'period', label: periodLabel },
            { value: 'all', label: 'All time' },
          ]}
        />
      </Field>

      {!blank && (
        <Field label="TYPE">
          <Segmented<BulkType>
            label="Type"
            value={type}
            onChange={(next) => {
              setChosenType(next);
              setUnselected(new Set());
              setGroup(null);
              setIcon(LEAVE);
            }}
            options={[
              { value: 'spending', label: `Spending${matches.spending.length ? ` · ${matches.spending.length}` : ''}` },
              { value: 'income', label: `Income${matches.income.length ? ` · ${matches.income.length}` : ''}` },
            ]}
          />
          {matches.spending.length > 0 && matches.income.length > 0 && (
            <p class="notice">{`“${search.trim()}” matches both money out and money in. They're edited separately, so an income row can never pick up a spending category.`}</p>
          )}
        </Field>
      )}

      <div class="bulk-list-head">
        <span class="field-label">{countText}</span>
        {list.length > 0 && (
          <Button variant="link" onClick={toggleAll}>
            {selected.length === list.length ? 'Unselect all' : 'Select all'}
          </Button>
        )}
      </div>
      {blank ? (
        <p class="bulk-empty">Type a merchant or note to find transactions.</p>
      ) : list.length === 0 ? (
        <p class="bulk-empty">{`No ${type} matches “${search.trim()}”${scope === 'period' ? ` in ${periodLabel}` : ''}.`}</p>
      ) : (
        <ul class="bulk-list">
          {list.map((row) => {
            const on = !unselected.has(row.id);
            const color = iconColor(row.i);
            return (
              <li key={row.id}>
                <label class={`bulk-row${on ? ' on' : ''}`}>
                  <input type="checkbox" checked={on} onChange={() => toggle(row.id)} />
                  <TxnGlyph iconKey={row.i} color={color} size={16} />
                  <span class="bulk-row-text">
                    <span class="bulk-row-name">{row.m}</span>
                    <span class="bulk-row-sub">
                      {`${dateWithYear(row.iso)} · ${type === 'income' ? incomeIconLabel(row.i) : row.c ? groupLabel(row.c, wastefulName) : 'Wasteful'}`}
                    </span>
                  </span>
                  <span class={`bulk-row-amount${row.c === 'i' ? ' pos' : ''}`}>
                    {row.c === 'i' ? fmtSignedFiat(row.u, true) : fmtFiat(row.u, 2)}
                  </span>
                </label>
              </li>
            );
          })}
        </ul>
      )}

      {type === 'spending' && (
        <Field label="CATEGORY" hint={group !== null ? `Changing to ${groupLabel(group, wastefulName)}.` : `Currently: ${currentGroupText}. Leave unchanged.`}>
          <GroupButtons value={group} onPick={(code) => setGroup(code === group ? null : code)} wastefulName={wastefulName} />
        </Field>
      )}

      <Field label={type === 'income' ? 'SOURCE' : 'ICON'} for="bulk-icon" hint={icon === LEAVE ? `Currently: ${currentIconText}.` : null}>
        <select id="bulk-icon" class="input" value={icon} onChange={(event) => setIcon(event.currentTarget.value)}>
          <option value={LEAVE}>Leave unchanged</option>
          {icons.map((entry) => (
            <option key={entry.key} value={entry.key}>
              {entry.label}
            </option>
          ))}
        </select>
      </Field>

      {error !== null && <SaveError detail={error} />}

      <Button variant="primary" size="lg" block disabled={applying || selected.length === 0 || !chosen} onClick={apply}>
        {applyLabel(selected.length, chosen, type, applying)}
      </Button>
    </Modal>
  );
}
