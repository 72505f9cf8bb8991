// The notice after an import ("Imported N transactions", with Undo): the dialog has closed by
// then, so the last import is kept here and the page the dialog was opened over shows it.

export interface ImportNoticeState {
  importId: string;
  count: number;
}

let current: ImportNoticeState | null = null;
const listeners = new Set<() => void>();

export function importNotice(): ImportNoticeState | null {
  return current;
}

export function setImportNotice(next: ImportNoticeState | null): void {
  current = next;
  for (const listener of [...listeners]) listener();
}

export function subscribeImportNotice(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function importedText(count: number): string {
  return `Imported ${count.toLocaleString('en-US')} transaction${count === 1 ? '' : 's'}`;
}
