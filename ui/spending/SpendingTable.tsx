// The spending page's table: one row per transaction of the filtered list, up to the visible
// limit, each opening the transaction detail.

import { Component, type JSX, type RefObject } from 'preact';

import type { Denomination, DisplayUnit } from '../data/document';
import { TxnGlyph } from '../kit/glyphs';
import { fmtBtc, fmtFiat, fmtSats, fmtSignedFiat, signedAmount } from '../market/format';
import { getBtcPrice, getFxRate } from '../market/prices';
import { getActiveCurrency, unitLabel, usdToSatsAt } from '../market/units';
import { iconColor } from './categories';
import { CategoryPill } from './CategoryPill';
import type { TransactionRow } from './txData';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "Mar 5, 2025".
export function dateWithYear(iso: string): string {
  const month = Number(iso.slice(5, 7));
  const day = Number(iso.slice(8, 10));
  if (!(month >= 1 && month <= 12 && day > 0)) return iso;
  return `${MONTHS[month - 1]} ${day}, ${iso.slice(0, 4)}`;
}

// A bitcoin figure at the row's own price, with its unit.
export function rowBitcoin(row: TransactionRow, denom: Denomination): string {
  const sats = usdToSatsAt(Math.abs(row.u), row.priceUsd);
  return denom === 'btc' ? `${fmtBtc(sats / 100_000_000)} ${unitLabel('btc')}` : `${fmtSats(sats)} ${unitLabel('sats')}`;
}

// The height a row takes, near enough, for the space that stands for rows not drawn yet.
const ROW_PX = 53;

export interface SpendingTableProps {
  rows: readonly TransactionRow[];
  unit: DisplayUnit;
  denom: Denomination;
  onOpen(row: TransactionRow): void;
  // Rows that follow the drawn ones but are not drawn yet: a space of their height stands for
  // them, given `endRef`.
  rest?: number;
  endRef?: RefObject<HTMLElement>;
}

export function SpendingTable({ rows, unit, denom, onOpen, rest = 0, endRef }: SpendingTableProps): JSX.Element {
  const bitcoinFirst = unit === 'btc';
  // What the rows' amounts depend on besides the row, told to each row so that it draws again
  // when one of them changes: the active currency and its rate, and the live price (for a row
  // without a price of its own).
  const currency = getActiveCurrency();
  const rate = getFxRate(currency);
  const livePrice = getBtcPrice();
  return (
    <table class="spending-table">
      <thead>
        <tr>
          <th>Date</th>
          <th>Merchant</th>
          <th>Category</th>
          <th class="num">Amount</th>
          <th class="num">In {bitcoinFirst ? currency : unitLabel(denom)}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <SpendingRow key={row.id} row={row} bitcoinFirst={bitcoinFirst} denom={denom} currency={currency} rate={rate} livePrice={livePrice} onOpen={onOpen} />
        ))}
        {rest > 0 && (
          <tr class="spending-rest" aria-hidden="true" ref={endRef as RefObject<HTMLTableRowElement>}>
            <td colSpan={5} style={{ height: `${rest * ROW_PX}px` }} />
          </tr>
        )}
      </tbody>
    </table>
  );
}

interface SpendingRowProps {
  row: TransactionRow;
  bitcoinFirst: boolean;
  denom: Denomination;
  currency: string;
  rate: number;
  livePrice: number;
  onOpen(row: TransactionRow): void;
}

// A row draws again only when its transaction or the way amounts are shown changed: the page
// redraws on every change of the document, and most changes leave most rows as they were.
class SpendingRow extends Component<SpendingRowProps> {
  override shouldComponentUpdate(next: SpendingRowProps): boolean {
    const now = this.props;
    const ownPrice = next.row.priceUsd !== null && next.row.priceUsd > 0;
    return (
      next.row !== now.row ||
      next.bitcoinFirst !== now.bitcoinFirst ||
      next.denom !== now.denom ||
      next.currency !== now.currency ||
      next.rate !== now.rate ||
      (!ownPrice && next.livePrice !== now.livePrice) ||
      next.onOpen !== now.onOpen
    );
  }

  override render(): JSX.Element {
    return rowElement(this.props);
  }
}

function rowElement({ row, bitcoinFirst, denom, onOpen }: SpendingRowProps): JSX.Element {
  const income = row.c === 'i';
  const { sign } = signedAmount(row.u, income);
  const color = iconColor(row.i);
  return (
    <tr class="spending-row" tabIndex={0} onClick={() => onOpen(row)} onKeyDown={(e) => e.key === 'Enter' && onOpen(row)}>
      <td class="spending-date">{dateWithYear(row.iso)}</td>
      <td>
        <div class="spending-who">
          <span class="icon-tile" style={{ color }}>
            <TxnGlyph iconKey={row.i} color={color} size={16} />
          </span>
          <span class="spending-who-text">
            <span class="spending-merchant">
              {row.m}
              {row.recurringId && (
                <span class="spending-recurring" title="Logged automatically from a recurring charge">
                  {' ↻'}
                </span>
              )}
            </span>
            {row.note && <span class="spending-note">{row.note}</span>}
          </span>
        </div>
      </td>
      <td>{row.c && <CategoryPill code={row.c} />}</td>
      <td class={`num spending-amount${sign === '+' ? ' pos' : ''}`}>{bitcoinFirst ? sign + rowBitcoin(row, denom) : fmtSignedFiat(row.u, income)}</td>
      <td class="num spending-other">{bitcoinFirst ? fmtFiat(Math.abs(row.u), 2) : rowBitcoin(row, denom)}</td>
    </tr>
  );
}
