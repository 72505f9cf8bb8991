// A bank statement of 10,000 rows brought into a document of 100,000 transactions in the real
// window: the time from choosing the file to the preview ready to import (for a CSV, a camt.053
// and an OFX file), and the longest gap between two frames while the rows are imported, until
// the toast shows (the pages' own work) and until the store file has been replaced (the save
// included). Run by `make bench` (under Xvfb, with a private keyring). Prints figures; asserts
// nothing.
import { statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, bench } from 'vitest';

import { dialogAnswers, launch, makeHome, useServices } from '../e2e/harness';
import { seedStore, wrapper } from '../e2e/store-fixture';
import { startTenYearMarket } from './market';
import { bigDocument, random } from './bigDocument';

const ROWS = 10_000;
const DOCUMENT = Number(process.env.PELLORY_BENCH_STATEMENT_DOCUMENT ?? 100_000);

const pad = (n: number) => String(n).padStart(2, '0');
const MERCHANTS = ['Blue Bottle Coffee', 'Whole Foods 1234 Austin TX', 'Shell 55', 'Cinema', 'Hardware Store', 'Acme Payroll', 'Corner Bakery', 'Pharmacy 9'];

// Rows over the last year, in the three formats.
function statementRows() {
  const next = random(7);
  const now = Date.now();
  return Array.from({ length: ROWS }, (_, i) => {
    const d = new Date(now - Math.floor((i / ROWS) * 360 + 2) * 86_400_000);
    const merchant = MERCHANTS[i % MERCHANTS.length]!;
    const amount = merchant === 'Acme Payroll' ? 2000 + Math.round(next() * 100000) / 100 : -Math.round((2 + next() * 200) * 100) / 100;
    return { iso: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, merchant: `${merchant} ${i}`, amount, id: `ID-${i}` };
  });
}

function files(dir: string): Record<'csv' | 'camt' | 'ofx', string> {
  const rows = statementRows();
  const csv = join(dir, 'big.csv');
  writeFileSync(
    csv,
    Buffer.from(
      'Konto;Girokonto\r\nBuchungstag;Auftraggeber/Empfänger;Verwendungszweck;Betrag\r\n' +
        rows.map((r) => `${r.iso.slice(8)}.${r.iso.slice(5, 7)}.${r.iso.slice(0, 4)};${r.merchant};Kartenzahlung ${r.id};${r.amount.toFixed(2).replace('.', ',')}\r\n`).join(''),
      'latin1',
    ),
  );
  const camt = join(dir, 'big.xml');
  writeFileSync(
    camt,
    '<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt><Stmt>\n' +
      rows
        .map(
          (r) =>
            `<Ntry><Amt Ccy="EUR">${Math.abs(r.amount).toFixed(2)}</Amt><CdtDbtInd>${r.amount < 0 ? 'DBIT' : 'CRDT'}</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>` +
            `<BookgDt><Dt>${r.iso}</Dt></BookgDt><AcctSvcrRef>${r.id}</AcctSvcrRef><NtryDtls><TxDtls><RltdPties><${r.amount < 0 ? 'Cdtr' : 'Dbtr'}><Pty><Nm>${r.merchant}</Nm></Pty>` +
            `</${r.amount < 0 ? 'Cdtr' : 'Dbtr'}></RltdPties><RmtInf><Ustrd>Payment ${r.id}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`,
        )
        .join('') +
      '</Stmt></BkToCstmrStmt></Document>\n',
  );
  const ofx = join(dir, 'big.ofx');
  writeFileSync(
    ofx,
    'OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKTRANLIST>\n' +
      rows.map((r) => `<STMTTRN><TRNTYPE>OTHER<DTPOSTED>${r.iso.replaceAll('-', '')}<TRNAMT>${r.amount.toFixed(2)}<FITID>${r.id}<NAME>${r.merchant}</STMTTRN>\n`).join('') +
      '</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n',
  );
  return { csv, camt, ofx };
}

// In the page, from now on: the longest gap between two frames (\`__gaps.max\`, kept by a frame
// callback) and the longest the page's event loop was held (\`__gaps.held\`, kept by a chain of
// timers: under a loaded machine the frame clock itself may starve, the event loop tells what the
// page's own work held up).
const WATCH_FRAMES = `
  const g = window.__gaps = { max: 0, last: performance.now(), held: 0, lastTimer: performance.now(), on: true };
  const tick = () => { const now = performance.now(); g.max = Math.max(g.max, now - g.last); g.last = now; if (g.on) requestAnimationFrame(tick); };
  const timer = () => { const now = performance.now(); g.held = Math.max(g.held, now - g.lastTimer); g.lastTimer = now; if (g.on) setTimeout(timer, 0); };
  requestAnimationFrame(tick);
  setTimeout(timer, 0);`;

// Presses the button whose text is arguments[0] (an exact text), then answers once the element
// arguments[1] holds the text arguments[2]: the time in ms and the longest frame gap meanwhile.
// With arguments[3] true, the frames are still watched after the answer (until \`__gaps.on\` is
// set false).
const PRESS_AND_WAIT = `
  const done = arguments[arguments.length - 1];
  const [label, selector, want, keepWatching] = arguments;
  ${WATCH_FRAMES}
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  const start = performance.now();
  button.click();
  const check = () => {
    const found = document.querySelector(selector);
    if (found && (want === null || found.textContent.trim() === want)) { window.__gaps.on = keepWatching === true; done([performance.now() - start, window.__gaps.max, window.__gaps.held]); }
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

// Answers once the document is saved (or the save failed), without asking for the save: it is
// made when the page would make it for the user.
const SAVED = `
  const done = arguments[arguments.length - 1];
  const provider = window.__pellory.provider;
  let off = () => {};
  const check = () => {
    const status = provider.saveStatus();
    if (status.failure) { off(); done(String(status.failure.error)); }
    else if (!status.unsaved && !status.saving) { off(); done(true); }
  };
  off = provider.onSaveStatus(check);
  check();`;

// A duration with the longest frame gap and the longest hold of the event loop meanwhile.
type Timed = [ms: number, frameGap: number, held: number];

interface Figures {
  format: string;
  toPreview: Timed;
  imported?: string;
  toToast?: Timed;
  toFile?: Timed;
}
const results: Figures[] = [];
let measured = false;

const add = (a: Timed, b: Timed): Timed => [a[0] + b[0], Math.max(a[1], b[1]), Math.max(a[2], b[2])];

bench(
  `a statement of ${ROWS.toLocaleString('en-US')} rows into ${DOCUMENT.toLocaleString('en-US')} transactions`,
  async () => {
    if (measured) return;
    measured = true;
    const fakes = await startTenYearMarket();
    const home = makeHome();
    useServices(home, fakes.bases());
    const paths = files(home.root);
    seedStore(home, wrapper({ onboardingCompleted: true, preferredCurrency: 'EUR' }, bigDocument(DOCUMENT)));
    const dialogs = dialogAnswers(home);
    const app = await launch(home, dialogs.env);
    try {
      const driver = app.driver;
      await driver.manage().setTimeouts({ script: 120_000 });
      await driver.get('pellory-app://app/spending');
      await driver.wait(async () => (await driver.executeScript<number>("return document.querySelectorAll('.spending-table tr').length")) > 0, 60_000);
      await driver.wait(async () => (await driver.executeScript<string>("return document.querySelector('.price-pill')?.textContent ?? ''")).includes('87,300'), 30_000);
      // Closed and opened again in two steps, so that the dialog starts afresh. A person takes a
      // moment before choosing a file (here the file dialog answers at once): the dialog has
      // opened, and started reading the history it compares rows with, by then.
      const open = async () => {
        await driver.executeScript('window.__pelloryOpenModal(null)');
        await driver.executeScript("window.__pelloryOpenModal('csv')");
        await new Promise((r) => setTimeout(r, 1000));
      };
      // The preview is ready once it shows its rows (some may be unticked as already held).
      const READY = '.statement-preview .statement-table';
      const press = (label: string, selector: string, keepWatching = false) =>
        driver.executeAsyncScript<Timed>(PRESS_AND_WAIT, label, selector, null, keepWatching);

      // The CSV: the mapping step, then the preview.
      dialogs.answer({ open: paths.csv });
      await open();
      results.push({ format: 'CSV', toPreview: add(await press('Choose a statement file…', '.statement-map'), await press('Continue', READY)) });
      for (const format of ['camt', 'ofx'] as const) {
        dialogs.answer({ open: paths[format] });
        await open();
        results.push({ format: format === 'camt' ? 'camt.053' : 'OFX', toPreview: await press('Choose a statement file…', READY) });
      }

      // The OFX's rows imported: until the toast, then until the store file has been replaced by the
      // save that carries them, made when the page makes it (the frames watched from the press to
      // the end). A person looks at the preview before importing it.
      await new Promise((r) => setTimeout(r, 1000));
      const last = results[results.length - 1]!;
      last.imported = await driver.executeScript<string>("return document.querySelector('.statement-import').textContent.trim()");
      const pressedAt = Date.now();
      last.toToast = await press(last.imported, '.import-notice', true);
      const saved = await driver.executeAsyncScript<true | string>(SAVED);
      // (Its time, not its inode: a file replaced twice may get its first inode number back.)
      const stored = statSync(home.storeFile);
      const replacedAt = saved === true && stored.ctimeMs >= pressedAt ? stored.ctimeMs : NaN;
      if (saved !== true) console.log(`statement: the import was not saved: ${saved}`);
      await new Promise((r) => setTimeout(r, 200));
      const [frameGap, held] = await driver.executeScript<[number, number]>('window.__gaps.on = false; return [window.__gaps.max, window.__gaps.held]');
      last.toFile = [replacedAt - pressedAt, frameGap, held];
    } catch (error) {
      const shown = await app.driver.executeScript<string>("return document.querySelector('.modal-card')?.textContent ?? '(no dialog)'").catch(() => '');
      console.log(`statement: failed: ${error instanceof Error ? error.message : error}; the window showed: ${shown.slice(0, 300)}`);
    } finally {
      await app.quit();
      home.remove();
      await fakes.stop();
    }
  },
  { iterations: 1, warmupIterations: 0, time: 0 },
);

afterAll(() => {
  const timed = ([ms, frameGap, held]: Timed) => `${ms.toFixed(0)} ms (longest frame gap ${frameGap.toFixed(0)} ms, event loop held at most ${held.toFixed(0)} ms)`;
  for (const r of results) {
    console.log(`statement: ${r.format}, ${ROWS.toLocaleString('en-US')} rows, document of ${DOCUMENT.toLocaleString('en-US')}: chosen → preview ready ${timed(r.toPreview)}`);
    if (r.toToast && r.toFile) {
      console.log(`statement: ${r.imported} → toast ${timed(r.toToast)}; → store file replaced ${timed(r.toFile)}`);
    }
  }
});
