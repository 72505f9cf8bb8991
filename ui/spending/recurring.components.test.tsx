// @vitest-environment happy-dom
// The recurring-charge editor, the "RECURRING" card and the frame's posting notice, mounted
// through the real frame over a real store provider (a local-storage stand-in holds the
// document). No price history can be had here, so past days stay unpriced.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData, toExport, type Settings, type StoredRecord } from '../data/document';
import type { StoreProvider } from '../data/provider';
import { memoryStorage } from '../data/testing';
import { App } from '../frame/App';
import { RECURRING_NOTICE_MS } from '../frame/recurringRun';
import { typeInto, waitFor } from '../kit/testing';
import { setBtcPrice } from '../market/prices';
import { todayIso } from './cadence';
import './recurring';
import './RecurringEditor';
import './SpendingPage';
import './transactions';

let root: HTMLElement;
let provider: StoreProvider;

function monthsAgo(n: number): string {
  const day = new Date();
  day.setDate(1);
  day.setMonth(day.getMonth() - n);
  const today = new Date();
  const last = new Date(day.getFullYear(), day.getMonth() + 1, 0).getDate();
  day.setDate(Math.min(today.getDate(), last));
  return todayIso(day);
}

function charge(fields: Partial<Record<string, unknown>>): StoredRecord {
  return {
    id: `r-${Math.random().toString(16).slice(2)}`,
    merchant: 'Netflix',
    amountUsd: 15.49,
    category: 'discretionary',
    icon: 'streaming',
    note: null,
    cadence: 'monthly',
    anchorDate: '2099-01-01',
    nextDue: '2099-01-01',
    pausedAt: null,
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    ...fields,
  };
}

async function mount(recurring: StoredRecord[] = [], settings: Partial<Settings> = {}) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, { onboardingCompleted: true }, settings);
  doc.recurring.push(...recurring);
  window.history.replaceState(null, '', '/spending');
  provider = createLocalStorageProvider({ storage: memoryStorage({ [LOCAL_STORAGE_KEY]: JSON.stringify(toExport(doc)) }) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
}

const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;
const all = (selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
const dialog = () => root.querySelector<HTMLElement>('[role="dialog"]');

function button(label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
}

async function click(label: string | HTMLElement) {
  const element = typeof label === 'string' ? button(label) : label;
  await act(async () => element.click());
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  setBtcPrice({ usd: 50_000 });
});

afterEach(() => {
  render(null, root);
  root.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the editor', () => {
  it('adds a monthly charge five months back: announces 6, logs 6, shows the notice and leads to spending', async () => {
    await mount();
    expect(text('.recurring-empty')).toBe('Rent, Netflix, your weekly DCA — set one up and Pellory logs it for you every time it comes due.');
    await click('Add a recurring charge');
    expect(text('.modal-title')).toBe('New recurring charge');
    expect(text('.recurring-cadence')).toMatch(/^Monthly · \d+(st|nd|rd|th)/);
    expect(root.querySelector('.recurring-logs-now')).not.toBeNull();

    // A blank name is refused with its message.
    await typeInto(root, '#recurring-amount', '1500');
    await click(root.querySelector<HTMLButtonElement>('.save-button')!);
    expect(text('.field-error')).toBe('Give it a name to save it.');
    expect(provider.recurring!.list()).toEqual([]);

    await typeInto(root, '#recurring-merchant', '  Rent  ');
    await typeInto(root, '#recurring-anchor', monthsAgo(5));
    expect(text('.recurring-logs-now')).toBe('Logs 6 charges now');
    await click(button('Yearly'));
    expect(text('.recurring-logs-now')).toBe('Logs 1 charge now');
    await click(button('Monthly'));
    await click(root.querySelector<HTMLButtonElement>('.save-button')!);

    await waitFor(() => text('.recurring-notice .toast-text') !== null);
    expect(text('.recurring-notice .toast-text')).toBe('6 recurring charges logged');
    expect(provider.recurring!.list()).toMatchObject([{ merchant: 'Rent', amountUsd: 1500, cadence: 'monthly', category: 'necessary', icon: 'home' }]);
    expect(provider.transactions!.list()).toHaveLength(6);
    await waitFor(() => dialog() === null);

    // The card shows the charge; "View" hides the notice and goes to the spending page.
    expect(all('.recurring-row-name')).toEqual(['Rent']);
    window.history.replaceState(null, '', '/finances');
    await click('View');
    expect(window.location.pathname).toBe('/spending');
    expect(root.querySelector('.recurring-notice')).toBeNull();
  });

  it('pauses, resumes and deletes an existing charge', async () => {
    const netflix = charge({ id: 'n1' });
    await mount([netflix]);
    await click(root.querySelector<HTMLButtonElement>('.recurring-row')!);
    expect(text('.modal-title')).toBe('Edit recurring');
    expect(root.querySelector<HTMLInputElement>('#recurring-amount')!.value).toBe('15.49');

    await click('Pause this charge');
    expect(dialog()).toBeNull();
    expect(provider.recurring!.list()[0]!.pausedAt).not.toBeNull();
    expect(text('.recurring-row-when')).toBe('Paused');
    expect(text('.recurring-row-btc')).toBe('—');

    await click(root.querySelector<HTMLButtonElement>('.recurring-row')!);
    expect(text('.recurring-manage .field-hint')).toBe('Resuming picks up at the next date — the skipped ones stay skipped.');
    await click('Resume this charge');
    expect(provider.recurring!.list()[0]!.pausedAt).toBeNull();

    await click(root.querySelector<HTMLButtonElement>('.recurring-row')!);
    await click('Delete this recurring charge');
    expect(text('.notice-confirm .txn-confirm-text')).toBe('Stop Netflix for good? Transactions it already logged stay in your history.');
    await click('Keep it');
    expect(provider.recurring!.list()).toHaveLength(1);
    await click('Delete this recurring charge');
    await click('Delete');
    expect(provider.recurring!.list()).toEqual([]);
    expect(dialog()).toBeNull();
  });
});

describe('the card', () => {
  it('shows the monthly total, five rows until unfolded, and income with a plus', async () => {
    const charges = [
      charge({ merchant: 'Salary', amountUsd: 1000, category: 'income', icon: 'salary', nextDue: '2099-01-01' }),
      ...['A', 'B', 'C', 'D', 'E', 'F'].map((m, i) => charge({ merchant: m, amountUsd: 10, cadence: 'yearly', nextDue: `2099-02-0${i + 1}` })),
    ];
    await mount(charges);
    // 1000 + 6 × 10 / 12 = 1005 a month, income included as a positive amount.
    expect(text('.recurring-total-fiat')).toBe('$1,005.00');
    expect(text('.recurring-total-btc')).toBe('2,010,000 sats');
    expect(all('.recurring-row-name')).toEqual(['Salary', 'A', 'B', 'C', 'D']);
    expect(text('.recurring-row-fiat')).toBe('+$1,000.00');
    await click('+ 2 more');
    expect(all('.recurring-row-name')).toHaveLength(7);
    await click('Show less');
    expect(all('.recurring-row-name')).toHaveLength(5);
  });

  it('with bank sync on: no add link, the bank notes, and nothing posted at start', async () => {
    await mount([], { txnMode: 'auto' });
    expect(text('.recurring-empty')).toBe('Your bank posts recurring charges while auto-sync is on.');
    render(null, root);
    await mount([charge({ anchorDate: monthsAgo(2), nextDue: monthsAgo(2) })], { txnMode: 'auto' });
    expect(root.querySelector('.recurring-add')).toBeNull();
    expect(text('.recurring-card .field-hint')).toBe('Auto-sync is on — your bank posts these, so nothing is added from here.');
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(provider.transactions!.list()).toEqual([]);
  });
});

describe('the start-up run', () => {
  it('posts what came due once the charges have loaded, and the notice hides after 7 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await mount([charge({ merchant: 'Gym', anchorDate: todayIso(), nextDue: todayIso() })]);
    await vi.waitFor(() => expect(text('.recurring-notice .toast-text')).toBe('1 recurring charge logged'));
    expect(provider.transactions!.list()).toMatchObject([{ merchant: 'Gym', date: todayIso(), btcPriceUsd: 50_000 }]);
    await act(() => {
      vi.advanceTimersByTime(RECURRING_NOTICE_MS - 100);
    });
    expect(root.querySelector('.recurring-notice')).not.toBeNull();
    await act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(root.querySelector('.recurring-notice')).toBeNull();
  });
});
