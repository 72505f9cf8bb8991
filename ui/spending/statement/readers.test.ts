// @vitest-environment happy-dom
// Each statement format over small files written for these tests: what rows come out, and what
// a broken file is told.
import { describe, expect, it } from 'vitest';

import { readCsvRows, type CsvLayout } from './csv';
import { readStatementFile, type ReadResult } from './read';
import type { StatementRow } from './statement';

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const bytes = (text: string) => new TextEncoder().encode(text);

async function read(text: string | Uint8Array, name = 'statement.txt'): Promise<ReadResult> {
  return readStatementFile(typeof text === 'string' ? bytes(text) : text, name);
}

// The rows as [date, amount, merchant, note, bank id].
const brief = (rows: StatementRow[]) => rows.map((r) => [r.date, r.amount, r.merchant, r.note, r.bankId]);

async function csvRows(text: string | Uint8Array): Promise<{ layout: CsvLayout; rows: StatementRow[]; skipped: number }> {
  const result = await read(text, 'export.csv');
  if (result.kind !== 'csv') throw new Error(result.kind === 'error' ? result.error : 'not a CSV');
  return { layout: result.layout, ...(await readCsvRows(result.layout, result.layout.guess)) };
}

async function errorOf(text: string | Uint8Array, name?: string): Promise<string> {
  const result = await read(text, name);
  if (result.kind !== 'error') throw new Error('read without an error');
  return result.error;
}

describe('CSV', () => {
  it('reads a Windows-1252 export with semicolons, decimal commas and the header below the account lines', async () => {
    const file = latin1(
      'Konto;DE12 3456\nZeitraum;01.03.2025 - 31.03.2025\nSaldo;1.234,56;EUR\n' +
        'Buchung;Valuta;Auftraggeber/Empfänger;Verwendungszweck;Betrag;Währung\n' +
        '03.03.2025;03.03.2025;Bäckerei Müller;Brötchen;-3,50;EUR\n' +
        '14.03.2025;15.03.2025;Arbeitgeber GmbH;Gehalt März;2.500,00;EUR\n' +
        ';;;;;\nSumme;;;;2.496,50;EUR\n',
    );
    const { layout, rows } = await csvRows(file);
    expect(layout.headerRow).toBe(3);
    expect(layout.table.delimiter).toBe(';');
    expect(layout.signature).toBe('buchung|valuta|auftraggeber/empfänger|verwendungszweck|betrag|währung');
    expect(brief(rows)).toEqual([
      ['2025-03-03', -3.5, 'Bäckerei Müller', 'Brötchen', null],
      ['2025-03-14', 2500, 'Arbeitgeber GmbH', 'Gehalt März', null],
    ]);
    expect(rows.map((r) => r.line)).toEqual([5, 6]);
  });

  it.each([
    [
      'separate debit and credit columns, a trailing comma on the header',
      'Date,Description,Debit Amount,Credit Amount,Balance,\n15/01/2024,CARD SHOP,8.99,,100.00\n16/01/2024,SALARY,,2000,2100.00\n',
      [
        ['2024-01-15', -8.99, 'CARD SHOP', null, null],
        ['2024-01-16', 2000, 'SALARY', null, null],
      ],
    ],
    [
      'an amount with a credit/debit mark, tabs, and an id column',
      'Booking date\tPayee\tAmount\tCR/DR\tID\n2024-12-31\tCafé\t4.20\tDR\tA1\n2025-01-02\tRefund\t10.00\tCR\tA2\n',
      [
        ['2024-12-31', -4.2, 'Café', null, 'A1'],
        ['2025-01-02', 10, 'Refund', null, 'A2'],
      ],
    ],
    [
      'quoted fields with line breaks, pipes, trailing minus and parentheses',
      'Date|Description|Amount\n12/31/2024|"Two-line\ndescription"|12.00-\n12/30/2024|"Fee"|(1.50)\n12/29/2024|Deposit|1,234.56\n',
      [
        ['2024-12-31', -12, 'Two-line description', null, null],
        ['2024-12-30', -1.5, 'Fee', null, null],
        ['2024-12-29', 1234.56, 'Deposit', null, null],
      ],
    ],
    [
      'no header at all, spaces grouping thousands',
      '31 Dec 2024;Loyer;-1 234,56\n02 Jan 2025;Salaire;2 000,00\n',
      [
        ['2024-12-31', -1234.56, 'Loyer', null, null],
        ['2025-01-02', 2000, 'Salaire', null, null],
      ],
    ],
  ])('%s', async (_, text, expected) => {
    expect(brief((await csvRows(text)).rows)).toEqual(expected);
  });

  it('keeps line numbers through quoted line breaks, and names the line of a bad value', async () => {
    const result = await read('Date,Payee,Amount\n2024-01-01,"A\nB",1.00\n2024-01-02,C,x1\n2024-01-03,D,2.00\n', 'a.csv');
    if (result.kind !== 'csv') throw new Error('not a CSV');
    await expect(readCsvRows(result.layout, { roles: { date: 0, payee: 1, amount: 2 }, order: null })).rejects.toThrow('Line 4: “x1” is not an amount.');
    const bad = await csvRows('Date,Payee,Amount\n2024-01-01,A,1.00\n2024-13-45,B,2.00\n2024-01-03,C,3.00\n').catch((e: Error) => e.message);
    expect(bad).toBe('Line 3: “2024-13-45” is not a date.');
  });

  it('leaves out rows without a date or amount and says how many', async () => {
    const { rows, skipped } = await csvRows('Date,Payee,Amount\n2024-01-01,A,1.00\n,Pending,2.00\n2024-01-02,Hold,0.00\n2024-01-03,B,3.00\n');
    expect(rows.map((r) => r.merchant)).toEqual(['A', 'B']);
    expect(skipped).toBe(2);
  });

  it('asks for the order of day and month only when the dates cannot tell', async () => {
    const ambiguous = await read('Date,Payee,Amount\n01/02/2024,A,1.00\n03/04/2024,B,2.00\n', 'a.csv');
    expect(ambiguous.kind === 'csv' && ambiguous.layout.guess.order).toBe(null);
    const clear = await read('Date,Payee,Amount\n01/02/2024,A,1.00\n03/14/2024,B,2.00\n', 'a.csv');
    expect(clear.kind === 'csv' && clear.layout.guess.order).toBe('mdy');
  });

  it.each([
    ['a file of one column', 'Date\n2024-01-01\n2024-01-02\n', 'This file has only one column'],
    ['a file without dates', 'Name,Amount\nA,1\nB,2\n', 'No rows of transactions were found'],
  ])('refuses %s', async (_, text, message) => {
    expect(await errorOf(text, 'x.csv')).toContain(message);
  });

  it('refuses a file of a million rows before reading it all', async () => {
    const text = 'Date,Payee,Amount\n' + '2024-01-01,Coffee,-3.50\n'.repeat(1_000_000);
    expect(await errorOf(text, 'huge.csv')).toBe('This file holds more than 100,000 rows, more than any bank statement; choose a shorter period.');
  });
});

const OFX1 = `OFXHEADER:100
DATA:OFXSGML
VERSION:102
CHARSET:1252

<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS></SONRS></SIGNONMSGSRSV1>
<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STMTRS><CURDEF>CAD<BANKACCTFROM><BANKID>1<ACCTID>2<ACCTTYPE>CHECKING</BANKACCTFROM>
<BANKTRANLIST><DTSTART>20240101<DTEND>20240131
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105120000.000[-5:EST]<TRNAMT>-60.00<FITID>F1<MEMO>ATM 9TH & VICTORIA</STMTTRN>
<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240131<TRNAMT>1500<FITID>F2<NAME>Payroll<MEMO></MEMO></STMTTRN>
</BANKTRANLIST><LEDGERBAL><BALAMT>100<DTASOF>20240131</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1>
<CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CURDEF>USD<BANKTRANLIST>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240110<TRNAMT>-13.00<FITID>C1<NAME>Diner<MEMO>card 1234
</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>`;

const OFX2 = `<?xml version="1.0" encoding="UTF-8"?>
<?OFX OFXHEADER="200" VERSION="202" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>
<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>GBP</CURDEF>
<BANKTRANLIST>
<STMTTRN><TRNTYPE>PAYMENT</TRNTYPE><DTPOSTED>20140717000000[-5:EST]</DTPOSTED><TRNAMT>-3.98</TRNAMT><FITID>+1</FITID><NAME>TESCO &amp; CO</NAME></STMTTRN>

<STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20140716</DTPOSTED><TRNAMT>500</TRNAMT><FITID>+2</FITID><PAYEE><NAME>RENT MONEY</NAME></PAYEE><MEMO>June</MEMO></STMTTRN>
</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`;

describe('OFX', () => {
  it('reads OFX 1 (unclosed leaves, an unescaped &) across bank and credit-card statements', async () => {
    const result = await read(latin1(OFX1), 'a.qfx');
    if (result.kind !== 'statement') throw new Error('not read');
    expect(result.statement.format).toBe('ofx');
    expect(result.statement.currency).toBe('CAD');
    expect(result.statement.rows.map((r) => [r.date, r.amount, r.merchant, r.note, r.bankId, r.currency])).toEqual([
      ['2024-01-05', -60, 'ATM 9TH & VICTORIA', null, 'F1', 'CAD'],
      ['2024-01-31', 1500, 'Payroll', null, 'F2', 'CAD'],
      ['2024-01-10', -13, 'Diner', 'card 1234', 'C1', 'USD'],
    ]);
  });

  it('reads OFX 2 as XML', async () => {
    const result = await read(OFX2, 'a.ofx');
    if (result.kind !== 'statement') throw new Error(result.kind === 'error' ? result.error : 'not read');
    expect(result.statement.currency).toBe('GBP');
    expect(brief(result.statement.rows)).toEqual([
      ['2014-07-17', -3.98, 'TESCO & CO', null, '+1'],
      ['2014-07-16', 500, 'RENT MONEY', 'June', '+2'],
    ]);
    expect(result.statement.rows.map((r) => r.line)).toEqual([5, 7]);
  });

  it.each([
    ['malformed XML, naming its line', OFX2.replace('<TRNAMT>500</TRNAMT>', '<TRNAMT>500</TRNAM>'), /^Line 7: the XML is malformed: /],
    ['an amount that is none', OFX2.replace('-3.98', 'n/a'), /^Line 5: a transaction's amount \(TRNAMT\) “n\/a” cannot be read\.$/],
    ['a file without a statement', '<?xml version="1.0"?><?OFX OFXHEADER="200"?><OFX><SIGNONMSGSRSV1/></OFX>', /no bank or credit-card statement/],
  ])('refuses %s', async (_, text, message) => {
    expect(await errorOf(text, 'a.ofx')).toMatch(message);
  });
});

describe('XML safety', () => {
  const bomb = `<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><Stmt><Ntry><Amt Ccy="EUR">&lol3;</Amt></Ntry></Stmt></BkToCstmrStmt></Document>`;
  const external = `<?xml version="1.0"?>
<!DOCTYPE OFX [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<?OFX OFXHEADER="200"?><OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD</CURDEF><BANKTRANLIST><STMTTRN><DTPOSTED>20240101</DTPOSTED><TRNAMT>1</TRNAMT><NAME>&secret;</NAME></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>`;
  it.each([
    ['an entity bomb', bomb],
    ['an external entity', external],
  ])('refuses %s without expanding or fetching anything', async (_, text) => {
    expect(await errorOf(text, 'a.xml')).toBe(
      'Line 2: the file declares a document type (DTD) or entities, which a bank statement never needs; Pellory does not read such files, so nothing in it is expanded or fetched.',
    );
  });
});

describe('QIF', () => {
  it('reads bank and credit-card sections, their date forms, and passes over the rest', async () => {
    const file = latin1(
      '!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/01/95\nT5,762.36\nPOpening Balance\nL[Checking]\n^\n' +
        "D12/31'24\nT-1,405.00\nPCâble TV\nMDecember\nN1001\n^\nD03/25/099Share Withdrawal\nU-99.99\nPShare Withdrawal\nSFood\n$-50.00\nSFun\n$-49.99\n^\n" +
        '!Type:Cat\nNFood\n^\n!Type:CCard\nD 1/ 5/25\nT-12.50\nMLunch\n^\n',
    );
    const result = await read(file, 'a.qif');
    if (result.kind !== 'statement') throw new Error(result.kind === 'error' ? result.error : 'not read');
    expect(result.statement.currency).toBe(null);
    expect(brief(result.statement.rows)).toEqual([
      ['2024-12-31', -1405, 'Câble TV', 'December', null],
      ['1999-03-25', -99.99, 'Share Withdrawal', null, null],
      ['2025-01-05', -12.5, 'Lunch', null, null],
    ]);
  });

  it.each([
    ['a record without an amount', '!Type:Bank\nD01/02/2024\nPShop\n^\n', 'Line 2: a record has no amount (T line).'],
    ['a file without a bank section', '!Type:Invst\nD01/02/2024\nT1\n^\n', 'This QIF file has no bank or credit-card section (!Type:Bank or !Type:CCard).'],
  ])('refuses %s', async (_, text, message) => {
    expect(await errorOf(text, 'a.qif')).toBe(message);
  });
});

function camt(version: string, entries: string): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.${version}">
<BkToCstmrStmt><GrpHdr><MsgId>1</MsgId></GrpHdr>
<Stmt><Acct><Id><IBAN>CH00</IBAN></Id></Acct>
<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy="CHF">100</Amt><CdtDbtInd>CRDT</CdtDbtInd></Bal>
${entries}
</Stmt></BkToCstmrStmt></Document>`;
}

describe('camt.053', () => {
  const entries = `<Ntry><NtryRef>E1</NtryRef><Amt Ccy="CHF">905.3</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>
<BookgDt><Dt>2017-04-01+02:00</Dt></BookgDt><ValDt><Dt>2017-04-03</Dt></ValDt><AcctSvcrRef>R1</AcctSvcrRef>
<NtryDtls><TxDtls><RltdPties><Cdtr><Nm>Power Co</Nm></Cdtr></RltdPties><RmtInf><Ustrd>Invoice 7</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>
<Ntry><Amt Ccy="CHF">5</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>PDNG</Sts><BookgDt><Dt>2017-04-02</Dt></BookgDt></Ntry>
<Ntry><Amt Ccy="EUR">368</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><DtTm>2017-04-11T10:00:00</DtTm></BookgDt><AddtlNtryInf>Credit
transfer</AddtlNtryInf></Ntry>
<Ntry><Amt Ccy="CHF">300</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2017-04-12</Dt></BookgDt><AcctSvcrRef>B</AcctSvcrRef>
<NtryDtls><Btch><NbOfTxs>2</NbOfTxs></Btch>
<TxDtls><Refs><AcctSvcrRef>B-1</AcctSvcrRef></Refs><Amt Ccy="CHF">100</Amt><CdtDbtInd>DBIT</CdtDbtInd><RltdPties><Cdtr><Nm>Anna</Nm></Cdtr></RltdPties></TxDtls>
<TxDtls><Amt Ccy="CHF">200</Amt><CdtDbtInd>DBIT</CdtDbtInd><RltdPties><Cdtr><Pty><Nm>Ben</Nm></Pty></Cdtr></RltdPties><RmtInf><Ustrd>Rent</Ustrd></RmtInf></TxDtls>
</NtryDtls></Ntry>`;

  it.each(['02', '04', '08', '13'])('reads booked entries of version 001.%s, splitting a batch into its rows', async (version) => {
    const result = await read(camt(version, entries.replaceAll('<Sts>BOOK</Sts>', version >= '08' ? '<Sts><Cd>BOOK</Cd></Sts>' : '<Sts>BOOK</Sts>')), 'a.xml');
    if (result.kind !== 'statement') throw new Error(result.kind === 'error' ? result.error : 'not read');
    expect(result.statement.currency).toBe('CHF');
    expect(result.statement.rows.map((r) => [r.date, r.amount, r.merchant, r.note, r.bankId, r.currency])).toEqual([
      ['2017-04-01', -905.3, 'Power Co', 'Invoice 7', 'R1', 'CHF'],
      ['2017-04-11', 368, 'Credit transfer', null, null, 'EUR'],
      ['2017-04-12', -100, 'Anna', null, 'B-1', 'CHF'],
      ['2017-04-12', -200, 'Ben', 'Rent', 'B/2', 'CHF'],
    ]);
  });

  it.each([
    ['another message', camt('02', '').replace('camt.053', 'camt.054'), /^This is an ISO 20022 camt\.054\.001\.02 file; Pellory reads camt\.053/],
    ['a version past 13', camt('14', ''), /versions 001\.02 to 001\.13/],
    ['an entry without a mark', camt('02', '<Ntry><Amt Ccy="CHF">1</Amt><BookgDt><Dt>2017-04-01</Dt></BookgDt></Ntry>'), /^Line 6: an entry has no credit\/debit indicator/],
    ['an unclosed entry', camt('02', '<Ntry><Amt Ccy="CHF">1</Amt>'), /^Line 7: the XML is malformed: .*\bNtry line 6\b/],
  ])('refuses %s', async (_, text, message) => {
    expect(await errorOf(text, 'a.xml')).toMatch(message);
  });
});

describe('XML as the reader takes it', () => {
  const one = (inside: string) => `<Ntry><Amt Ccy="CHF">1</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2017-04-01</Dt></BookgDt>${inside}</Ntry>`;

  it('reads prefixes, comments, CDATA, references, quotes of either kind and empty elements', async () => {
    const text = `<?xml version="1.0"?>
<!-- <Ntry> in a comment is no entry -->
<c:Document xmlns:c='urn:iso:std:iso:20022:tech:xsd:camt.053.001.02'><c:BkToCstmrStmt><c:Stmt><c:Acct><c:Ccy>CHF</c:Ccy></c:Acct>
<c:Ntry><c:Amt Ccy='CHF'>2.50</c:Amt><c:CdtDbtInd>DBIT</c:CdtDbtInd><c:Sts/><c:BookgDt><c:Dt>2017-04-01</c:Dt></c:BookgDt>
<c:NtryDtls><c:TxDtls><c:RltdPties><c:Cdtr><c:Nm>Caf&#233; &amp; <![CDATA[Bar <1>]]></c:Nm></c:Cdtr></c:RltdPties><c:RmtInf><c:Ustrd>&#x20AC; &lt;&quot;ok&quot;&gt;</c:Ustrd></c:RmtInf></c:TxDtls></c:NtryDtls></c:Ntry
>
</c:Stmt></c:BkToCstmrStmt></c:Document>
`;
    const result = await read(text, 'a.xml');
    if (result.kind !== 'statement') throw new Error(result.kind === 'error' ? result.error : 'not read');
    expect(result.statement.rows.map((r) => [r.merchant, r.note, r.currency, r.line])).toEqual([['Café & Bar <1>', '€ <"ok">', 'CHF', 4]]);
  });

  it.each([
    ['a tag closed by another', camt('02', one('<AddtlNtryInf>x</AddtlNtry>')), 'Line 6: the XML is malformed: Opening and ending tag mismatch: AddtlNtryInf line 6 and AddtlNtry.'],
    ['an end tag that closes nothing', camt('02', '') + '\n</Document>', 'Line 8: the XML is malformed: the end tag Document closes no element.'],
    ['a file that ends inside an element', camt('02', one('')).replace('</Stmt></BkToCstmrStmt></Document>', ''), 'Line 7: the XML is malformed: Premature end of data in tag Stmt line 4.'],
    ['an unquoted attribute', camt('02', one('').replace('Ccy="CHF"', 'Ccy=CHF')), 'Line 6: the XML is malformed: a start tag is not well-formed ("<Amt Ccy=CHF>1</Amt><CdtDbtInd>DBIT</Cdt").'],
    ['an attribute given twice', camt('02', one('').replace('Ccy="CHF"', 'Ccy="CHF" Ccy="EUR"')), 'Line 6: the XML is malformed: the attribute Ccy is given twice.'],
    ['an unknown entity', camt('02', one('<AddtlNtryInf>&nbsp;</AddtlNtryInf>')), "Line 6: the XML is malformed: the entity 'nbsp' is not defined."],
    ['a bare ampersand', camt('02', one('<AddtlNtryInf>\nA & B</AddtlNtryInf>')), "Line 7: the XML is malformed: an '&' that starts no reference (write &amp; for the character itself)."],
    ['a reference to no character', camt('02', one('<AddtlNtryInf>&#0;</AddtlNtryInf>')), 'Line 6: the XML is malformed: the character reference &#0; names no allowed character.'],
    ['a comment never closed', camt('02', '<!-- ' + one('')), 'Line 6: the XML is malformed: a comment is never closed (-->).'],
    ['a second document element', camt('02', one('')) + '\n<Document/>', 'Line 8: the XML is malformed: a second document element (Document) follows the first.'],
    ['text after the document', camt('02', one('')) + '\ntrailing', 'Line 8: the XML is malformed: there is text after the document ends.'],
  ])('refuses %s, naming the line', async (_, text, message) => {
    expect(await errorOf(text, 'a.xml')).toBe(message);
  });
});

describe('MT940', () => {
  const file = `:20:STMT1
:25:50880050/0194787400888
:28C:00004/00001
:60F:C070903EUR766656,49
:61:0709070904CR50990,05NTRFNONREF//0724710333343453
:86:166?00GUTSCHRIFT?100399?20EREF+EndToEndId TFNR 22 004?21 00001?22
SVWZ+Verw CTSc-01 BC-PPP TF?23Nr 22 004?30DRESDEFF508?31DE1450880
0500194785000?32KARL?33        KAUFMANN?60Empfaenger Marta Metzge
r
:61:1105240524D9,N192NONREF
:86:GIRO   428428 KPN - DIGITENNE
BETREFT FACTUUR D.D. 20-05-2011

INCL. 1,44 BTW
:61:0801020102RD15,NMSCNONREF//X9
:62F:C070904EUR1125250,4
-`;

  it('reads statement lines with their texts, the currency from the opening balance', async () => {
    const result = await read(file, 'a.sta');
    if (result.kind !== 'statement') throw new Error(result.kind === 'error' ? result.error : 'not read');
    expect(result.statement.currency).toBe('EUR');
    expect(brief(result.statement.rows)).toEqual([
      ['2007-09-04', 50990.05, 'KARL KAUFMANN', 'EREF+EndToEndId TFNR 22 004 00001SVWZ+Verw CTSc-01 BC-PPP TFNr 22 004Empfaenger Marta Metzger', '0724710333343453'],
      ['2011-05-24', -9, 'GIRO 428428 KPN - DIGITENNE', 'BETREFT FACTUUR D.D. 20-05-2011 INCL. 1,44 BTW', null],
      ['2008-01-02', 15, 'Credit', null, 'X9'],
    ]);
  });

  it('names the line of a statement line it cannot read', async () => {
    expect(await errorOf(':20:X\n:60F:C070903EUR1,00\n:61:07090X\n', 'a.sta')).toBe('Line 3: this statement line (:61:) cannot be read.');
  });
});
