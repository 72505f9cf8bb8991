// @vitest-environment happy-dom
// A save the store refuses, in the frame over the real file-backed provider and a model of the
// host's store endpoint: the banner above the page, a dialog that says the change was not saved
// (and stores it, once, on "Try again"), and the load-error screen's advice.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createJsonFileProvider } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData, toExport } from '../data/document';
import type { StoreAnswer } from '../data/host';
import type { StoreProvider } from '../data/provider';
import { StoreHostModel } from '../data/testing';
import { usePage, type PageContext } from '../context/page';
import { SECTION_VIEWS } from '../context/registries';
import { typeInto, waitFor } from '../kit/testing';
import { setBtcPrice } from '../market/prices';
import '../spending/AddTransactionDialog';
import { App } from './App';
import { LoadError } from './LoadError';

const DISK_FULL: StoreAnswer = { ok: false, outOfDate: false, trouble: 'disk-full', error: 'No space left on device' };

let root: HTMLElement;
let page: PageContext;

async function mount(host: StoreHostModel): Promise<StoreProvider> {
  window.history.replaceState(null, '', '/goals');
  const provider = createJsonFileProvider({ transport: host, pace: () => undefined, page: new EventTarget() as never });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  return provider;
}

const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;
const button = (label: string) => [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
async function click(element: HTMLElement | undefined) {
  if (!element) throw new Error('no such button');
  await act(async () => element.click());
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  setBtcPrice({ usd: 64_000 });
  SECTION_VIEWS.goals = () => {
    page = usePage();
    return null;
  };
});

afterEach(() => {
  render(null, root);
  root.remove();
  delete SECTION_VIEWS.goals;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('a refused save', () => {
  it('is told by the banner and by the dialog, which stores the change once on "Try again"', async () => {
    const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
    doc.settings.onboardingCompleted = true;
    const host = new StoreHostModel(JSON.stringify(toExport(doc)));
    const provider = await mount(host);
    expect(root.querySelector('.save-failure')).toBeNull();

    host.refuse(DISK_FULL, true);
    await act(async () => page.openModal('addtxn'));
    await typeInto(root, '#addtxn-amount', '12');
    await typeInto(root, '#addtxn-merchant', 'Corner Shop');
    await click(root.querySelector<HTMLElement>('.save-button')!);
    await waitFor(() => text('.save-button') === 'Try again');
    // Not "Saved ✓": the dialog and the banner say why, in the same words.
    expect(text('[role="dialog"] .notice-error')).toBe('Not saved: the disk is full');
    expect(text('.save-failure-text')).toBe('Not saved: the disk is full. Your changes are kept while Pellory stays open.');
    expect(provider.transactions!.list()).toHaveLength(1);
    expect(host.saved).toEqual([]);

    // The banner's "Try again" while the disk is still full: still refused, still told.
    await click(button('Try again'));
    await waitFor(() => host.bodies.length >= 2 && !root.querySelector<HTMLButtonElement>('.save-failure-retry')!.disabled);
    expect(text('.save-failure-text')).toMatch(/^Not saved: the disk is full\./);

    // Room again: the dialog's "Try again" stores the change made before, without making it twice.
    host.accept();
    await click(root.querySelector<HTMLElement>('.save-button')!);
    await waitFor(() => text('.save-button') === 'Saved ✓');
    expect(provider.transactions!.list()).toHaveLength(1);
    expect(JSON.parse(host.saved.at(-1)!).data.transactions).toEqual([expect.objectContaining({ merchant: 'Corner Shop', amountUsd: 12 })]);
    await waitFor(() => root.querySelector('.save-failure') === null);
  });
});

describe('the load-error screen', () => {
  it.each([
    ['The key for your data is missing from the keyring: restore it, or restore a backup', /no longer in your keyring.*Restore from backup/s, true],
    ['could not decrypt store (wrong keychain key?)', /the file is damaged, or it was written by another installation.*Restore from backup/s, true],
    ['store file truncated', /cut short/, true],
    ['Store written by a newer Pellory (v9); update the app', /newer version of Pellory/, false],
    ['Could not connect: No such file or directory', /keyring is running and unlocked/, false],
  ])('explains %s, and offers to start over where that is the way out', async (error, meaning, offered) => {
    const wipe = vi.fn(async () => undefined);
    const restart = vi.fn();
    const provider = { wipe } as unknown as StoreProvider;
    vi.stubGlobal('confirm', () => true);
    await act(async () => {
      render(<LoadError error={error} provider={provider} restart={restart} />, root);
    });
    expect(text('.load-error-text')).toBe(error);
    expect(root.querySelector('.load-error-card')!.textContent).toMatch(meaning);
    const erase = button('Erase & Start Over');
    expect(erase !== undefined).toBe(offered);
    if (!erase) return;
    await click(erase);
    await waitFor(() => restart.mock.calls.length === 1);
    expect(wipe).toHaveBeenCalledTimes(1);
  });
});
