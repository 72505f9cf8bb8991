// From a chosen file's bytes to a statement: the text decoded, the format told from the content
// (the name's extension only breaks a tie), and the format's reader run. CSV files stop half-way:
// their columns must be mapped first (see csv.ts).

import { isCamt, readCamt } from './camt';
import { readCsvLayout, type CsvLayout } from './csv';
import { decodeStatement } from './decode';
import { isMt940, readMt940 } from './mt940';
import { isOfx, readOfx } from './ofx';
import { isQif, readQif } from './qif';
import { createSlicer, type Slicer } from './slices';
import { StatementError, type Statement } from './statement';

export type ReadResult =
  | { kind: 'statement'; statement: Statement; encoding: string }
  | { kind: 'csv'; layout: CsvLayout; encoding: string }
  | { kind: 'error'; error: string };

export async function readStatementFile(bytes: Uint8Array, fileName: string, slicer: Slicer = createSlicer()): Promise<ReadResult> {
  try {
    const { text, encoding } = decodeStatement(bytes);
    const extension = /\.([a-z0-9]+)$/i.exec(fileName)?.[1]?.toLowerCase() ?? '';
    const head = text.trimStart();
    let statement: Statement | null = null;
    if (isOfx(text)) statement = await readOfx(text, slicer);
    else if (head.startsWith('<')) {
      if (!isCamt(text)) throw new StatementError('This XML file is neither a camt.053 statement nor an OFX file.');
      statement = await readCamt(text, slicer);
    } else if (isQif(text)) statement = await readQif(text, slicer);
    else if (isMt940(text) || ((extension === 'sta' || extension === '940') && /(^|\n):61:/.test(text))) statement = await readMt940(text, slicer);
    if (statement) {
      if (statement.rows.length === 0) throw new StatementError('This statement holds no booked transactions.');
      return { kind: 'statement', statement, encoding };
    }
    return { kind: 'csv', layout: await readCsvLayout(text, slicer), encoding };
  } catch (error) {
    if (error instanceof StatementError) return { kind: 'error', error: error.message };
    return { kind: 'error', error: `This file could not be read: ${error instanceof Error ? error.message : String(error)}` };
  }
}
