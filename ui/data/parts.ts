// The document text in parts, for the host's store endpoint: a save sends only the parts that
// changed and names the others by number, and the host puts the text together from the parts
// it holds (host/store_parts.h has the request's form).
//
// The text is exactly JSON.stringify(toExport(doc, at)). Every list of the document (the
// transactions, the goals, the tombstones…) is cut into runs of rows; a run whose rows are the
// very same values as in the last request is named again instead of being written out. That
// works because rows are replaced on every change, never changed in place (the provider freezes
// them in tests and development builds). The rest (the head, the settings, the wallet) is small
// and written out on every save.

import { STORE_FORMAT, STORE_VERSION, type StoreDocument } from './document';

// Rows per run: a changed row costs its run's text (a few tens of kilobytes).
export const RUN_ROWS = 256;

export type Part =
  | { id: number; kind: 'same' }
  | { id: number; kind: 'new'; text: string }
  // Bytes of the document text as loaded (UTF-8 offsets).
  | { id: number; kind: 'loaded'; offset: number; length: number };

// Called between runs while a document is cut; may pause so that a frame can be drawn.
export type Pace = () => void | Promise<void>;

// The document as it stands at one moment: its lists copied (their rows are never changed in
// place, so a copy of the list holds them as they are) and everything else written out. The
// parts are made from it later, a slice at a time, while the page may go on changing the
// document.
export interface DocumentSnapshot {
  entries: { key: string; rows: readonly unknown[] | null; text: string | undefined }[];
}

export function snapshotOf(doc: StoreDocument): DocumentSnapshot {
  return {
    entries: Object.keys(doc).map((key) => {
      const value = doc[key];
      return Array.isArray(value) ? { key, rows: value.slice(), text: undefined } : { key, rows: null, text: JSON.stringify(value) };
    }),
  };
}

interface Run {
  id: number;
  rows: readonly unknown[];
  // Whether it is its list's first run (the others start with the comma before them).
  first: boolean;
  // Where the text as loaded holds it, while the host may still take it from there.
  loaded: { offset: number; length: number } | null;
}

type Piece = string | { list: string; run: Run };

// The UTF-8 length of a JSON text (which holds no unpaired surrogate).
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    bytes += c < 0x800 ? 1 : 2;
    if (c >= 0xd800 && c <= 0xdbff) i++; // a pair: four bytes for two units
  }
  return bytes;
}

// A run's rows as the document text has them: the list's text without its brackets, written in
// one call (a text per row and the join would make every row's text twice).
const runText = (run: Run) => (run.first ? '' : ',') + JSON.stringify(run.rows).slice(1, -1);

function listOf(runs: Map<string, Run[]>, list: string): Run[] {
  let found = runs.get(list);
  if (!found) runs.set(list, (found = []));
  return found;
}

function sameRows(run: readonly unknown[], rows: readonly unknown[], at: number): boolean {
  if (at + run.length > rows.length) return false;
  for (let i = 0; i < run.length; i++) if (run[i] !== rows[at + i]) return false;
  return true;
}

export class DocumentParts {
  private nextId = 1;
  // Each list's runs as the last request named them.
  private runs = new Map<string, Run[]>();

  constructor(private readonly runRows = RUN_ROWS) {}

  // Forgets what the host holds: the next request writes every part out.
  reset(): void {
    this.runs.clear();
  }

  // The parts of the text of `doc` with `exportedAt`. From then on they are what the host is
  // taken to hold (until `reset`).
  async request(doc: DocumentSnapshot, exportedAt: string, pace: Pace = () => undefined): Promise<Part[]> {
    const parts: Part[] = [];
    const runs = new Map<string, Run[]>();
    let literal = '';
    const writeLiteral = () => {
      if (literal) parts.push({ id: this.nextId++, kind: 'new', text: literal });
      literal = '';
    };
    for (const piece of await this.pieces(doc, exportedAt, pace)) {
      if (typeof piece === 'string') {
        literal += piece;
        continue;
      }
      writeLiteral();
      const { run } = piece;
      if (run.id === 0) {
        run.id = this.nextId++;
        parts.push({ id: run.id, kind: 'new', text: runText(run) });
        await pace();
      } else if (run.loaded) {
        parts.push({ id: run.id, kind: 'loaded', ...run.loaded });
      } else {
        parts.push({ id: run.id, kind: 'same' });
      }
      run.loaded = null;
      listOf(runs, piece.list).push(run);
    }
    writeLiteral();
    this.runs = runs;
    return parts;
  }

  // Notes which runs of `doc` the text as loaded holds, so that the first request can take
  // them from there. `loaded` is the text `doc` was parsed from (taken as it was parsed) and
  // `exportedAt` the time in it. Stops at the first difference (a document the upgrade changed,
  // say): the runs after it are written out.
  async baseline(loaded: string, doc: DocumentSnapshot, exportedAt: string, pace: Pace = () => undefined): Promise<void> {
    this.reset();
    const runs = new Map<string, Run[]>();
    let at = 0;
    let bytes = 0;
    for (const piece of await this.pieces(doc, exportedAt, pace)) {
      const text = typeof piece === 'string' ? piece : runText(piece.run);
      if (!loaded.startsWith(text, at)) break;
      const length = utf8Length(text);
      if (typeof piece !== 'string') {
        const { run } = piece;
        run.id = this.nextId++;
        run.loaded = { offset: bytes, length };
        listOf(runs, piece.list).push(run);
        await pace();
      }
      at += text.length;
      bytes += length;
    }
    this.runs = runs;
  }

  // The text cut into pieces: literal text, and the runs of each list.
  private async pieces(doc: DocumentSnapshot, exportedAt: string, pace: Pace): Promise<Piece[]> {
    const out: Piece[] = [
      `{"format":${JSON.stringify(STORE_FORMAT)},"version":${STORE_VERSION},"exportedAt":${JSON.stringify(exportedAt)},"data":{`,
    ];
    let first = true;
    for (const { key, rows, text } of doc.entries) {
      const name = (first ? '' : ',') + JSON.stringify(key) + ':';
      if (rows) {
        out.push(name + '[');
        for (const run of this.cut(key, rows)) out.push({ list: key, run });
        out.push(']');
        await pace();
      } else {
        if (text === undefined) continue;
        out.push(name + text);
      }
      first = false;
    }
    out.push('}}');
    return out;
  }

  // The runs of `rows`: those of the last request whose rows are still there, in the same
  // order, and new runs (id 0) for the rest. A short new stretch joins the run before it when
  // both fit in one run, so that rows added one at a time leave no trail of tiny runs.
  private cut(list: string, rows: readonly unknown[]): Run[] {
    const startingWith = new Map<unknown, Run>();
    for (const run of this.runs.get(list) ?? []) if (run.rows.length) startingWith.set(run.rows[0], run);

    const out: Run[] = [];
    // A run is named once per request, even if its rows come round again.
    const used = new Set<Run>();
    let fresh: unknown[] = [];
    const writeFresh = () => {
      if (!fresh.length) return;
      const last = out[out.length - 1];
      if (last && last.rows.length + fresh.length <= this.runRows) fresh = [...out.pop()!.rows, ...fresh];
      for (let i = 0; i < fresh.length; i += this.runRows) {
        out.push({ id: 0, rows: fresh.slice(i, i + this.runRows), first: false, loaded: null });
      }
      fresh = [];
    };
    for (let i = 0; i < rows.length; ) {
      const run = startingWith.get(rows[i]);
      if (run && !used.has(run) && sameRows(run.rows, rows, i)) {
        writeFresh();
        used.add(run);
        out.push(run);
        i += run.rows.length;
      } else {
        fresh.push(rows[i]);
        i++;
      }
    }
    writeFresh();
    // A run that moved into or out of first place is written out again (its comma changes).
    return out.map((run, index) => {
      const first = index === 0;
      if (run.first === first) return run;
      return { id: 0, rows: run.rows, first, loaded: null };
    });
  }
}

// The body of a save request: its header line, then the bytes of the new parts in order.
export async function requestBody(parts: Part[], pace: Pace = () => undefined): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  const bytes: Uint8Array[] = [];
  const header: number[][] = [];
  for (const part of parts) {
    if (part.kind === 'same') header.push([part.id]);
    else if (part.kind === 'loaded') header.push([part.id, part.offset, part.length]);
    else {
      const encoded = encoder.encode(part.text);
      bytes.push(encoded);
      header.push([part.id, encoded.length]);
      await pace();
    }
  }
  const head = encoder.encode(JSON.stringify({ parts: header }) + '\n');
  const body = new Uint8Array(bytes.reduce((sum, b) => sum + b.length, head.length));
  body.set(head, 0);
  let at = head.length;
  for (const b of bytes) {
    body.set(b, at);
    at += b.length;
  }
  return body;
}
