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

// The host's services (HTTP, dialogs, opening links, version, restore): one message with a
// `service` field; resolves with the service's answer or rejects with its error string.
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
