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

function bridge(): MessageHandler | undefined {
  const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, MessageHandler> } }).webkit;
  return webkit?.messageHandlers?.pellory;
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
  const handler = bridge();
  if (!handler) throw 'Pellory’s desktop host is not available';
  try {
    return (await handler.postMessage({ command, args: args ?? {} })) as HostCommands[C]['result'];
  } catch (error) {
    throw errorText(error);
  }
}
