import { describe, expect, it } from 'vitest';

import { csvLine, csvText, transactionCells, transactionsCsv, transactionsFileName } from './exportCsv';
import type { TransactionRow } from './txData';

const row = (over: Partial<TransactionRow> = {}): TransactionRow => ({
  id: 'id',
  m: 'Corner Café',
  c: 'n',
  u: 10,
  i: 'coffee',
  d: 'Mar 5',
  note: null,
  source: 'manual',
  iso: '2026-03-05',
  txnAt: null,
  createdAt: '2026-03-05T09:00:00.000Z',
  plaidAccountId: null,
  recurringId: null,
  priceUsd: 64000,
  ...over,
});

describe('CSV encoding', () => {
  it.each([
    [['plain', 'Zoë ₿', 12], 'plain,Zoë ₿,12'],
    [['Smith, Jones & Co'], '"Smith, Jones & Co"'],
    [['The "Good" Deli'], '"The ""Good"" Deli"'],
    [['two\nlines', 'cr\rhere', 'crlf\r\nend'], '"two\nlines","cr\rhere","crlf\r\nend"'],
    [[null, undefined, '', 0], ',,,0'],
  ])('%j → %s', (cells, line) => {
    expect(csvLine(cells)).toBe(line);
  });

  it('joins lines with CR LF and ends without a line break', () => {
    expect(csvText([['a', 'b'], ['c', 'd']])).toBe('a,b\r\nc,d');
    expect(csvText([])).toBe('');
  });
});

describe('a transaction line', () => {
  // [case, row changes, live price, expected cells from "Category" to "Source"]
  it.each<[string, Partial<TransactionRow>, number, string[]]>([
    ['two decimals on amount and price', { u: 12.5 }, 97000, ['Necessary', '12.50', '64000.00', '0.00019531', '19531', '', 'manual']],
    ['a buy of 100 at 50,000', { c: 'b', u: 100, priceUsd: 50000 }, 97000, ['Bitcoin', '100.00', '50000.00', '0.00200000', '200000', '', 'manual']],
    ['no stored price: the live one', { c: 'd', u: 970, priceUsd: null }, 97000, ['Discretionary', '970.00', '97000.00', '0.01000000', '1000000', '', 'manual']],
    ['a stored 0 counts as none', { c: 'i', u: 1, priceUsd: 0 }, 50000.125, ['Income', '1.00', '50000.13', '0.00002000', '2000', '', 'manual']],
    ['no price known at all', { c: 'f', priceUsd: null }, 0, ['Wasteful', '10.00', '', '0.00000000', '0', '', 'manual']],
    ['a group word outside the five, no source', { c: undefined, source: undefined, note: 'n' }, 0, ['', '10.00', '64000.00', '0.00015625', '15625', 'n', '']],
    ['sats round halves upward', { u: 2.5, priceUsd: 1e8 }, 0, ['Necessary', '2.50', '100000000.00', '0.00000002', '3', '', 'manual']],
    ['huge amounts stay plain numbers', { u: 5e21, priceUsd: 1 }, 0, ['Necessary', '5000000000000000000000.00', '1.00', '5000000000000000000000.00000000', '500000000000000000000000000000', '', 'manual']],
  ])('%s', (_name, over, live, cells) => {
    expect(transactionCells(row(over), live).slice(2)).toEqual(cells);
  });

  it('rounds sats from the unrounded BTC value', () => {
    // 1 / 3 BTC: 0.33333333 in the BTC cell, 33333333 sats; 2 / 3: 66666667 sats.
    expect(transactionCells(row({ u: 1, priceUsd: 3 }), 0).slice(5, 7)).toEqual(['0.33333333', '33333333']);
    expect(transactionCells(row({ u: 2, priceUsd: 3 }), 0).slice(5, 7)).toEqual(['0.66666667', '66666667']);
  });
});

describe('the transactions file', () => {
  it('has the header, one line per row in the given order, quoting where needed', () => {
    const text = transactionsCsv(
      [
        row({ m: 'Smith, Jones', note: 'first line\nsecond "quoted"' }),
        row({ iso: '2026-01-02', m: 'Pay', c: 'i', u: 2500, source: 'plaid', priceUsd: null }),
      ],
      100000,
    );
    expect(text).toBe(
      'Date,Merchant,Category,Amount USD,BTC Price USD,BTC,Sats,Note,Source\r\n' +
        '2026-03-05,"Smith, Jones",Necessary,10.00,64000.00,0.00015625,15625,"first line\nsecond ""quoted""",manual\r\n' +
        '2026-01-02,Pay,Income,2500.00,100000.00,0.02500000,2500000,,plaid',
    );
  });

  it('is the header alone for no rows', () => {
    expect(transactionsCsv([], 0)).toBe('Date,Merchant,Category,Amount USD,BTC Price USD,BTC,Sats,Note,Source');
  });

  it.each([
    ['2026-03-04T23:59:59.999Z', 'pellory_transactions_2026-03-04.csv'],
    ['2026-03-05T00:00:00.000Z', 'pellory_transactions_2026-03-05.csv'],
    // Late evening west of Greenwich is already the next day in UTC.
    ['2026-12-31T20:30:00.000-05:00', 'pellory_transactions_2027-01-01.csv'],
  ])('named from the UTC date: %s → %s', (at, name) => {
    expect(transactionsFileName(new Date(at))).toBe(name);
  });
});
