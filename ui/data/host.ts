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
  return callHost({ service: 'read-file', path }) as Promise<{ name: string; base64: string }>;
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

// Ends the application and starts it again (after an update, the new version). First the page
// is told (BEFORE_RESTART_EVENT on its window), and the store sends its pending save, which the
// host carries out before the restart. Never resolves (the program is replaced); rejects with
// the host's error when it could not restart.
export const BEFORE_RESTART_EVENT = 'pellory-before-restart';

export function restartApp() {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(BEFORE_RESTART_EVENT));
  return callHost({ service: 'restart' }) as Promise<never>;
}
