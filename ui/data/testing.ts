// For tests: a storage in memory standing in for the web view's local storage, optionally
// holding a stored document, optionally refusing every write (a full storage).
import { LOCAL_STORAGE_KEY } from './backings';
import { toExport, type StoreDocument } from './document';
import type { StoreAnswer } from './host';

export function memoryStorage(initial: Record<string, string> = {}, failWrites = false): Storage {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new Error('quota exceeded');
      items.set(k, v);
    },
    removeItem: (k: string) => void items.delete(k),
  } as Storage;
}

// A storage holding `doc` as the local-storage provider stores it.
export function storageHolding(doc: StoreDocument, failWrites = false): Storage {
  return memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }, failWrites);
}

// The host's store endpoint, as a model of what it does (host/store_parts.cpp): it reads each
// save request's body, puts the document text together from the parts it holds, the new ones
// and the text as loaded, and keeps it as the stored text. `refuse` makes it answer a save with
// a refusal instead (once per call to `refuse`, or for good with `always`).
export class StoreHostModel {
  stored: string | null;
  // Each text stored, in order.
  saved: string[] = [];
  // The bodies of the save requests it was sent.
  bodies: Uint8Array[] = [];
  loads = 0;
  wipes = 0;
  private held = new Map<number, string>();
  private loaded: Uint8Array | null = null;
  private session = '';
  private refusals: StoreAnswer[] = [];
  private refuseAlways: StoreAnswer | null = null;
  private gates: Promise<void>[] = [];
  wipeError: string | null = null;

  constructor(stored: string | null = null) {
    this.stored = stored;
  }

  refuse(answer: StoreAnswer, always = false): void {
    if (always) this.refuseAlways = answer;
    else this.refusals.push(answer);
  }

  // Holds the next save request unanswered until the returned function is called.
  pause(): () => void {
    let release = () => {};
    this.gates.push(new Promise<void>((resolve) => (release = resolve)));
    return release;
  }

  accept(): void {
    this.refusals = [];
    this.refuseAlways = null;
  }

  async load(session: string): Promise<string | null> {
    this.loads++;
    this.session = session;
    this.held.clear();
    this.loaded = this.stored === null ? null : new TextEncoder().encode(this.stored);
    return this.stored;
  }

  async save(session: string, body: Uint8Array): Promise<StoreAnswer> {
    this.bodies.push(body);
    const gate = this.gates.shift();
    if (gate) await gate;
    const outOfDate: StoreAnswer = { ok: false, outOfDate: true, trouble: 'other', error: 'out of date' };
    if (session !== this.session) return outOfDate;
    const newline = body.indexOf(10);
    const { parts } = JSON.parse(new TextDecoder().decode(body.subarray(0, newline))) as { parts: number[][] };
    const decode = (bytes: Uint8Array) => new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    const next = new Map<number, string>();
    let at = newline + 1;
    let text = '';
    for (const [id, a, b] of parts) {
      let piece: string | undefined;
      if (a === undefined) piece = this.held.get(id!);
      else if (b === undefined) piece = decode(body.subarray(at, (at += a)));
      else if (this.loaded) piece = decode(this.loaded.subarray(a, a + b));
      if (piece === undefined) {
        this.held.clear();
        return outOfDate;
      }
      next.set(id!, piece);
      text += piece;
    }
    this.held = next;
    const refusal = this.refusals.shift() ?? this.refuseAlways;
    if (refusal) return refusal;
    // Once the file is replaced, the text as loaded is no longer in it.
    this.loaded = null;
    this.stored = text;
    this.saved.push(text);
    return { ok: true };
  }

  // The bridge's store_save: the whole text, written in the same order as the saves.
  atOnce = 0;
  saveAtOnce(text: string): void {
    this.atOnce++;
    this.loaded = null;
    this.held.clear();
    this.stored = text;
    this.saved.push(text);
  }

  async wipe(): Promise<null> {
    if (this.wipeError) throw this.wipeError;
    this.wipes++;
    this.stored = null;
    return null;
  }
}

// Lets every promise that can settle now settle (saves in the file backing run over several).
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
