import { describe, expect, it, vi } from 'vitest';

import { emptyData, toExport, type StoreDocument, type StoredRecord } from '../../data/document';
import { createStoreProvider, type Backing } from '../../data/provider';
import {
  buildNotifView,
  generateNotifications,
  isoWeek,
  notificationCandidates,
  runNotificationPass,
  sectionOf,
  whenOf,
  type GenerationInput,
  type Notification,
} from './notifications';

const DAY = 86_400_000;
const NOW = new Date('2026-03-04T10:00:00.000Z');

// A provider over a document, saving into `saved` (as the file backing would), with a clock
// that moves on a millisecond per reading.
function setup(doc: StoreDocument = emptyData(new Date('2026-01-01T00:00:00.000Z')), start = NOW.getTime()) {
  const saved: string[] = [];
  const backing: Backing = {
    load: async () => doc,
    persist: (d) => void saved.push(JSON.stringify(toExport(d, NOW))),
    eraseBacking: async () => undefined,
  };
  let clock = start;
  const provider = createStoreProvider('json-file', backing, { now: () => new Date(clock++) });
  return { provider, ops: provider.notifications!, saved, setClock: (t: number) => void (clock = t) };
}

async function loaded(doc: StoreDocument, start = NOW.getTime()) {
  const s = setup(doc, start);
  await s.provider.init();
  return s;
}

// The document a save wrote, as the next page load reads it.
const reloaded = (text: string): StoreDocument => JSON.parse(text).data as StoreDocument;

const note = (key: string | null, extra: Partial<Notification> = {}) => ({ type: 'txn_sync', title: key ?? 'untitled', dedupeKey: key, ...extra });

describe('the notifications collection', () => {
  it('announces an event once: its key is stored with the notification and tombstoned in the same change', () => {
    const { provider, ops, saved } = setup();
    expect(ops.add(note('a'))).toBe(true);
    expect(saved).toHaveLength(1);
    const stored = reloaded(saved[0]!);
    expect(stored.notifications).toHaveLength(1);
    expect(stored.notificationTombstones).toEqual(['a']);
    expect(stored.notifications[0]).toMatchObject({ type: 'txn_sync', read: false, icon: 'list', subtitle: null, deepLink: null, dedupeKey: 'a' });

    expect(ops.add(note('a'))).toBe(false);
    expect(saved).toHaveLength(1);
    // Without a key nothing is deduplicated.
    expect(ops.add(note(null))).toBe(true);
    expect(ops.add(note(null))).toBe(true);
    expect(provider.doc.notificationTombstones).toEqual(['a']);
  });

  it('lists newest first; marks one or all read, saving only when something changed', () => {
    const { ops, saved, setClock } = setup();
    setClock(NOW.getTime());
    ops.add(note('old'));
    setClock(NOW.getTime() + 5000);
    ops.add(note('new'));
    expect(ops.list().map((n) => n.dedupeKey)).toEqual(['new', 'old']);
    const saves = saved.length;
    ops.markRead(ops.list()[1]!.id);
    ops.markRead(ops.list()[1]!.id);
    ops.markRead('no-such-id');
    expect(saved.length).toBe(saves + 1);
    ops.markAllRead();
    ops.markAllRead();
    expect(saved.length).toBe(saves + 2);
    expect(ops.list().every((n) => n.read)).toBe(true);
  });

  it('clearing keeps the keys as tombstones (each once) and does nothing when there is nothing to clear', () => {
    const { provider, ops, saved } = setup();
    provider.doc.notifications.push({ id: 'legacy', type: 'x', title: 'made before keys were tombstoned', dedupeKey: 'legacy', createdAt: NOW.toISOString() });
    ops.add(note('a'));
    ops.add(note(null));
    ops.clearAll();
    expect(provider.doc.notifications).toEqual([]);
    expect(provider.doc.notificationTombstones).toEqual(['a', 'legacy']);
    expect(ops.add(note('legacy'))).toBe(false);
    const saves = saved.length;
    ops.clearAll();
    expect(saved.length).toBe(saves);
  });

  it('prune keeps the newest, tombstones what it drops, and keeps the last 500 tombstones', async () => {
    const doc = emptyData();
    for (let i = 0; i < 120; i++) {
      doc.notifications.push({ id: `n${i}`, type: 'x', title: `${i}`, read: false, dedupeKey: `k${i}`, createdAt: new Date(NOW.getTime() + i * 1000).toISOString() });
    }
    doc.notificationTombstones = Array.from({ length: 600 }, (_, i) => `t${i}`);
    const { provider, ops } = await loaded(doc);
    ops.prune(100);
    expect(ops.list().map((n) => n.title)).toEqual(Array.from({ length: 100 }, (_, i) => `${119 - i}`));
    const stones = provider.doc.notificationTombstones;
    expect(stones).toHaveLength(500);
    // The 20 pruned events are the newest tombstones: none of them comes back.
    expect(stones.slice(-20)).toEqual(Array.from({ length: 20 }, (_, i) => `k${i}`));
    expect(ops.add(note('k0'))).toBe(false);
  });
});

// ---- The events the data shows

const input = (fields: Partial<GenerationInput> = {}): GenerationInput => ({
  now: NOW,
  first: false,
  banks: [],
  history: null,
  price: 0,
  snapshots: [],
  goals: [],
  ...fields,
});

const snap = (id: string, ts: string, balanceSats: number) => ({ id, ts, balanceSats });

describe('the events of a generation pass', () => {
  it('banks in trouble, once a day each; an active bank says nothing', () => {
    const events = notificationCandidates(
      input({
        banks: [
          { itemId: 'i1', institutionName: 'Chase', status: 'login_required' },
          { itemId: 'i2', institutionName: null, status: 'removed' },
          { itemId: 'i3', institutionName: 'Ally', status: 'active' },
        ],
      }),
    );
    expect(events).toEqual([
      {
        type: 'bank_issue',
        title: 'Chase needs you to sign in again',
        subtitle: 'Transactions have stopped syncing until the connection is renewed.',
        icon: 'bank',
        deepLink: 'banks',
        dedupeKey: 'bankissue:i1:login_required:2026-03-04',
      },
      {
        type: 'bank_issue',
        title: 'Your bank was disconnected',
        subtitle: 'Access was revoked, so transactions have stopped syncing.',
        icon: 'bank',
        deepLink: 'banks',
        dedupeKey: 'bankissue:i2:removed:2026-03-04',
      },
    ]);
  });

  const history = (weekAgo: number) => [
    { t: NOW.getTime() - 30 * DAY, usd: 1 },
    { t: NOW.getTime() - 7 * DAY - 3_600_000, usd: weekAgo },
    { t: NOW.getTime() - 6 * DAY, usd: 999_999 },
  ];

  it.each([
    [60_000, 67_380, 'Bitcoin is up 12.3% this week', '$60,000 → $67,380. Nothing to do — this is what holding looks like.', 'btcmove:up:2026-W10'],
    [80_000, 72_000, 'Bitcoin is down 10.0% this week', '$80,000 → $72,000. Nothing to do. Zoom out.', 'btcmove:down:2026-W10'],
  ])('a weekly move of at least ten percent: %d → %d', (then, now, title, subtitle, key) => {
    const [event] = notificationCandidates(input({ history: history(then), price: now }));
    expect(event).toMatchObject({ type: 'btc_move', title, subtitle, dedupeKey: key, deepLink: 'bitcoin', icon: key.split(':')[1] });
  });

  it.each([
    ['a move under 10%', history(60_000), 65_900],
    ['no history loaded in this run', null, 90_000],
    ['no live price', history(60_000), 0],
    ['no point a week old', [{ t: NOW.getTime() - DAY, usd: 10 }], 90_000],
  ])('no price move with %s', (_, points, price) => {
    expect(notificationCandidates(input({ history: points, price }))).toEqual([]);
  });

  it.each([
    // previous, latest: the threshold is 10,000 sats below 1,000,000 and 1% above
    [500_000, 510_000, 'Received 10,000 sats', 'received'],
    [500_000, 509_999, null, null],
    [5_000_000, 4_950_000, 'Sent 50,000 sats', 'up'],
    [5_000_000, 4_950_001, null, null],
    [0, 200_000_000, null, null],
  ])('balance %d → %d: %s', (before, after, title, icon) => {
    const events = notificationCandidates(
      input({ snapshots: [snap('s1', '2026-03-01T00:00:00.000Z', before), snap('s0', '2026-02-01T00:00:00.000Z', 1), snap('s2', '2026-03-02T00:00:00.000Z', after)] }),
    );
    if (title === null) return expect(events).toEqual([]);
    expect(events).toEqual([
      {
        type: 'balance_change',
        title,
        subtitle: `Your balance is now ${(after / 1e8).toFixed(8)} BTC.`,
        icon,
        deepLink: 'bitcoin',
        dedupeKey: 'balance:s2',
      },
    ]);
  });

  it('goal milestones up to the progress reached, none on the very first pass', () => {
    const goals = [
      { id: 'g1', name: '  Japan trip ', target: 1000, saved: 600 },
      { id: 'g2', name: '', target: 1, saved: 1.5 },
      { id: 'g3', name: 'Nothing yet', target: 100, saved: 24.99 },
      { id: 'g4', name: 'No target', target: 0, saved: 5 },
    ];
    const titles = notificationCandidates(input({ goals })).map((e) => [e.dedupeKey, e.title, e.subtitle]);
    expect(titles).toEqual([
      ['goal:g1:25', '25% of the way to Japan trip', 'Steady progress. Keep going.'],
      ['goal:g1:50', 'Halfway to Japan trip', 'Steady progress. Keep going.'],
      ['goal:g2:25', '25% of the way to your goal', 'Steady progress. Keep going.'],
      ['goal:g2:50', 'Halfway to your goal', 'Steady progress. Keep going.'],
      ['goal:g2:75', '75% of the way to your goal', 'Steady progress. Keep going.'],
      ['goal:g2:100', 'You reached your goal', 'Goal complete. That was a lot of small decisions.'],
    ]);
    expect(notificationCandidates(input({ goals, first: true }))).toEqual([]);
  });

  it.each([
    ['2026-01-01T12:00:00Z', '2026-W01'],
    ['2027-01-01T12:00:00Z', '2026-W53'],
    ['2024-12-30T00:00:00Z', '2025-W01'],
    ['2026-03-04T23:59:59Z', '2026-W10'],
  ])('the ISO week of %s is %s', (iso, week) => {
    expect(isoWeek(new Date(iso))).toBe(week);
  });
});

// ---- The pass over a whole document

function seeded(): StoreDocument {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  doc.settings.notificationsInitializedAt = '2026-02-01T00:00:00.000Z';
  doc.goals = [{ id: 'g1', name: 'House', unit: 'usd', target: 1000, saved: 490, monthly: 0, isPrimary: true }];
  doc.snapshots = [snap('s1', '2026-03-01T00:00:00.000Z', 1_000_000), snap('s2', '2026-03-02T00:00:00.000Z', 1_000_500)];
  doc.plaidItems = [{ id: 'p1', itemId: 'item-1', institutionName: 'Chase', status: 'login_required' }];
  return doc;
}

const sources = { now: NOW, history: null, price: 0 };
const keys = (doc: StoreDocument) => (doc.notifications as StoredRecord[]).map((n) => n.dedupeKey).sort();

describe('the generation pass', () => {
  it('is one document change, and running it again, after a reload or after a restore announces nothing new', async () => {
    const { provider, saved } = await loaded(seeded());
    expect(generateNotifications(provider, sources)).toBe(2);
    expect(saved).toHaveLength(1);
    const first = reloaded(saved[0]!);
    expect(keys(first)).toEqual(['bankissue:item-1:login_required:2026-03-04', 'goal:g1:25']);

    // The same page again: nothing new, and the store file is left alone.
    expect(generateNotifications(provider, sources)).toBe(0);
    expect(saved).toHaveLength(1);
    // The next page load, reading what was saved.
    const next = await loaded(reloaded(saved[0]!));
    expect(generateNotifications(next.provider, sources)).toBe(0);
    // A restore of a backup of that document.
    next.provider.importAll(JSON.parse(saved[0]!));
    expect(generateNotifications(next.provider, sources)).toBe(0);
    expect(keys(next.provider.doc)).toEqual(keys(first));
  });

  it('cleared or pruned events stay announced; the next day brings the bank back, a new milestone comes once', async () => {
    const { provider } = await loaded(seeded());
    generateNotifications(provider, sources);
    provider.notifications!.clearAll();
    expect(generateNotifications(provider, sources)).toBe(0);

    const tomorrow = new Date(NOW.getTime() + DAY);
    provider.doc.goals[0] = { ...provider.doc.goals[0]!, saved: 500 };
    expect(generateNotifications(provider, { ...sources, now: tomorrow })).toBe(2);
    expect(keys(provider.doc)).toEqual(['bankissue:item-1:login_required:2026-03-05', 'goal:g1:50']);
  });

  it('the first pass skips milestones and marks the document initialised; the next announces them', async () => {
    const doc = seeded();
    doc.settings.notificationsInitializedAt = null;
    const { provider } = await loaded(doc);
    generateNotifications(provider, sources);
    expect(provider.doc.settings.notificationsInitializedAt).toBe(NOW.toISOString());
    expect(keys(provider.doc)).toEqual(['bankissue:item-1:login_required:2026-03-04']);
    generateNotifications(provider, sources);
    expect(keys(provider.doc)).toContain('goal:g1:25');
  });

  it('a failure changes nothing, saves nothing and goes to the console only', async () => {
    const doc = seeded();
    doc.settings.notificationsInitializedAt = null;
    // A goal whose name cannot be read once the page has loaded.
    let readable = true;
    doc.goals.push({ id: 'g2', target: 1, saved: 1 });
    Object.defineProperty(doc.goals[1], 'name', {
      enumerable: true,
      get: () => {
        if (readable) return 'Boat';
        throw new Error('unreadable goal');
      },
    });
    const { provider, saved } = await loaded(doc);
    const before = JSON.stringify(toExport(provider.doc, NOW));
    readable = false;
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    runNotificationPass(provider, sources);
    expect(log).toHaveBeenCalledWith('[notifications] generation failed:', 'unreadable goal');
    vi.restoreAllMocks();
    readable = true;
    expect(saved).toHaveLength(0);
    expect(JSON.stringify(toExport(provider.doc, NOW))).toBe(before);
  });
});

// ---- The panel's view

describe('the panel view', () => {
  const at = (iso: string, extra: Partial<Notification> = {}): Notification => ({
    id: iso,
    type: 'goal_milestone',
    title: 't',
    subtitle: null,
    icon: 'goal',
    deepLink: null,
    read: false,
    dedupeKey: null,
    createdAt: iso,
    ...extra,
  });

  it('groups by local day and age, with the time each shows', () => {
    const now = new Date(2026, 2, 4, 15, 0);
    expect(whenOf(new Date(2026, 2, 4, 9, 5).toISOString(), now)).toEqual({ group: 'Today', time: '9:05 AM' });
    expect(whenOf(new Date(2026, 2, 4, 0, 0).toISOString(), now)).toEqual({ group: 'Today', time: '12:00 AM' });
    expect(whenOf(new Date(2026, 2, 3, 23, 59).toISOString(), now)).toEqual({ group: 'This week', time: 'Tue' });
    expect(whenOf(new Date(2026, 1, 25, 15, 1).toISOString(), now)).toEqual({ group: 'This week', time: 'Wed' });
    expect(whenOf(new Date(2026, 1, 25, 15, 0).toISOString(), now)).toEqual({ group: 'Earlier', time: 'Feb 25' });
    expect(whenOf('not a time', now)).toEqual({ group: 'Earlier', time: '' });
  });

  it('shows and counts only the newest 50, with their tones, icons and bodies', () => {
    const list = Array.from({ length: 60 }, (_, i) => at(new Date(NOW.getTime() - i * 1000).toISOString(), { read: i % 2 === 0 }));
    list[0] = { ...list[0]!, type: 'bank_issue', icon: 'no-such-icon', subtitle: 'body' };
    list[1] = { ...list[1]!, type: 'something new' };
    const view = buildNotifView(list, NOW);
    expect(view.items).toHaveLength(50);
    expect(view.unread).toBe(25);
    expect(view.items[0]).toMatchObject({ tone: 'dark', icon: 'list', body: 'body' });
    expect(view.items[1]).toMatchObject({ tone: 'neutral', icon: 'goal', body: '' });
    expect(view.items[2]).toMatchObject({ tone: 'pos' });
  });

  it.each([
    ['overview', 'overview'],
    ['spending', 'spending'],
    ['goals', 'goals'],
    ['bitcoin', 'bitcoin'],
    ['banks', 'finances'],
    ['settings', null],
    [null, null],
    ['toString', null],
  ])('the deep link %s leads to %s', (link, section) => {
    expect(sectionOf(link)).toBe(section);
  });
});
