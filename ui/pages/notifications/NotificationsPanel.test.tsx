// @vitest-environment happy-dom
// The notifications panel and the bell's badge in the real frame over a local-storage store,
// with the generation pass the frame runs when the data has loaded.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createLocalStorageProvider, LOCAL_STORAGE_KEY } from '../../data/backings';
import { createDataCache } from '../../data/cache';
import { emptyData, type StoreDocument, type StoredRecord } from '../../data/document';
import { storageHolding } from '../../data/testing';
import { App } from '../../frame/App';
import { waitFor } from '../../kit/testing';
import { CLEAR_CONFIRM_MS } from './NotificationsPanel';
import './NotificationsPanel';

let root: HTMLElement;
let storage: Storage;

const NOW = new Date();
const ago = (ms: number) => new Date(NOW.getTime() - ms).toISOString();

const entry = (id: string, fields: Partial<Record<string, unknown>> = {}): StoredRecord => ({
  id,
  type: 'goal_milestone',
  title: `Title ${id}`,
  subtitle: `Body ${id}`,
  icon: 'goal',
  deepLink: null,
  read: false,
  dedupeKey: `key-${id}`,
  createdAt: ago(60_000),
  ...fields,
});

function doc(notifications: StoredRecord[] = [], extra: Partial<StoreDocument> = {}): StoreDocument {
  const d = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(d.settings, { onboardingCompleted: true, notificationsInitializedAt: '2026-01-01T00:00:00.000Z' });
  d.notifications = notifications;
  d.notificationTombstones = notifications.map((n) => String(n.dedupeKey));
  return Object.assign(d, extra);
}

async function mount(document: StoreDocument, path = '/overview') {
  window.history.replaceState(null, '', path);
  storage = storageHolding(document);
  const provider = createLocalStorageProvider({ storage });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  return provider;
}

const stored = (): StoreDocument => JSON.parse(storage.getItem(LOCAL_STORAGE_KEY)!).data;
const $ = (selector: string) => document.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const bell = () => $('.header button[aria-label="Notifications"]')!;
const badges = () => $$('.badge').map((b) => b.textContent);
const buttonNamed = (name: string) => $$('.notif-panel button').find((b) => b.textContent === name);
const press = (element: Element | null | undefined) =>
  act(async () => {
    element!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    element!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });

async function openPanel() {
  bell().focus();
  await press(bell());
  await waitFor(() => $('.notif-panel.shown') !== null);
}

async function closed() {
  await waitFor(() => $('.notif-panel') === null);
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  vi.useRealTimers();
});

describe('the bell and the panel', () => {
  it('shows the unread count, the entries by group, and marks all read', async () => {
    await mount(
      doc([
        entry('today', { createdAt: ago(60_000), type: 'bank_issue', icon: 'bank' }),
        entry('week', { createdAt: ago(3 * 86_400_000), read: true }),
        entry('old', { createdAt: ago(40 * 86_400_000), subtitle: null }),
      ]),
    );
    expect(badges()).toEqual(['2', '2']);
    await openPanel();
    expect($('.notif-panel .modal-title')!.textContent).toBe('Notifications · 2');
    expect($$('.notif-group-name').map((g) => g.textContent)).toEqual(['TODAY', 'THIS WEEK', 'EARLIER']);
    expect($$('.notif-title').map((t) => t.textContent)).toEqual(['Title today', 'Title week', 'Title old']);
    expect($$('.notif-row.unread .notif-title').map((t) => t.textContent)).toEqual(['Title today', 'Title old']);
    expect($('.notif-row .notif-icon')!.className).toContain('tone-dark');
    expect($$('.notif-sub').map((s) => s.textContent)).toEqual(['Body today', 'Body week']);

    await press(buttonNamed('Mark all read'));
    expect(badges()).toEqual([]);
    expect($('.notif-panel .modal-title')!.textContent).toBe('Notifications');
    expect(buttonNamed('Mark all read')).toBeUndefined();
    expect(stored().notifications.every((n) => n.read === true)).toBe(true);
  });

  it('with nothing to show says so; Escape and a press outside close it, and the focus goes back to the bell', async () => {
    await mount(doc());
    expect(badges()).toEqual([]);
    await openPanel();
    expect($('.notif-empty')!.textContent).toBe('No notifications yet');
    expect(buttonNamed('Clear all notifications')).toBeUndefined();
    expect(document.activeElement).toBe($('.notif-panel .modal-close'));

    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await closed();
    expect(document.activeElement).toBe(bell());

    await openPanel();
    await press($('.notif-backdrop'));
    await closed();
    expect(document.activeElement).toBe(bell());

    await openPanel();
    await press($('.notif-panel .modal-close'));
    await closed();
  });

  it('tapping an entry marks it read and goes where its link leads; one that leads nowhere keeps the panel open', async () => {
    await mount(doc([entry('bank', { deepLink: 'banks', createdAt: ago(1000) }), entry('plain', { createdAt: ago(2000) })]));
    await openPanel();
    await press($$('.notif-row')[1]);
    expect($('.notif-panel')).not.toBeNull();
    expect(badges()).toEqual(['1', '1']);
    await press($$('.notif-row')[0]);
    await closed();
    expect(window.location.pathname).toBe('/finances');
    expect(badges()).toEqual([]);
  });

  it('clears everything after a second press, for good; unanswered, the question goes away', async () => {
    await mount(doc([entry('a'), entry('b')]));
    await openPanel();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await press(buttonNamed('Clear all notifications'));
    expect($('.notif-confirm')!.textContent).toContain('Clear all permanently?');
    await act(async () => {
      vi.advanceTimersByTime(CLEAR_CONFIRM_MS);
    });
    expect($('.notif-confirm')).toBeNull();
    await press(buttonNamed('Clear all notifications'));
    await press(buttonNamed('Cancel'));
    expect($$('.notif-row')).toHaveLength(2);
    await press(buttonNamed('Clear all notifications'));
    await press(buttonNamed('Clear'));
    vi.useRealTimers();
    expect($('.notif-empty')).not.toBeNull();
    expect(stored().notifications).toEqual([]);
    expect(stored().notificationTombstones).toEqual(['key-a', 'key-b']);
  });

  it('only the newest 50 of 500 are shown and counted', async () => {
    await mount(doc(Array.from({ length: 500 }, (_, i) => entry(`n${i}`, { createdAt: ago(1000 * (i + 1)) }))));
    expect(badges()).toEqual(['50', '50']);
    await openPanel();
    expect($$('.notif-row')).toHaveLength(50);
    expect($('.notif-title')!.textContent).toBe('Title n0');
  });
});

describe('the pass when the data has loaded', () => {
  it('announces what the data shows once, and the badge follows', async () => {
    const goal = { id: 'g1', name: 'Boat', unit: 'usd', type: 'custom', target: 100, saved: 60, monthly: 0, isPrimary: true };
    const provider = await mount(doc([], { goals: [goal] }));
    await waitFor(() => badges().length > 0);
    expect(badges()).toEqual(['2', '2']);
    expect(stored().notifications.map((n) => n.title).sort()).toEqual(['25% of the way to Boat', 'Halfway to Boat']);
    // The frame again for the same page load: the pass does not run twice.
    render(null, root);
    await act(async () => {
      render(<App data={{ ...createDataCache(provider), provider }} />, root);
    });
    expect(provider.doc.notifications).toHaveLength(2);
  });
});
