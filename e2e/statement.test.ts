// Bringing bank statements in, in the real window: a Windows-1252 CSV with semicolons, decimal
// commas and its header on the fourth line is mapped, previewed and imported, each row priced at
// its own day from the price history; Undo takes the rows away, the same file again adds nothing,
// and an OFX and a camt.053 file come in without any mapping.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { By, type WebDriver } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MarketFakes, PATHS, shapes } from './fakes/market';
import { dialogAnswers, launch, makeHome, ORIGIN, useServices, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

let home: AppHome;
let app: RunningApp | undefined;
let fakes: MarketFakes;
// Forty days of history, one point a day at noon UTC, each day's price different.
const history: [number, number][] = [];

beforeEach(async () => {
  home = makeHome();
  fakes = await MarketFakes.start();
  useServices(home, fakes.bases());
  fakes.spot(97_000);
  const now = new Date();
  const noon = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate(), 12) / 1000;
  history.length = 0;
  for (let i = 40; i >= 1; i--) history.push([noon - i * 86_400, 60_000 + i * 101]);
  fakes.answer('explorerCharts', PATHS.charts, shapes.charts(history));
  fakes.answer('explorer', PATHS.explorerHistory, shapes.explorerHistory(history));
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  await fakes.stop();
  home.remove();
});

const pad = (n: number) => String(n).padStart(2, '0');
// A local calendar day `n` days back, as YYYY-MM-DD and as a German bank writes it.
function daysBack(n: number): { iso: string; german: string } {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return { iso: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, german: `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()}` };
}

function historyPrice(day: string): number | null {
  const point = history.find(([t]) => new Date(t * 1000).toISOString().slice(0, 10) === day);
  return point ? point[1] : null;
}

type Row = Record<string, unknown>;
const statementRows = (importId?: string) =>
  (readStore(home).data.transactions as Row[]).filter((t) => t.source === 'statement' && (importId === undefined || t.importId === importId));

async function text(driver: WebDriver, selector: string): Promise<string | null> {
  return driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
}

async function press(driver: WebDriver, label: string): Promise<void> {
  const button = await driver.wait(async () => (await driver.findElements(By.xpath(`//button[normalize-space(.)='${label}']`)))[0], 10_000, `the button “${label}”`);
  await button!.click();
}

// Opens the import from the spending page and chooses `file`.
async function choose(driver: WebDriver, dialogs: ReturnType<typeof dialogAnswers>, file: string): Promise<void> {
  dialogs.answer({ open: file });
  await press(driver, 'Import statement');
  await press(driver, 'Choose a statement file…');
}

// Waits until the preview has read the history and the prices and offers `label`.
async function importReads(driver: WebDriver, label: string): Promise<void> {
  await driver.wait(async () => (await text(driver, '.statement-import')) === label, 15_000, label);
}

describe('statement import', () => {
  it('maps, previews and imports a bank CSV, undoes it, adds nothing twice, and reads OFX and camt.053 as they are', async () => {
    const [d1, d2, d3] = [daysBack(10), daysBack(5), daysBack(2)];
    const csv = join(home.root, 'umsaetze.csv');
    writeFileSync(
      csv,
      Buffer.from(
        'Kontoauszug;Girokonto\r\nIBAN;DE00 1234 5678 9000 0000 00\r\n' +
          `Zeitraum;${d1.german} - ${d3.german}\r\n` +
          'Buchungstag;Valuta;Auftraggeber/Empfänger;Verwendungszweck;Betrag;Währung\r\n' +
          `${d1.german};${d1.german};Bäckerei Müller;Brötchen;-3,50;EUR\r\n` +
          `${d2.german};${d2.german};Café Kränzler;Kuchen;-12,80;EUR\r\n` +
          `${d3.german};${d3.german};Arbeitgeber GmbH;Gehalt;1.250,00;EUR\r\n`,
        'latin1',
      ),
    );
    const compact = (iso: string) => iso.replaceAll('-', '');
    const ofx = join(home.root, 'card.qfx');
    writeFileSync(
      ofx,
      `<?xml version="1.0" encoding="UTF-8"?>\n<?OFX OFXHEADER="200" VERSION="202" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>\n` +
        '<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CURDEF>USD</CURDEF><BANKTRANLIST>\n' +
        `<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>${compact(d1.iso)}120000</DTPOSTED><TRNAMT>-42.00</TRNAMT><FITID>CARD-1</FITID><NAME>Hardware Store</NAME></STMTTRN>\n` +
        `<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>${compact(d2.iso)}</DTPOSTED><TRNAMT>-8.25</TRNAMT><FITID>CARD-2</FITID><NAME>Lunch Place</NAME></STMTTRN>\n` +
        '</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>\n',
    );
    const camt = join(home.root, 'statement.xml');
    const entry = (ref: string, day: string, amount: string, mark: string, party: string) =>
      `<Ntry><Amt Ccy="EUR">${amount}</Amt><CdtDbtInd>${mark}</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts><BookgDt><Dt>${day}</Dt></BookgDt><AcctSvcrRef>${ref}</AcctSvcrRef>` +
      `<NtryDtls><TxDtls><RltdPties><${mark === 'DBIT' ? 'Cdtr' : 'Dbtr'}><Pty><Nm>${party}</Nm></Pty></${mark === 'DBIT' ? 'Cdtr' : 'Dbtr'}></RltdPties></TxDtls></NtryDtls></Ntry>\n`;
    writeFileSync(
      camt,
      '<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt><Stmt>\n' +
        entry('CAMT-1', d2.iso, '60.00', 'DBIT', 'City Energy') +
        entry('CAMT-2', d3.iso, '15.00', 'CRDT', 'Friend') +
        '<Ntry><Amt Ccy="EUR">9.99</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts><Cd>PDNG</Cd></Sts><BookgDt><Dt>' + d3.iso + '</Dt></BookgDt></Ntry>\n' +
        '</Stmt></BkToCstmrStmt></Document>\n',
    );

    seedStore(home, wrapper({ onboardingCompleted: true, preferredCurrency: 'EUR' }));
    const dialogs = dialogAnswers(home);
    app = await launch(home, dialogs.env);
    const driver = app.driver;
    await driver.get(`${ORIGIN}/spending`);
    // Euros become dollars at the live rate, so the quote must be in first.
    await driver.wait(async () => (await text(driver, '.price-pill'))?.includes('87,300'), 10_000, 'the live price (in euros)');

    // The CSV: its columns are mapped once, with the bank's names guessed.
    await choose(driver, dialogs, csv);
    await driver.wait(async () => (await driver.findElements(By.css('.statement-map'))).length === 1, 10_000, 'the mapping step');
    const roles = await driver.executeScript<string[]>("return [...document.querySelectorAll('.statement-map-role')].map((s) => s.value)");
    expect(roles).toEqual(['date', '', 'payee', 'description', 'amount', '']);
    await press(driver, 'Continue');
    await importReads(driver, 'Import 3 transactions');
    await press(driver, 'Import 3 transactions');
    // Undo takes the rows away again (the toast is there as soon as the rows are).
    const undo = await driver.wait(async () => (await driver.findElements(By.css('.import-notice .toast-action')))[0], 10_000, 'the import notice');
    expect(await text(driver, '.import-notice .toast-text')).toBe('Imported 3 transactions');
    // The toast rises into place where it rests, centred: its rise, started again and held at
    // its first frame, moves it up and down only. (The rise is then finished, so Undo is still.)
    const drift = await driver.executeScript<number>(`
      const toast = document.querySelector('.import-notice');
      toast.style.animation = 'none';
      void toast.offsetWidth;
      toast.style.animation = '';
      const [rise] = toast.getAnimations();
      rise.pause();
      rise.currentTime = 0;
      const first = toast.getBoundingClientRect();
      rise.finish();
      const rest = toast.getBoundingClientRect();
      return Math.abs(first.left - rest.left);`);
    expect(drift).toBeLessThan(1);
    await undo!.click();
    await driver.wait(async () => {
      const doc = readStore(home).data as Row;
      return (doc.statementImports as Row[] | undefined)?.length === 0 && statementRows().length === 0;
    }, 10_000, 'the undone import saved');

    // The same file again: the layout is remembered, so straight to the preview.
    await choose(driver, dialogs, csv);
    await importReads(driver, 'Import 3 transactions');
    expect(await driver.findElements(By.css('.statement-map'))).toHaveLength(0);
    await press(driver, 'Import 3 transactions');
    await driver.wait(async () => statementRows().length === 3, 10_000, 'the import saved');
    const eur = 0.9; // the fakes' price in euros over the price in dollars
    const stored = statementRows().map((t) => [t.date, t.merchant, t.note, Math.round((t.amountUsd as number) * 100) / 100, t.category, t.btcPriceUsd]);
    expect(stored).toEqual([
      [d1.iso, 'Bäckerei Müller', 'Brötchen', Math.round((3.5 / eur) * 100) / 100, 'discretionary', historyPrice(d1.iso)],
      [d2.iso, 'Café Kränzler', 'Kuchen', Math.round((12.8 / eur) * 100) / 100, 'wasteful', historyPrice(d2.iso)],
      [d3.iso, 'Arbeitgeber GmbH', 'Gehalt', Math.round((1250 / eur) * 100) / 100, 'income', historyPrice(d3.iso)],
    ]);
    expect([d1, d2, d3].every((d) => historyPrice(d.iso) !== null)).toBe(true);

    // Once more: every row is probably in Pellory already, so nothing is ticked.
    await choose(driver, dialogs, csv);
    await driver.wait(async () => (await driver.findElements(By.css('.statement-probable'))).length === 3, 15_000, 'the rows marked as held');
    expect(await text(driver, '.statement-import')).toBe('Import 0 transactions');
    await driver.findElement(By.css('.statement-dialog .modal-close')).click();

    // OFX and camt.053: no mapping, the bank's ids kept, the pending camt entry left out.
    await choose(driver, dialogs, ofx);
    await importReads(driver, 'Import 2 transactions');
    await press(driver, 'Import 2 transactions');
    await driver.wait(async () => statementRows().length === 5, 10_000, 'the OFX import saved');
    await choose(driver, dialogs, camt);
    await importReads(driver, 'Import 2 transactions');
    await press(driver, 'Import 2 transactions');
    await driver.wait(async () => statementRows().length === 7, 10_000, 'both imports saved');
    const byBank = statementRows()
      .filter((t) => t.bankId !== undefined)
      .map((t) => [t.bankId, t.date, Math.round((t.amountUsd as number) * 100) / 100, t.category, t.btcPriceUsd]);
    expect(byBank).toEqual([
      ['CARD-1', d1.iso, 42, 'discretionary', historyPrice(d1.iso)],
      ['CARD-2', d2.iso, 8.25, 'discretionary', historyPrice(d2.iso)],
      ['CAMT-1', d2.iso, Math.round((60 / eur) * 100) / 100, 'necessary', historyPrice(d2.iso)],
      ['CAMT-2', d3.iso, Math.round((15 / eur) * 100) / 100, 'income', historyPrice(d3.iso)],
    ]);

    // Settings lists the three imports, newest first.
    await driver.get(`${ORIGIN}/settings`);
    await driver.wait(async () => (await driver.findElements(By.css('.settings-import'))).length === 3, 10_000, 'the imports in Settings');
    const lines = await driver.executeScript<string[]>("return [...document.querySelectorAll('.settings-import-text')].map((e) => e.textContent)");
    expect(lines.map((line) => line.split(' · ').slice(1))).toEqual([
      ['statement.xml', '2 rows'],
      ['card.qfx', '2 rows'],
      ['umsaetze.csv', '3 rows'],
    ]);
  });
});
