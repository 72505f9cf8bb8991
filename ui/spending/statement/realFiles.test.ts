// @vitest-environment happy-dom
// The readers against real banks' exports kept outside the project (they are not Pellory's and
// are never copied into it): where the folder is there, every file reads with the figures its
// sources list; elsewhere this suite is skipped.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { readCsvRows } from './csv';
import { readStatementFile } from './read';
import type { StatementRow } from './statement';

const DIR = '/work/shared/statements';

// File, format, currency, row count, [date, amount, bank id] of the first and the last row.
type Id = string | null | ReturnType<typeof expect.stringMatching>;
type Expected = [string, string, string | null, number, [string, number, Id], [string, number, Id]];

const FILES: Expected[] = [
  ['ofx1_cibc_checking_cad.qfx', 'ofx', 'CAD', 7, ['2001-03-12', -60, '2001030900211302'], ['2001-04-09', -40, '2001040900386291']],
  ['ofx1_nubank_creditcard_brl.ofx', 'ofx', 'BRL', 6, ['2024-03-23', -13, '11111111-UUID-4747-8883-111111111111'], ['2024-03-22', -959, '11111111-UUID-427c-8fc0-111111111111']],
  ['ofx2_capitalone360_checking_usd.qfx', 'ofx', 'USD', 4, ['2023-02-28', 0.01, '202302283828'], ['2023-01-12', 444.55, '202301121111']],
  ['ofx2_multiple_accounts_gbp.ofx', 'ofx', 'GBP', 3, ['2014-07-17', -3.98, '+201407170000001'], ['2014-07-01', 18.7, '+201405010000001']],
  ['qif_gnucash_web_bank_y2k_dates.qif', 'qif', null, 7, ['1999-03-25', -99.99, null], ['1999-03-18', -99.99, null]],
  ['qif_msmoney95_fr_latin1.qif', 'qif', null, 142, ['1995-01-01', -405, null], ['1995-12-31', -97.63, null]],
  ['camt053v02_dnb_lithuania_eur.xml', 'camt', 'EUR', 4, ['2015-12-31', -0.29, 'FC1261858984'], ['2015-12-31', -152.24, 'FC1260573115']],
  ['camt053v04_raiffeisen_ch_chf.xml', 'camt', 'CHF', 16, ['2017-04-01', -905.3, '210564431020000000024556150000'], ['2017-04-11', -16.8, '211092231020000000024556150000']],
  ['camt053v08_swiss_sps_chf.xml', 'camt', 'CHF', 1, ['2023-01-25', 1284.3, '8082230156M02SJ62/1010'], ['2023-01-25', 1284.3, '8082230156M02SJ62/1010']],
  ['mt940_abnamro_nl_eur.sta', 'mt940', 'EUR', 10, ['2011-05-24', -9, null], ['2011-05-24', -15, null]],
  ['mt940_german_sepa_two_accounts_eur.sta', 'mt940', 'EUR', 11, ['2007-09-04', 50990.05, '0724710333343453'], ['2007-09-04', -3572569.03, null]],
  ['csv_ing_de_latin1_header_line14.csv', 'csv', null, 9, ['2018-12-28', -5.5, null], ['2018-12-09', -2.9, null]],
  ['csv_ingdiba_at_soll_haben_latin1.csv', 'csv', null, 6, ['2013-12-31', 12.23, null], ['2013-08-13', 10, null]],
  ['csv_lloyds_uk_debit_credit_columns.csv', 'csv', null, 12, ['2024-01-15', -8.99, null], ['2023-12-01', 500, null]],
  // Its ID column (235-character ids) is taken as the bank's id.
  ['csv_dcu_us_mmddyyyy_dollar_amounts.csv', 'csv', null, 10, ['2021-12-31', -7971.39, expect.stringMatching(/^dwA4AEUAZQBKAGcAKwBGAG8A.{211}$/)], ['2021-12-15', 10000, expect.stringMatching(/^egBHAFMATQBCAGwAeABlAGoA/)]],
  // The zero-amount hold is left out (counted); the pending rows come in by their start date.
  ['csv_revolut_pending_entries.csv', 'csv', null, 8, ['2022-01-02', -250, null], ['2022-01-15', -73.58, null]],
];

const brief = (row: StatementRow) => [row.date, row.amount, row.bankId];

describe.skipIf(!existsSync(DIR))('real bank exports', () => {
  it.each(FILES)('%s', async (name, format, currency, count, first, last) => {
    const result = await readStatementFile(new Uint8Array(readFileSync(join(DIR, name))), name);
    if (result.kind === 'error') throw new Error(result.error);
    let rows: StatementRow[];
    if (result.kind === 'csv') {
      expect(format).toBe('csv');
      rows = (await readCsvRows(result.layout, result.layout.guess)).rows;
    } else {
      expect([result.statement.format, result.statement.currency]).toEqual([format, currency]);
      rows = result.statement.rows;
    }
    expect(rows).toHaveLength(count);
    expect(brief(rows[0]!)).toEqual(first);
    expect(brief(rows[rows.length - 1]!)).toEqual(last);
  });

  it('reads the texts banks write: accents in Latin-1, a payee glued to a QIF date, MT940 sub-fields cut mid-word', async () => {
    const rows = async (name: string) => {
      const result = await readStatementFile(new Uint8Array(readFileSync(join(DIR, name))), name);
      if (result.kind !== 'statement') throw new Error('not read');
      return result.statement.rows;
    };
    expect((await rows('qif_msmoney95_fr_latin1.qif')).at(-1)).toMatchObject({ merchant: 'Crédit Mutuel', note: 'Agios pour découvert du 15/10 au 24/10' });
    expect((await rows('qif_gnucash_web_bank_y2k_dates.qif'))[0]).toMatchObject({ merchant: 'Share Withdrawal' });
    expect((await rows('mt940_german_sepa_two_accounts_eur.sta'))[0]).toMatchObject({ merchant: 'KARL KAUFMANN' });
    expect((await rows('camt053v02_dnb_lithuania_eur.xml'))[0]).toMatchObject({ merchant: 'AB DNB Bankas', note: 'Sąskaitos aptarnavimo mokestis' });
  });
});
