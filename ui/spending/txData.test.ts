import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import type { StoredRecord } from '../data/document';
import { buildTxData, compareRows, prepareTxData, shortDay, type TransactionRow } from './txData';

const NOW = new Date(Date.UTC(2026, 11, 15, 10));
const rec = (id: string, date: string, category: string, amountUsd: number, extra: StoredRecord = {}): StoredRecord => ({
  id,
  date,
  category,
  amountUsd,
  merchant: id,
  icon: 'other',
  createdAt: '2026-12-01T00:00:00.000Z',
  ...extra,
});

describe('txData', () => {
  it('is empty for no transactions', () => {
    const data = buildTxData([], NOW, false, () => undefined);
    expect([data.hasAny, data.all, data.months]).toEqual([false, [], []]);
  });

  it('maps records to rows in document order', () => {
    const data = buildTxData(
      [rec('a', '2026-03-05', 'income', 10, { at: '2026-03-05T10:00:00Z', btcPriceUsd: 60000, plaidAccountId: 'x', note: 'n' }), rec('b', '2026-01-02', 'odd', 1)],
      NOW,
      false,
      () => undefined,
    );
    expect(data.all[0]).toEqual({
      id: 'a', m: 'a', c: 'i', u: 10, i: 'other', d: 'Mar 5', note: 'n', source: undefined, iso: '2026-03-05',
      txnAt: '2026-03-05T10:00:00Z', createdAt: '2026-12-01T00:00:00.000Z', plaidAccountId: 'x', recurringId: null, priceUsd: 60000,
    });
    expect(data.all.map((r) => r.id)).toEqual(['a', 'b']);
    expect(data.all[1]!.c).toBeUndefined();
  });

  it('groups by month, newest first, with sums; an income-only month totals 0', () => {
    const data = buildTxData(
      [
        rec('n1', '2026-11-03', 'necessary', 100),
        rec('i1', '2026-10-01', 'income', 500),
        rec('b1', '2026-12-01', 'bitcoin', 50),
        rec('f1', '2026-11-20', 'wasteful', 7.5),
        rec('i2', '2026-11-21', 'income', 30),
      ],
      NOW,
      false,
      () => undefined,
    );
    expect(data.months.map((m) => [m.key, m.label, m.inProgress, m.total, m.income, m.count])).toEqual([
      ['2026-12', 'Dec', true, 50, 0, 1],
      ['2026-11', 'Nov', false, 107.5, 30, 3],
      ['2026-10', 'Oct', false, 0, 500, 1],
    ]);
    expect(data.months[1]!.segs).toEqual({ necessary: 100, discretionary: 0, wasteful: 7.5, bitcoin: 0, income: 30 });
  });

  it('orders a month by day, then bank time, then creation, then id', () => {
    const data = buildTxData(
      [
        rec('a', '2026-11-03', 'necessary', 1, { createdAt: '2026-11-03T09:00:00.000Z' }),
        rec('b', '2026-11-04', 'necessary', 1),
        rec('c', '2026-11-03', 'necessary', 1, { at: '2026-11-03T08:00:00Z' }),
        rec('d', '2026-11-03', 'necessary', 1, { at: '2026-11-03T18:00:00Z' }),
        rec('e', '2026-11-03', 'necessary', 1, { createdAt: '2026-11-03T12:00:00.000Z' }),
        rec('g', '2026-11-03', 'necessary', 1, { createdAt: '2026-11-03T12:00:00.000Z' }),
        rec('h', '2026-11-03', 'necessary', 1, { createdAt: undefined }),
      ],
      NOW,
      false,
      () => undefined,
    );
    expect(data.months[0]!.txns.map((r) => r.id)).toEqual(['b', 'd', 'c', 'g', 'e', 'a', 'h']);
  });

  it('short day labels', () => {
    expect([shortDay('2025-03-05'), shortDay('2025-12-31'), shortDay('')]).toEqual(['Mar 5', 'Dec 31', '']);
  });

  // Rebuilds after edits reuse the last rebuild's groups; whatever the changes, the result is
  // what grouping every row afresh gives. So it is when the build was made ahead in slices (whole,
  // stopped half-way, or made for a list that another build then came before).
  it('rebuilds after any sequence of changes as a fresh build would, built ahead or not', async () => {
    const months = ['2026-09', '2026-10', '2026-11', '2026-12'];
    const change = fc.oneof(
      fc.record({ kind: fc.constant('add' as const), count: fc.integer({ min: 1, max: 4 }), month: fc.integer({ min: 0, max: 3 }) }),
      fc.record({ kind: fc.constant('edit' as const), at: fc.nat(), month: fc.integer({ min: 0, max: 3 }), amount: fc.integer({ min: 1, max: 99 }) }),
      fc.record({ kind: fc.constant('remove' as const), at: fc.nat() }),
      fc.record({ kind: fc.constant('insert' as const), at: fc.nat(), month: fc.integer({ min: 0, max: 3 }) }),
      fc.record({ kind: fc.constant('reverse' as const) }),
      fc.record({ kind: fc.constant('none' as const) }),
    );
    const ahead = fc.constantFrom('no' as const, 'whole' as const, 'stopped' as const, 'overtaken' as const);
    await fc.assert(
      fc.asyncProperty(fc.array(fc.tuple(change, ahead), { maxLength: 25 }), async (steps) => {
        let list: StoredRecord[] = [];
        let serial = 0;
        let clock = 0;
        const stamp = () => `2026-12-01T00:00:${String(clock++ % 60).padStart(2, '0')}.${String(clock).padStart(3, '0')}Z`;
        for (const [c, made] of steps) {
          const before = list;
          list = list.slice();
          if (c.kind === 'add') {
            for (let k = 0; k < c.count * 8; k++) list.push(rec(`t${serial++}`, `${months[c.month]}-0${1 + (serial % 9)}`, 'necessary', serial, { updatedAt: stamp() }));
          } else if (c.kind === 'edit' && list.length > 0) {
            const i = c.at % list.length;
            list[i] = { ...list[i]!, date: `${months[c.month]}-15`, amountUsd: c.amount, updatedAt: stamp() };
          } else if (c.kind === 'remove' && list.length > 0) {
            list.splice(c.at % list.length, 1);
          } else if (c.kind === 'insert') {
            list.splice(c.at % (list.length + 1), 0, rec(`t${serial++}`, `${months[c.month]}-0${1 + (serial % 9)}`, 'wasteful', serial, { updatedAt: stamp() }));
          } else if (c.kind === 'reverse') {
            list.reverse();
          }
          // (No time in a slice: every step of the build ahead is a slice of its own.)
          if (made !== 'no') await prepareTxData(list, NOW, () => made !== 'stopped', 0);
          if (made === 'overtaken') expect(buildTxData(before, NOW, false, () => undefined).all.map((r) => r.id)).toEqual(before.map((t) => t.id));
          const data = buildTxData(list, NOW, false, () => undefined);
          expect(data.all.map((r) => [r.id, r.iso, r.u])).toEqual(list.map((t) => [t.id, t.date, t.amountUsd]));
          const fresh = new Map<string, TransactionRow[]>();
          for (const row of data.all) fresh.set(row.iso.slice(0, 7), [...(fresh.get(row.iso.slice(0, 7)) ?? []), row]);
          const keys = [...fresh.keys()].sort().reverse();
          expect(data.months.map((m) => [m.key, m.total, m.txns.map((r) => r.id)])).toEqual(
            keys.map((key) => [key, fresh.get(key)!.reduce((sum, r) => sum + r.u, 0), [...fresh.get(key)!].sort(compareRows).map((r) => r.id)]),
          );
          for (const key of keys) {
            const own = data.byMonth.get(key)!;
            expect(own.at).toEqual(data.all.flatMap((r, i) => (r.iso.slice(0, 7) === key ? [i] : [])));
            expect(own.rows).toEqual(own.at.map((i) => data.all[i]));
          }
          expect([...data.byMonth.keys()].sort()).toEqual([...keys].sort());
        }
      }),
      { numRuns: 200 },
    );
  });
});
