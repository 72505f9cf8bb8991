// The bridge to the desktop host. A command resolves with its value or rejects with the host's
// error, always one human-readable string.

export interface HostCommands {
  store_load: { args: Record<string, never>; result: string | null };
  store_save: { args: { json: string }; result: null };
  store_wipe: { args: Record<string, never>; result: null };
  backup_export: { args: { path: string; passphrase: string; json: string }; result: null };
  backup_import: { args: { path: string; passphrase: string }; result: string };
}
export type HostCommand = keyof HostCommands;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function handler(name: 'pellory' | 'pelloryHost'): MessageHandler | undefined {
  const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, MessageHandler> } }).webkit;
  return webkit?.messageHandlers?.[name];
}

function bridge(): MessageHandler | undefined {
  return handler('pellory');
}

// True when the page runs inside the desktop host, that is, when the host's bridge is present.
export function isDesktopHost(): boolean {
  return bridge() !== undefined;
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export async function invoke<C extends HostCommand>(
  command: C,
  ...[args]: HostCommands[C]['args'] extends Record<string, never> ? [] : [HostCommands[C]['args']]
): Promise<HostCommands[C]['result']> {
  const commands = bridge();
  if (!commands) throw HOST_MISSING;
  try {
    return (await commands.postMessage({ command, args: args ?? {} })) as HostCommands[C]['result'];
  } catch (error) {
    throw errorText(error);
  }
}

const HOST_MISSING = 'Pellory’s desktop host is not available';

// ---- The store endpoint: the document as bytes on the application's own scheme
//
// The host's top-frame script gives the page `pelloryStore`, a fetch of pellory-app://app/.store
// that carries the process's seal (see host/store_endpoint.h). GET gives the stored document
// text (204 on a first run); POST saves a document given in parts (./parts.ts).

type StoreFetch = (method: 'GET' | 'POST', session: string, body: Uint8Array | null) => Promise<Response>;

function storeFetch(): StoreFetch {
  const fetcher = (globalThis as { pelloryStore?: StoreFetch }).pelloryStore;
  if (!fetcher) throw HOST_MISSING;
  return fetcher;
}

// Why the host did not save, as it says: the disk is full, the data folder cannot be written,
// the keyring cannot be reached, the store's key is missing from it, or something else.
export type SaveTrouble = 'disk-full' | 'no-access' | 'keyring' | 'key-missing' | 'other';

export type StoreAnswer =
  | { ok: true }
  // `outOfDate`: the host no longer holds the parts the request named (send them all again).
  | { ok: false; outOfDate: boolean; trouble: SaveTrouble; error: string };

const TROUBLES: readonly string[] = ['disk-full', 'no-access', 'keyring', 'key-missing'];

async function failureOf(response: Response): Promise<{ error: string; reason: SaveTrouble }> {
  let answer: { error?: unknown; reason?: unknown } = {};
  try {
    answer = (await response.json()) as typeof answer;
  } catch {
    // no readable body: the status alone
  }
  const error = typeof answer.error === 'string' ? answer.error : `the host answered ${response.status}`;
  const reason = typeof answer.reason === 'string' && TROUBLES.includes(answer.reason) ? (answer.reason as SaveTrouble) : 'other';
  return { error, reason };
}

// The stored document text for the page load named `session`, or null on a first run; rejects
// with the host's error text.
export async function loadStore(session: string): Promise<string | null> {
  const response = await storeFetch()('GET', session, null);
  if (response.status === 204) return null;
  if (!response.ok) throw (await failureOf(response)).error;
  // The host sends the document in gzip, which crosses far sooner; the engine inflates it.
  if (response.headers.get('X-Pellory-Encoding') === 'gzip') return inflate(new Uint8Array(await response.arrayBuffer()));
  return response.text();
}

// Gzip to text. The packed bytes go into the engine's stream in one piece, and it answers in one
// piece: 26 MB came out in about 120 ms so, against 250–560 ms when the stream was fed the
// answer's small pieces as they crossed (each piece through the stream's machinery).
export async function inflate(packed: Uint8Array<ArrayBuffer>): Promise<string> {
  return new TextDecoder().decode(await inflateBytes(packed));
}

export async function inflateBytes(packed: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  const source = new ReadableStream<BufferSource>({
    start(controller) {
      controller.enqueue(packed);
      controller.close();
    },
  });
  const reader = source.pipeThrough(new DecompressionStream('gzip')).getReader();
  const pieces: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    length += value.length;
  }
  let bytes = pieces[0] ?? new Uint8Array(0);
  if (pieces.length > 1) {
    bytes = new Uint8Array(length);
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
  }
  return bytes;
}

// Sends a save request's body (./parts.ts); never rejects.
export async function saveStore(session: string, body: Uint8Array): Promise<StoreAnswer> {
  let response: Response;
  try {
    response = await storeFetch()('POST', session, body);
  } catch (error) {
    // No answer at all (the request never reached the host): the host may not hold the parts.
    return { ok: false, outOfDate: true, trouble: 'other', error: errorText(error) };
  }
  if (response.ok) return { ok: true };
  const { error, reason } = await failureOf(response);
  return { ok: false, outOfDate: response.status === 409 || response.status === 400, trouble: reason, error };
}

// The host's services (HTTP, dialogs, opening links, version, updates, restart, restore): one
// message with a `service` field; resolves with the service's answer or rejects with its error
// string.
export async function callHost(message: { service: string; [field: string]: unknown }): Promise<unknown> {
  const services = handler('pelloryHost');
  if (!services) throw HOST_MISSING;
  try {
    return await services.postMessage(message);
  } catch (error) {
    throw errorText(error);
  }
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

// Native file dialogs: the chosen path, or null when the user cancelled.
export function saveFileDialog(options: { title?: string; defaultName?: string; filters?: FileFilter[] }) {
  return callHost({ service: 'dialog-save', ...options }) as Promise<string | null>;
}

export function openFileDialog(options: { title?: string; filters?: FileFilter[] }) {
  return callHost({ service: 'dialog-open', ...options }) as Promise<string | null>;
}

// The bytes of a file the user chose in `openFileDialog` (the host reads no other), as Base64 with
// the file's name; rejects when it is not a regular file or is larger than 50 MB.
export function readChosenFile(path: string) {
  // `gzip`: the bytes crossed packed (they were smaller so).
  return callHost({ service: 'read-file', path }) as Promise<{ name: string; base64: string; gzip?: boolean }>;
}

export type DialogKind = 'info' | 'warning' | 'error';

export function messageDialog(options: { title: string; message: string; kind: DialogKind; okLabel?: string }) {
  return callHost({ service: 'dialog-message', ...options }) as Promise<null>;
}

export function confirmDialog(options: {
  title: string;
  message: string;
  kind: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}) {
  return callHost({ service: 'dialog-confirm', ...options }) as Promise<boolean>;
}

// Hands a web or mail link to the system's default handler.
export function openUrl(url: string) {
  return callHost({ service: 'open-url', url }) as Promise<null>;
}

export function appVersion() {
  return callHost({ service: 'version' }) as Promise<string>;
}

// Before a restore replaces the store: the host keeps the current store file, as it is, beside
// it (replacing one kept by an earlier restore). Resolves true when there was a store to keep.
export function setStoreAside() {
  return callHost({ service: 'restore', action: 'set-aside' }) as Promise<boolean>;
}

// "Undo restore": puts the store kept by `setStoreAside` back in place of the current one, or
// rejects with "There is no restore to undo.". The live document is then out of date: reload
// the pages without saving it.
export function undoRestore() {
  return callHost({ service: 'restore', action: 'undo' }) as Promise<null>;
}

// Whether a store set aside by a restore is there for `undoRestore` to put back.
export function restoreUndoable() {
  return callHost({ service: 'restore', action: 'status' }) as Promise<boolean>;
}

// Links of the application's scheme (pellory:…) opened on the desktop while Pellory runs, one
// list per opening. Links the application was started with are not given. The host passes on
// only pellory: links of at most 2 KiB, at most 16 at a time. Returns the unsubscribe function;
// throws (a string) outside the desktop host.
export const OPEN_LINKS_EVENT = 'pellory-open-links';

export function onOpenLinks(listener: (links: string[]) => void): () => void {
  if (!isDesktopHost()) throw HOST_MISSING;
  const handle = (event: Event) => {
    const links: unknown = (event as CustomEvent).detail;
    if (Array.isArray(links)) listener(links.filter((link): link is string => typeof link === 'string'));
  };
  window.addEventListener(OPEN_LINKS_EVENT, handle);
  return () => window.removeEventListener(OPEN_LINKS_EVENT, handle);
}

// A newer release offered by the host's update service.
export interface UpdateDescription {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

// Who updates this copy of Pellory: the program itself ("self"), or the system's package manager
// ("system": a copy a system package installed, or one the user may not replace).
export type UpdateMode = 'self' | 'system';

export function updateMode() {
  return callHost({ service: 'update-mode' }) as Promise<UpdateMode>;
}

// Asks the release service for a newer release: its description, or null when there is none.
export function checkForUpdate() {
  return callHost({ service: 'update-check' }) as Promise<UpdateDescription | null>;
}

export type UpdateEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> };

export const UPDATE_PROGRESS_EVENT = 'pellory-update-progress';
let nextUpdateId = 1;

// Downloads the release that checkForUpdate offered, checks its signature and installs it; the
// application runs the new version after restartApp. `onEvent` hears "Started" (with the size
// when the server gives it), "Progress" per chunk and "Finished". Rejects with the host's error
// (the running program is then unchanged).
export async function downloadAndInstallUpdate(version: string, onEvent?: (event: UpdateEvent) => void) {
  const id = nextUpdateId++;
  const listen = (event: Event) => {
    const detail = (event as CustomEvent).detail as ({ id?: unknown } & UpdateEvent) | null;
    if (detail?.id === id) onEvent?.({ event: detail.event, data: detail.data } as UpdateEvent);
  };
  window.addEventListener(UPDATE_PROGRESS_EVENT, listen);
  try {
    await callHost({ service: 'update-install', id, version });
  } finally {
    window.removeEventListener(UPDATE_PROGRESS_EVENT, listen);
  }
}

// Called by the host when the user closes the window (host/shell.cpp): resolves with null once
// every change is stored, or with the text of the refused save.
export const CLOSING_HOOK = 'pelloryClosing';

// Ends the application and starts it again (after an update, the new version). First the page
// is told (BEFORE_RESTART_EVENT on its window, whose `detail.waitFor(promise)` makes the restart
// wait): the store sends its pending save, and the restart waits until it is stored. Never
// resolves (the program is replaced); rejects with the refused save's text when the changes could
// not be saved (nothing is restarted then), or with the host's error when it could not restart.
export const BEFORE_RESTART_EVENT = 'pellory-before-restart';

export async function restartApp(): Promise<never> {
  if (typeof window !== 'undefined') {
    const waits: Promise<unknown>[] = [];
    window.dispatchEvent(new CustomEvent(BEFORE_RESTART_EVENT, { detail: { waitFor: (done: Promise<unknown>) => waits.push(done) } }));
    try {
      await Promise.all(waits);
    } catch (error) {
      throw errorText(error);
    }
  }
  return callHost({ service: 'restart' }) as Promise<never>;
}
