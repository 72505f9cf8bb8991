// From a statement's rows to the document: group and icon from the user's own history,
// duplicates left out or unticked, and the import, its undo and its removal each one change that
// adds or takes away whole rows.
import { describe, expect, it } from 'vitest';

import { emptyData, importableDocument, type StoredRecord } from '../../data/document';
import { createStoreProvider, type Backing } from '../../data/provider';
import { setBtcPrice } from '../../market/prices';
import '../transactions';
import { editedSince, importStatement, removeImport, statementImports } from './imports';
import { defaultCategory, merchantKey, readHistory } from './match';
import { buildPreview, importRecords, markProbableDuplicates, recategorise, totalsOf, type PreviewRow } from './preview';
import type { StatementRow } from './statement';

function setup(transactions: StoredRecord[] = []) {
  let saves = 0;
  const doc = emptyData(new Date('2026-01-01T00:00:00Z'));
  doc.transactions = transactions;
  const backing: Backing = { load: async () => doc, persist: () => void saves++, eraseBacking: async () => undefined };
  let clock = Date.parse('2026-03-10T12:00:00Z');
  const provider = createStoreProvider('json-file', backing, { now: () => new Date((clock += 1000)) });
  let notes = 0;
  provider.subscribe(() => notes++);
  return { provider, saves: () => saves, notes: () => notes };
}

const held = (merchant: string, date: string, amountUsd: number, category: string, icon: string, extra: Partial<StoredRecord> = {}): StoredRecord => ({
  id: `h-${merchant}-${date}-${amountUsd}`,
  date,
  merchant,
  amountUsd,
  category,
  icon,
  createdAt: `${date}T10:00:00.000Z`,
  updatedAt: `${date}T10:00:00.000Z`,
  ...extra,
});

const row = (date: string, amount: number, merchant: string, bankId: string | null = null): StatementRow => ({
  date,
  amount,
  merchant,
  note: null,
  bankId,
  currency: null,
  line: 1,
});

const usd = (r: PreviewRow) => Math.abs(r.amount);

describe('merchants and their categories', () => {
  it.each([
    ['STARBUCKS #1234 SEATTLE WA', 'starbucks'],
    ['Starbucks 88 Seattle WA', 'starbucks'],
    ['AMAZON MKTPLACE PMTS xxxx4821', 'amazon mktplace pmts'],
    ['Tesco Stores 3021 London GB', 'tesco stores'],
    ['Acquisto/tancomat SOCAR 09.04.2017 / N. carta Maestro xxxxxxxx', 'acquisto tancomat socar n carta maestro'],
    ['Bäckerei Müller', 'bäckerei müller'],
    ['Café de Flore 12 Paris FR', 'café de flore'],
    ['AT&T\tWireless -- 0042', 'at&t wireless'],
    ['', ''],
  ])('%s compares as “%s”', (name, key) => {
    expect(merchantKey(name)).toBe(key);
  });

  it('takes the group and icon most recently given to the merchant, in the same direction, else a default', async () => {
    const history = await readHistory([
      held('Starbucks 12', '2026-01-05', 4, 'wasteful', 'coffee'),
      held('STARBUCKS 99', '2026-02-01', 5, 'discretionary', 'dining'),
      held('Starbucks 7', '2026-01-20', 4, 'necessary', 'grocery'),
      held('Employer Inc', '2026-01-31', 3000, 'income', 'salary'),
    ]);
    const preview = await buildPreview({
      rows: [row('2026-03-01', -4.5, 'STARBUCKS #55'), row('2026-03-02', 20, 'Starbucks refund'), row('2026-03-31', 3100, 'EMPLOYER INC'), row('2026-03-03', -900, 'Monthly rent')],
      currency: 'USD',
      history,
      priceOn: () => 80_000,
    });
    expect(preview.rows.map((r) => [r.group, r.icon])).toEqual([
      ['d', 'dining'],
      ['i', 'other-income'],
      ['i', 'salary'],
      ['n', 'home'],
    ]);
    expect(defaultCategory('Something new', false)).toEqual({ group: 'd', icon: 'other' });
  });

  it('changes one row, or every row of its merchant', async () => {
    const preview = await buildPreview({
      rows: [row('2026-03-01', -4, 'Kiosk 1'), row('2026-03-02', -5, 'KIOSK 2'), row('2026-03-03', -6, 'Bakery')],
      currency: 'USD',
      history: await readHistory([]),
      priceOn: () => null,
    });
    const [first] = preview.rows;
    expect(recategorise(preview.rows, first!, 'f', 'coffee', false).map((r) => r.group)).toEqual(['f', 'd', 'd']);
    expect(recategorise(preview.rows, first!, 'f', 'coffee', true).map((r) => [r.group, r.icon])).toEqual([
      ['f', 'coffee'],
      ['f', 'coffee'],
      ['d', 'other'],
    ]);
  });
});

describe('duplicates', () => {
  it('leaves out rows whose bank id was imported before (or came twice), and counts them', async () => {
    const history = await readHistory([held('Shop', '2026-02-01', 10, 'discretionary', 'other', { bankId: 'A1' })]);
    const preview = await buildPreview({
      rows: [row('2026-02-01', -10, 'Shop', 'A1'), row('2026-02-02', -11, 'Shop', 'A2'), row('2026-02-02', -11, 'Shop', 'A2'), row('2026-02-03', 0, 'Hold')],
      currency: 'USD',
      history,
      priceOn: () => null,
    });
    expect(preview.alreadyImported).toBe(2);
    expect(preview.rows.map((r) => r.bankId)).toEqual(['A2']);
  });

  it('unticks rows without ids that Pellory probably holds, one held row per statement row of that day', async () => {
    const history = await readHistory([
      held('Coffee Bar', '2026-02-01', 3.5, 'wasteful', 'coffee'),
      held('Salary', '2026-02-01', 3.5, 'income', 'salary'),
      held('Plaid row', '2026-02-02', 12, 'discretionary', 'other', { source: 'plaid', plaidTransactionId: 'p1' }),
    ]);
    const preview = await buildPreview({
      rows: [
        row('2026-02-01', -3.5, 'COFFEE BAR 22'),
        row('2026-02-01', -3.5, 'Coffee Bar'),
        row('2026-02-01', -3.6, 'Coffee Bar'),
        row('2026-02-02', -12, 'Plaid row'),
        row('2026-02-03', -3.5, 'Coffee Bar'),
      ],
      currency: 'USD',
      history,
      priceOn: () => null,
    });
    const marked = markProbableDuplicates(preview, history, usd);
    expect(marked.map((r) => [r.probable, r.ticked])).toEqual([
      [true, false],
      [false, true],
      [false, true],
      [true, false],
      [false, true],
    ]);
    // Converted amounts match within the rate's movement.
    const converted = markProbableDuplicates({ ...preview, rows: preview.rows.map((r) => ({ ...r, currency: 'EUR' })) }, history, (r) => Math.abs(r.amount) * 1.015);
    expect(converted[0]!.probable).toBe(true);
  });
});

describe('the import in the document', () => {
  async function prepared(provider: ReturnType<typeof setup>['provider'], rows: StatementRow[]) {
    const history = await readHistory(provider.doc.transactions);
    const preview = await buildPreview({ rows, currency: 'USD', history, priceOn: (date) => (date === '2026-03-01' ? 90_000 : null) });
    const now = new Date('2026-03-10T12:00:00Z');
    const importId = 'imp-1';
    const records = await importRecords(markProbableDuplicates(preview, history, usd), usd, importId, now);
    return { importId, records, now };
  }

  it('adds every ticked row in one change, with its price of the day, and remembers the mapping', async () => {
    const { provider, saves, notes } = setup([held('Old', '2026-01-01', 1, 'necessary', 'home')]);
    await provider.init();
    const before = provider.doc.transactions[0];
    const { importId, records, now } = await prepared(provider, [row('2026-03-01', -12.5, 'Shop', 'B1'), row('2026-03-02', 100, 'Refund')]);
    const [savesBefore, notesBefore] = [saves(), notes()];
    const mapping = { signature: 'date|payee|amount', mapping: { roles: { date: 0, payee: 1, amount: 2 }, order: null } };
    expect(importStatement(provider, { fileName: 'march.csv', format: 'csv', currency: 'USD', importId, rows: records, mapping }, now)).toEqual({ error: null });
    expect(saves() - savesBefore).toBe(1);
    expect(notes() - notesBefore).toBe(1);
    expect(provider.doc.transactions[0]).toBe(before);
    expect(provider.doc.transactions.slice(1).map((t) => [t.date, t.merchant, t.amountUsd, t.category, t.source, t.bankId, t.importId, t.btcPriceUsd])).toEqual([
      ['2026-03-01', 'Shop', 12.5, 'discretionary', 'statement', 'B1', 'imp-1', 90_000],
      ['2026-03-02', 'Refund', 100, 'income', 'statement', undefined, 'imp-1', null],
    ]);
    expect(statementImports(provider)).toEqual([{ id: 'imp-1', importedAt: now.toISOString(), fileName: 'march.csv', format: 'csv', count: 2, currency: 'USD' }]);
    expect(provider.statementImports!.mapping('date|payee|amount')).toEqual(mapping.mapping);

    // Undo takes away exactly those rows, in one change.
    const savesAtUndo = saves();
    expect(removeImport(provider, importId)).toEqual({ error: null, removed: 2 });
    expect(saves() - savesAtUndo).toBe(1);
    expect(provider.doc.transactions).toEqual([before]);
    expect(statementImports(provider)).toEqual([]);
  });

  it('counts the rows changed since the import, and a failed write leaves nothing behind', async () => {
    const { provider } = setup();
    await provider.init();
    const { importId, records, now } = await prepared(provider, [row('2026-03-01', -1, 'A'), row('2026-03-02', -2, 'B')]);
    importStatement(provider, { fileName: 'a.qif', format: 'qif', currency: 'USD', importId, rows: records }, now);
    provider.transactions!.update(records[0]!.id, { category: 'wasteful' });
    expect(editedSince(provider, importId)).toBe(1);

    const broken = createStoreProvider('local-storage', {
      load: async () => emptyData(),
      persist: () => {
        throw new Error('The quota has been exceeded.');
      },
      eraseBacking: async () => undefined,
    });
    await broken.init();
    const result = importStatement(broken, { fileName: 'a.qif', format: 'qif', currency: 'USD', importId, rows: records }, now);
    expect(result.error).toBe('The quota has been exceeded.');
    expect(broken.doc.transactions).toEqual([]);
    expect('statementImports' in broken.doc).toBe(false);
  });

  it('keeps documents without imports whole, refuses a malformed list, and travels in a backup', async () => {
    const wrap = (data: object) => ({ format: 'pellory-store', version: 5, exportedAt: '2026-01-01T00:00:00.000Z', data: { ...emptyData(), ...data } });
    expect(() => importableDocument(wrap({}))).not.toThrow();
    expect(() => importableDocument(wrap({ statementImports: {} }))).toThrow('statementImports is not a list');
    expect(() => importableDocument(wrap({ statementMappings: [] }))).toThrow('statementMappings is not a record');

    const { provider } = setup();
    await provider.init();
    const { importId, records, now } = await prepared(provider, [row('2026-03-01', -1, 'A')]);
    importStatement(provider, { fileName: 'a.ofx', format: 'ofx', currency: 'USD', importId, rows: records, mapping: { signature: 's', mapping: { roles: {}, order: null } } }, now);
    const restored = setup();
    await restored.provider.init();
    restored.provider.importAll(JSON.parse(JSON.stringify(provider.exportAll())));
    expect(statementImports(restored.provider)).toEqual(statementImports(provider));
    expect(restored.provider.statementImports!.mapping('s')).toEqual({ roles: {}, order: null });
    expect(removeImport(restored.provider, importId).removed).toBe(1);
  });

  it('totals the ticked rows in dollars and in sats at each row’s own price', async () => {
    setBtcPrice({ usd: 50_000 });
    const preview = await buildPreview({
      rows: [row('2026-03-01', -100, 'A'), row('2026-03-02', -50, 'B'), row('2026-03-03', 200, 'C')],
      currency: 'USD',
      history: await readHistory([]),
      priceOn: (date) => (date === '2026-03-01' ? 100_000 : null),
    });
    const rows = preview.rows.map((r) => (r.merchant === 'B' ? { ...r, ticked: false } : r));
    expect(totalsOf(rows, usd, 50_000)).toEqual({ count: 2, spentUsd: 100, incomeUsd: 200, spentSats: 100_000, incomeSats: 400_000 });
  });
});
