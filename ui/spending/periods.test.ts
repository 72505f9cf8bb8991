import { afterEach, describe, expect, it } from 'vitest';

import { setBtcPrice } from '../market/prices';
import { breakdown, buildCustomPeriod, buildPeriod, filterRows, referenceDate, ringArcs, showsPeriodName, type PeriodKey } from './periods';
import { buildTxData, toRow, type TransactionRow } from './txData';

function row(iso: string, usd: number, category = 'necessary', extra: Record<string, unknown> = {}): TransactionRow {
  return toRow({ id: `${iso}-${usd}-${category}`, date: iso, merchant: 'Shop', amountUsd: usd, category, icon: 'grocery', btcPriceUsd: 50_000, ...extra });
}

// Local noon on a calendar day.
const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12);

describe('periods', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    // key, reference, now, label, share label, start, end
    ['week', at(2026, 1, 1), at(2026, 3, 1), 'Dec 28 – Jan 3', 'Dec 28 – Jan 3', '2025-12-28', '2026-01-04'],
    ['week', at(2026, 12, 15), at(2026, 12, 15), 'This week', 'Dec 13 – Dec 19', '2026-12-13', '2026-12-20'],
    ['month', at(2025, 3, 31), at(2025, 5, 10), 'March 2025', 'March 2025', '2025-03-01', '2025-04-01'],
    ['month', at(2025, 5, 10), at(2025, 5, 10), 'This month', 'May 2025', '2025-05-01', '2025-06-01'],
    ['quarter', at(2025, 2, 14), at(2025, 8, 1), 'Q1 2025', 'Q1 2025', '2025-01-01', '2025-04-01'],
    ['quarter', at(2025, 12, 1), at(2026, 2, 1), 'Q4 2025', 'Q4 2025', '2025-10-01', '2026-01-01'],
    ['year', at(2024, 6, 1), at(2026, 1, 1), '2024', '2024', '2024-01-01', '2025-01-01'],
    // Over as soon as the last day is, in progress until its last minute.
    ['month', at(2026, 2, 28), new Date(2026, 2, 1, 0, 5), 'February 2026', 'February 2026', '2026-02-01', '2026-03-01'],
    ['month', at(2026, 2, 28), new Date(2026, 1, 28, 23, 59), 'This month', 'February 2026', '2026-02-01', '2026-03-01'],
    ['week', at(2026, 1, 1), new Date(2026, 0, 4, 11, 0), 'Dec 28 – Jan 3', 'Dec 28 – Jan 3', '2025-12-28', '2026-01-04'],
    ['quarter', at(2025, 12, 1), new Date(2026, 0, 1, 1, 0), 'Q4 2025', 'Q4 2025', '2025-10-01', '2026-01-01'],
    ['year', at(2025, 6, 1), new Date(2026, 0, 1, 0, 0), '2025', '2025', '2025-01-01', '2026-01-01'],
  ] as const)('%s of %s', (key, reference, now, label, shareLabel, start, end) => {
    const period = buildPeriod(key as PeriodKey, reference, [], now);
    expect([period.label, period.shareLabel, period.start, period.end]).toEqual([label, shareLabel, start, end]);
    expect(period.inProgress).toBe(label.startsWith('This'));
  });

  it('puts a row on the end boundary in the next period, and sums by group', () => {
    const rows = [
      row('2025-02-28', 10),
      row('2025-03-01', 20, 'bitcoin'),
      row('2025-03-31', 5, 'wasteful'),
      row('2025-03-15', 100, 'income'),
      row('2025-03-20', 7, 'something else'),
      row('2025-04-01', 40),
    ];
    const march = buildPeriod('month', at(2025, 3, 10), rows, at(2025, 5, 1));
    expect(march.txns.map((r) => r.iso)).toEqual(['2025-03-01', '2025-03-31', '2025-03-15', '2025-03-20']);
    expect(march.segs).toEqual({ necessary: 0, discretionary: 0, wasteful: 12, bitcoin: 20, income: 100 });
    expect([march.total, march.income, march.count]).toEqual([32, 100, 4]);
  });

  it('reads the same rows in document order from the months alone as from the whole list', () => {
    const records = ['2025-03-09', '2025-01-20', '2024-12-31', '2025-03-01', '2025-02-10', '2025-04-01', '2025-01-01'].map((date, i) => ({
      id: `r${i}`,
      date,
      merchant: `m${i}`,
      amountUsd: i + 1,
      category: 'necessary',
    }));
    const view = buildTxData(records, at(2025, 6, 1), false, () => undefined);
    for (const key of ['quarter', 'year', 'month'] as const) {
      const fromMonths = buildPeriod(key, at(2025, 3, 5), view, at(2025, 6, 1));
      const fromAll = buildPeriod(key, at(2025, 3, 5), view.all, at(2025, 6, 1));
      expect(fromMonths.txns.map((r) => r.m)).toEqual(fromAll.txns.map((r) => r.m));
      expect(fromMonths.segs).toEqual(fromAll.segs);
    }
    expect(buildPeriod('quarter', at(2025, 3, 5), view, at(2025, 6, 1)).txns.map((r) => r.iso)).toEqual([
      '2025-03-09', '2025-01-20', '2025-03-01', '2025-02-10', '2025-01-01',
    ]);
    expect(buildCustomPeriod({ start: '2024-12-31', end: '2025-01-20' }, view, at(2025, 6, 1)).txns.map((r) => r.m)).toEqual(['m1', 'm2', 'm6']);
  });

  it('takes calendar dates as they are in every time zone', () => {
    for (const tz of ['Pacific/Kiritimati', 'Pacific/Pago_Pago', 'UTC']) {
      process.env.TZ = tz;
      const jan = buildPeriod('month', new Date(2026, 0, 31, 23, 30), [row('2026-01-31', 9), row('2026-02-01', 1)], new Date(2026, 5, 1));
      expect(jan.txns.map((r) => r.iso)).toEqual(['2026-01-31']);
    }
  });

  it('includes both ends of a custom range', () => {
    const rows = [row('2025-02-28', 1), row('2025-03-01', 2), row('2025-03-31', 3), row('2025-04-01', 4)];
    const range = buildCustomPeriod({ start: '2025-03-01', end: '2025-03-31' }, rows, at(2025, 5, 1));
    expect(range.label).toBe('Mar 1, 2025 – Mar 31, 2025');
    expect(range.txns.map((r) => r.u)).toEqual([2, 3]);
    expect(range.inProgress).toBe(false);
    expect(buildCustomPeriod({ start: '2025-03-01', end: '2025-05-01' }, rows, at(2025, 5, 1)).inProgress).toBe(true);
  });

  it('opens on the month of the latest row until a chip is pressed', () => {
    const now = at(2025, 5, 10);
    const rows = [row('2025-01-02', 1), row('2025-03-05', 1)];
    const reference = referenceDate(rows, now, false);
    expect(buildPeriod('month', reference, rows, now).label).toBe('March 2025');
    expect(showsPeriodName(reference, now)).toBe(true);
    expect(referenceDate(rows, now, true)).toBe(now);
    expect(referenceDate([row('2025-05-01', 1)], now, false)).toBe(now);
    expect(referenceDate([], now, false)).toBe(now);
  });
});

describe('the list filter', () => {
  const rows = [
    row('2025-03-01', 12.5, 'necessary', { merchant: 'Tuition Hall', note: 'spring' }),
    row('2025-03-02', 4, 'wasteful', { merchant: 'Café', icon: '' }),
    row('2025-03-03', 3000, 'income', { merchant: 'Payroll', icon: 'salary' }),
  ];

  it.each([
    [{ search: '12.5' }, ['Tuition Hall']],
    [{ search: '12.50' }, []],
    [{ search: '  SPRING ' }, ['Tuition Hall']],
    [{ group: 'f' as const }, ['Café']],
    [{ icon: 'other' }, ['Café']],
    [{ icon: 'salary', search: 'pay' }, ['Payroll']],
    [{}, ['Tuition Hall', 'Café', 'Payroll']],
  ])('%o', (filter, names) => {
    expect(filterRows(rows, { group: null, icon: null, search: '', ...filter }).map((r) => r.m)).toEqual(names);
  });
});

describe('the breakdown', () => {
  it('sums spending by group in a fixed order and by icon largest first, leaving income out', () => {
    setBtcPrice({ usd: 100_000 });
    const rows = [
      row('2025-03-01', 50, 'wasteful', { icon: 'coffee', btcPriceUsd: 50_000 }),
      row('2025-03-02', 30, 'bitcoin', { icon: 'bitcoin' }),
      row('2025-03-03', 25, 'necessary', { icon: 'coffee', btcPriceUsd: null }),
      row('2025-03-04', 999, 'income', { icon: 'salary' }),
    ];
    expect(breakdown(rows, 'categories', 'Oops').map((s) => [s.code, s.label, s.usd, Math.round(s.sats)])).toEqual([
      ['b', 'Bitcoin', 30, 60_000],
      ['n', 'Necessary', 25, 25_000],
      ['f', 'Oops', 50, 100_000],
    ]);
    expect(breakdown(rows, 'icons', 'Oops').map((s) => [s.code, s.label, s.usd])).toEqual([
      ['coffee', 'Coffee', 75],
      ['bitcoin', 'Bitcoin', 30],
    ]);
  });

  it('lays the ring out from 12 o’clock with a gap, never an arc under 1.5 pixels', () => {
    const arcs = ringArcs([1000, 1], 360);
    expect(arcs[0]).toEqual({ offset: 0, length: (1000 / 1001) * 360 - 3 });
    expect(arcs[1]!.length).toBe(1.5);
    expect(ringArcs([5], 360)).toEqual([{ offset: 0, length: 360 }]);
    expect(ringArcs([], 360)).toEqual([]);
  });
});
