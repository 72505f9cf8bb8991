// @vitest-environment happy-dom
// The export dialog in the real frame over a local-storage store.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider } from '../data/backings';
import { storageHolding } from '../data/testing';
import { createDataCache } from '../data/cache';
import { emptyData, type StoredRecord } from '../data/document';
import { App } from '../frame/App';
import type { DialogId } from '../context/page';
import { recordDownloads } from '../kit/testing';
import { CLOSE_AFTER_MS } from './ExportDialog';

function storageWith(transactions: StoredRecord[]): Storage {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.onboardingCompleted = true;
  doc.transactions = transactions;
  return storageHolding(doc);
}

const txn = (id: string, merchant: string, amountUsd: number, btcPriceUsd: number | null): StoredRecord => ({
  id,
  date: '2026-03-02',
  merchant,
  amountUsd,
  category: 'necessary',
  icon: 'home',
  note: null,
  source: 'manual',
  recurringId: null,
  btcPriceUsd,
  createdAt: '2026-03-02T10:00:00.000Z',
  updatedAt: '2026-03-02T10:00:00.000Z',
});

let root: HTMLElement;
// What the dialog handed to the web view: the link's file name and the file's content.
const recorder = recordDownloads();
const downloads = recorder.downloads;
async function mount(transactions: StoredRecord[]) {
  window.history.replaceState(null, '', '/overview');
  const provider = createLocalStorageProvider({ storage: storageWith(transactions) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} now={() => new Date(2026, 2, 4, 12)} />, root);
  });
  await act(async () => {
    await data.ready();
  });
}

const openModal = (id: DialogId) =>
  act(() => (window as unknown as { __pelloryOpenModal(id: DialogId): void }).__pelloryOpenModal(id));
const dialog = () => document.querySelector('[role="dialog"]');
const options = () =>
  [...document.querySelectorAll<HTMLButtonElement>('.export-option')].map((b) => [
    b.querySelector('.export-option-name')!.textContent,
    b.querySelector('.export-option-desc')!.textContent,
    b.disabled,
  ]);

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  recorder.start();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  recorder.stop();
  render(null, root);
  root.remove();
});

const SUBTITLE = 'Take it anywhere. Every row exports with its USD, BTC, and sats columns — the same numbers you see here.';

describe('the export dialog', () => {
  it('with no transactions says so and offers nothing to press', async () => {
    vi.useFakeTimers({ now: new Date('2026-03-04T10:00:00Z'), toFake: ['Date'] });
    await mount([]);
    await openModal('export-txns');
    expect(dialog()!.getAttribute('aria-label')).toBe('Export your spending');
    expect(document.querySelector('.modal-title')!.textContent).toBe('Export your spending');
    expect(document.querySelector('.modal-subtitle')!.textContent).toBe(`${SUBTITLE} Nothing to export yet — add some data first.`);
    expect(options()).toEqual([
      ['CSV', 'pellory_transactions_2026-03-04.csv', true],
      ['Google Sheets', 'Coming soon', true],
      ['Excel', 'Coming soon', true],
    ]);
    await act(() => document.querySelector<HTMLButtonElement>('.export-option')!.click());
    expect(downloads).toEqual([]);
  });

  it('CSV downloads the file, shows it as downloaded, closes 1.5 s later, and opens afresh', async () => {
    // Late evening local time may already be tomorrow in UTC: the name follows UTC.
    vi.useFakeTimers({ now: new Date('2026-03-04T23:30:00Z'), toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    await mount([txn('a', 'Rent, March', 1500, 60000), txn('b', 'Power', 90, null)]);
    await openModal('export-txns');
    expect(document.querySelector('.modal-subtitle')!.textContent).toBe(SUBTITLE);
    expect(options().map((o) => o[2])).toEqual([false, true, true]);

    await act(() => document.querySelector<HTMLButtonElement>('.export-option')!.click());
    expect(downloads.map((d) => d.name)).toEqual(['pellory_transactions_2026-03-04.csv']);
    // No quote has arrived in this window, so the unpriced row has no price.
    expect(await downloads[0]!.blob).toBe(
      'Date,Merchant,Category,Amount USD,BTC Price USD,BTC,Sats,Note,Source\r\n' +
        '2026-03-02,"Rent, March",Necessary,1500.00,60000.00,0.02500000,2500000,,manual\r\n' +
        '2026-03-02,Power,Necessary,90.00,,0.00000000,0,,manual',
    );
    expect(document.querySelector('.export-done-title')!.textContent).toBe('Downloaded');
    expect(document.querySelector('.export-done-file')!.textContent).toBe('pellory_transactions_2026-03-04.csv');
    expect(document.querySelector('.export-option')).toBeNull();

    await act(() => void vi.advanceTimersByTime(CLOSE_AFTER_MS - 1));
    expect(dialog()).not.toBeNull();
    await act(() => void vi.advanceTimersByTime(1));
    expect(dialog()).toBeNull();
    expect(CLOSE_AFTER_MS).toBe(1500);

    await openModal('export-txns');
    expect(options().map((o) => o[0])).toEqual(['CSV', 'Google Sheets', 'Excel']);
    expect(downloads).toHaveLength(1);
  });
});
