// @vitest-environment happy-dom
// The restore panel of the welcome page and the flow's first step, over a local-storage store,
// with a stand-in desktop host (file dialog and backup command) whose answers the test chooses
// and can hold back.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createLocalStorageProvider } from '../../data/backings';
import type { BackupHost } from '../../data/backup';
import { emptyData, toExport, type StoreDocument } from '../../data/document';
import type { StoreProvider } from '../../data/provider';
import { storageHolding } from '../../data/testing';
import { typeInto, waitFor } from '../../kit/testing';
import { RUN_INDEX_KEY, RUN_KEY, RUN_TS_KEY } from '../onboarding/answers';
import { RestorePanel } from './RestorePanel';
import { enterRestored } from './WelcomePage';

const PASSPHRASE = 'correct horse';

function documentNamed(displayName: string): StoreDocument {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, { displayName, onboardingCompleted: displayName !== '' });
  return doc;
}

let root: HTMLElement;
let provider: StoreProvider;
let restored: number;
let host: BackupHost & { file: string | null; asked: string[]; hold: boolean; release(): void };

function standInHost(): typeof host {
  let release = () => undefined as void;
  const stand: typeof host = {
    file: '/home/ada/pellory-backup-20260101.pellory',
    asked: [],
    hold: false,
    release: () => release(),
    saveFileDialog: async () => null,
    openFileDialog: async () => (stand.asked.push('open'), stand.file),
    exportFile: async () => undefined,
    importFile: (_path, passphrase) =>
      new Promise((resolve, reject) => {
        const answer = () =>
          passphrase === PASSPHRASE ? resolve(JSON.stringify(toExport(documentNamed('Ada')))) : reject('Wrong passphrase (or the file is corrupted).');
        if (stand.hold) release = answer;
        else answer();
      }),
    setStoreAside: async () => true,
    undoRestore: async () => undefined,
    restoreUndoable: async () => false,
    confirm: async () => true,
  };
  return stand;
}

const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;
const choose = () => root.querySelector<HTMLButtonElement>('.restore-choose')!;
const click = (selector: string) =>
  act(async () => {
    root.querySelector(selector)!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
const name = () => provider.settings.get().displayName;

beforeEach(async () => {
  root = document.createElement('div');
  document.body.append(root);
  restored = 0;
  host = standInHost();
  provider = createLocalStorageProvider({ storage: storageHolding(documentNamed('')) });
  await provider.init();
  await act(async () => {
    render(<RestorePanel provider={provider} host={host} onRestored={() => restored++} />, root);
  });
});

afterEach(() => {
  render(null, root);
  root.remove();
  localStorage.clear();
});

describe('the restore panel', () => {
  it('opens from its link, focused; Cancel closes it and forgets the passphrase', async () => {
    expect(text('.restore-open')).toBe('Restore backup Pellory file');
    await click('.restore-open');
    expect(text('.restore-title')).toBe('Restore from a .pellory file');
    expect(document.activeElement?.classList.contains('restore-passphrase')).toBe(true);
    await typeInto(root, '.restore-passphrase', PASSPHRASE);
    await click('.restore-cancel');
    expect(root.querySelector('.restore-panel')).toBeNull();
    await click('.restore-open');
    expect(root.querySelector<HTMLInputElement>('.restore-passphrase')!.value).toBe('');
  });

  it.each([
    ['a passphrase under 8 characters', 'seven77', false, 'Passphrase must be at least 8 characters.', []],
    ['a wrong passphrase', 'not the passphrase', false, 'Wrong passphrase (or the file is corrupted).', ['open']],
    ['a cancelled file dialog', PASSPHRASE, true, null, ['open']],
  ])('%s: the message (or none), nothing restored, and the panel ready again', async (_name, passphrase, cancelled, message, asked) => {
    if (cancelled) host.file = null;
    await click('.restore-open');
    await typeInto(root, '.restore-passphrase', passphrase);
    await click('.restore-choose');
    await waitFor(() => !choose().disabled);
    expect(text('.restore-error')).toBe(message);
    expect(host.asked).toEqual(asked);
    expect(choose().textContent).toBe('Choose backup file');
    expect(restored).toBe(0);
    expect(name()).toBe('');
  });

  it('reads "Restoring…" while the host works, then replaces the document', async () => {
    host.hold = true;
    await click('.restore-open');
    await typeInto(root, '.restore-passphrase', PASSPHRASE);
    await click('.restore-choose');
    await waitFor(() => host.asked.length === 1);
    expect(choose().textContent).toBe('Restoring…');
    expect(choose().disabled).toBe(true);
    expect(root.querySelector<HTMLButtonElement>('.restore-cancel')!.disabled).toBe(true);
    expect(root.querySelector<HTMLInputElement>('.restore-passphrase')!.disabled).toBe(true);
    await act(async () => host.release());
    await waitFor(() => restored === 1);
    expect(name()).toBe('Ada');
    expect(root.querySelector('.restore-error')).toBeNull();
  });
});

describe('after a restore', () => {
  it('an unfinished first run is forgotten and the app opens on the Overview', () => {
    for (const key of [RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY]) localStorage.setItem(key, '1');
    const went: string[] = [];
    enterRestored((path) => went.push(path));
    expect(went).toEqual(['/overview']);
    expect([RUN_KEY, RUN_TS_KEY, RUN_INDEX_KEY].map((key) => localStorage.getItem(key))).toEqual([null, null, null]);
  });
});
