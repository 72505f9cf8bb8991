// The document text in parts: whatever the store operations did, the text the host puts
// together from a request (the parts it holds, the new ones, the text as loaded) is exactly
// JSON.stringify of the document's wrapper, and unchanged runs are not written out again.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { emptyData, migrateExport, toExport, type StoreDocument } from './document';
import { DocumentParts, requestBody, snapshotOf, utf8Length, type Part } from './parts';

// What the host does with a request (host/store_parts.cpp): each part from what it holds, from
// the request, or from the text as loaded; afterwards it holds exactly this request's parts.
class HostModel {
  held = new Map<number, string>();
  loaded: Uint8Array | null = null;

  take(parts: Part[]): string {
    const next = new Map<number, string>();
    let text = '';
    for (const part of parts) {
      if (next.has(part.id)) throw new Error(`part ${part.id} given twice`);
      let piece: string;
      if (part.kind === 'same') {
        const held = this.held.get(part.id);
        if (held === undefined) throw new Error(`part ${part.id} is not held`);
        piece = held;
      } else if (part.kind === 'new') {
        piece = part.text;
      } else {
        if (!this.loaded) throw new Error('no loaded text');
        piece = new TextDecoder('utf-8', { fatal: true }).decode(this.loaded.subarray(part.offset, part.offset + part.length));
      }
      next.set(part.id, piece);
      text += piece;
    }
    this.held = next;
    this.loaded = null;
    return text;
  }
}

const at = (n: number) => new Date(Date.UTC(2026, 0, 1) + n * 1000);
const wrapped = (doc: StoreDocument, n: number) => JSON.stringify(toExport(doc, at(n)));

// Rows with text of every kind, nested values, and now and then values JSON leaves out or
// turns into null.
const text = fc.string({ unit: 'binary', maxLength: 12 });
const row = fc.record(
  {
    id: fc.uuid(),
    merchant: text,
    amountUsd: fc.double({ noNaN: true }),
    note: fc.option(text),
    tags: fc.array(text, { maxLength: 2 }),
    nested: fc.dictionary(text, fc.jsonValue({ maxDepth: 2 }), { maxKeys: 2 }),
    gone: fc.constant(undefined),
  },
  { requiredKeys: ['id'] },
);
const LISTS = ['transactions', 'goals', 'notificationTombstones', 'extraList'] as const;
const op = fc.oneof(
  fc.record({ kind: fc.constant('add'), list: fc.constantFrom(...LISTS), row, at: fc.nat() }),
  fc.record({ kind: fc.constant('replace'), list: fc.constantFrom(...LISTS), row, at: fc.nat() }),
  fc.record({ kind: fc.constant('remove'), list: fc.constantFrom(...LISTS), at: fc.nat(), count: fc.integer({ min: 1, max: 4 }) }),
  fc.record({ kind: fc.constant('move'), list: fc.constantFrom(...LISTS), at: fc.nat(), to: fc.nat() }),
  fc.record({ kind: fc.constant('settings'), name: text }),
  fc.record({ kind: fc.constant('extra'), value: fc.jsonValue({ maxDepth: 2 }) }),
  fc.constant({ kind: 'save' as const }),
  fc.constant({ kind: 'refused' as const }),
);
type Op = typeof op extends fc.Arbitrary<infer T> ? T : never;

function apply(doc: StoreDocument, o: Op): void {
  if (o.kind === 'settings') doc.settings = { ...doc.settings, displayName: o.name };
  if (o.kind === 'extra') doc.extra = o.value;
  if (!('list' in o)) return;
  const list = ((doc[o.list] as unknown[] | undefined) ?? []).slice();
  const value = o.list === 'notificationTombstones' ? o.kind !== 'remove' && o.kind !== 'move' && o.row.id : 'row' in o && o.row;
  const index = list.length ? o.at % list.length : 0;
  if (o.kind === 'add') list.splice(o.at % (list.length + 1), 0, value);
  if (o.kind === 'replace' && list.length) list[index] = value;
  if (o.kind === 'remove') list.splice(index, o.count);
  if (o.kind === 'move' && list.length) list.splice(o.to % list.length, 0, ...list.splice(index, 1));
  (doc as Record<string, unknown>)[o.list] = list;
}

describe('the document in parts', () => {
  it('puts together exactly the stringified document after any store operations, from a first run or a loaded text', async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.array(row, { maxLength: 12 }),
        fc.array(op, { maxLength: 40 }),
        fc.boolean(),
        fc.integer({ min: 1, max: 4 }),
        async (start, ops, fromLoaded, runRows) => {
          const parts = new DocumentParts(runRows);
          const host = new HostModel();
          let doc = { ...emptyData(at(0)), transactions: start } as StoreDocument;
          if (fromLoaded) {
            const loaded = wrapped(doc, 0);
            doc = migrateExport(JSON.parse(loaded));
            await parts.baseline(loaded, snapshotOf(doc), at(0).toISOString());
            host.loaded = new TextEncoder().encode(loaded);
          }
          let n = 1;
          for (const o of [...ops, { kind: 'save' as const }]) {
            if (o.kind === 'refused') {
              parts.reset();
              host.held.clear();
            } else if (o.kind === 'save') {
              const request = await parts.request(snapshotOf(doc), at(n).toISOString());
              expect(host.take(request)).toBe(wrapped(doc, n));
              n++;
            } else {
              apply(doc, o);
            }
          }
        },
      ),
      { numRuns: 300 },
    );
  });

  it('writes out only the runs that changed, and takes the loaded text as it is', async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({ id: `t${i}`, merchant: i % 7 ? 'Shop' : 'Café ☕', amountUsd: i }));
    const loaded = wrapped({ ...emptyData(at(0)), transactions: rows }, 0);
    const doc = migrateExport(JSON.parse(loaded));
    const parts = new DocumentParts(100);
    await parts.baseline(loaded, snapshotOf(doc), at(0).toISOString());

    const newText = (request: Part[]) =>
      request.filter((p): p is Extract<Part, { kind: 'new' }> => p.kind === 'new').reduce((sum, p) => sum + p.text.length, 0);
    // The first save after the load takes every run from the loaded text.
    const first = await parts.request(snapshotOf(doc), at(1).toISOString());
    expect(first.filter((p) => p.kind === 'loaded')).toHaveLength(10);
    expect(newText(first)).toBeLessThan(1000);
    // One row replaced: its run alone is written again.
    doc.transactions = doc.transactions.map((t, i) => (i === 450 ? { ...t, amountUsd: -1 } : t));
    const second = await parts.request(snapshotOf(doc), at(2).toISOString());
    expect(second.filter((p) => p.kind === 'same')).toHaveLength(9);
    expect(newText(second)).toBeLessThan(JSON.stringify(doc.transactions.slice(400, 500)).length + 1000);
    // Rows added one at a time join the last run until it is full.
    for (let i = 0; i < 3; i++) {
      doc.transactions = [...doc.transactions, { id: `n${i}`, merchant: 'New', amountUsd: i }];
      const request = await parts.request(snapshotOf(doc), at(3 + i).toISOString());
      expect(request.filter((p) => p.kind === 'same')).toHaveLength(10);
    }
  });

  it('stops taking runs from the loaded text where the upgrade changed it', async () => {
    // An old document whose settings (ahead of its transactions) lack fields: the upgrade adds them.
    const transactions = Array.from({ length: 30 }, (_, i) => ({ id: `t${i}`, merchant: 'Shop' }));
    const old = { format: 'pellory-store', version: 3, exportedAt: at(0).toISOString(), data: { settings: {}, transactions } };
    const loaded = JSON.stringify(old);
    const doc = migrateExport(JSON.parse(loaded));
    const parts = new DocumentParts();
    await parts.baseline(loaded, snapshotOf(doc), old.exportedAt);
    const host = new HostModel();
    host.loaded = new TextEncoder().encode(loaded);
    expect(host.take(await parts.request(snapshotOf(doc), at(1).toISOString()))).toBe(wrapped(doc, 1));
  });

  it('counts UTF-8 bytes and makes a body of the header line and the new bytes', async () => {
    for (const s of ['', 'abc', 'é', '€', '😀', 'a\u0000b', '\u07ff\u0800\uffff']) {
      expect(utf8Length(JSON.stringify(s))).toBe(new TextEncoder().encode(JSON.stringify(s)).length);
    }
    const body = await requestBody([
      { id: 1, kind: 'same' },
      { id: 2, kind: 'new', text: 'é!' },
      { id: 3, kind: 'loaded', offset: 5, length: 9 },
    ]);
    expect(new TextDecoder().decode(body)).toBe('{"parts":[[1],[2,3],[3,5,9]]}\né!');
  });
});
