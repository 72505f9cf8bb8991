// The files the application writes, read back with a standard CSV parser (csv-parse): whatever
// the texts hold (commas, quotes, line breaks, any Unicode) and however large the amounts, every
// cell reads back as written and numbers are plain.
import { parse } from 'csv-parse/sync';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { netWorthCsv, NETWORTH_HEADER } from '../networth/netWorthCsv';
import type { AccountView } from '../networth/netWorth';
import { TRANSACTION_HEADER, transactionsCsv } from './exportCsv';
import { toRow } from './txData';

const text = fc.oneof(fc.string(), fc.string({ unit: fc.constantFrom('a', ',', '"', '\n', '\r', ' ', '₿', '😀', '\u2028') }));
const amount = fc.oneof(fc.double({ min: 0, max: 1e25, noNaN: true }), fc.integer({ min: 0, max: 10_000 }).map((n) => n / 100));
const PLAIN = /^-?\d+(\.\d+)?$/;

const read = (file: string): string[][] => parse(file, { relaxColumnCount: false, record_delimiter: '\r\n' });

describe('the transactions file', () => {
  it('reads back cell for cell', () => {
    fc.assert(
      fc.property(
        fc.array(
          fc.record({
            merchant: text,
            note: fc.option(text, { nil: null }),
            amountUsd: amount,
            btcPriceUsd: fc.option(fc.double({ min: 1, max: 1e7, noNaN: true }), { nil: null }),
            category: fc.constantFrom('bitcoin', 'necessary', 'discretionary', 'wasteful', 'income', 'other'),
          }),
          { maxLength: 12 },
        ),
        // No live price known (0), or a real one.
        fc.oneof(fc.constant(0), fc.double({ min: 1, max: 1e7, noNaN: true })),
        (records, live) => {
          const rows = records.map((r, i) => toRow({ id: `t${i}`, date: '2026-12-15', source: 'manual', icon: 'cart', ...r }));
          const cells = read(transactionsCsv(rows, live));
          expect(cells[0]).toEqual(TRANSACTION_HEADER);
          expect(cells).toHaveLength(rows.length + 1);
          rows.forEach((row, i) => {
            const line = cells[i + 1]!;
            expect(line).toHaveLength(TRANSACTION_HEADER.length);
            expect([line[0], line[1], line[7], line[8]]).toEqual([row.iso, row.m, row.note ?? '', 'manual']);
            for (const number of [line[3], line[5], line[6]]) expect(number).toMatch(PLAIN);
            // Two decimals, and no more than a double's own precision lost however large.
            expect(Math.abs(Number(line[3]) - row.u)).toBeLessThanOrEqual(Math.max(0.005, row.u * 1e-15));
          });
        },
      ),
      { numRuns: 150 },
    );
  });
});

describe('the net-worth file', () => {
  it('reads back cell for cell, the total last', () => {
    fc.assert(
      fc.property(
        fc.array(fc.record({ name: text, type: text, balanceUsd: amount, isLiability: fc.boolean() }), { maxLength: 8 }),
        fc.double({ min: 0, max: 1e6, noNaN: true }),
        fc.oneof(fc.constant(0), fc.double({ min: 1, max: 1e7, noNaN: true })),
        (accounts, btc, price) => {
          const views: AccountView[] = accounts.map((a, i) => ({ ...a, id: `a${i}`, sortOrder: i, plaidAccountId: null }));
          const cells = read(netWorthCsv(views, btc, price));
          expect(cells[0]).toEqual(NETWORTH_HEADER);
          expect(cells).toHaveLength(views.length + 3);
          views.forEach((view, i) => {
            const line = cells[i + 2]!;
            expect(line.slice(0, 3)).toEqual([view.name, view.type, view.isLiability ? 'Liability' : 'Asset']);
            for (const number of line.slice(3)) expect(number).toMatch(PLAIN);
          });
          expect(cells.at(-1)![0]).toBe('Net worth (total)');
        },
      ),
      { numRuns: 150 },
    );
  });
});
