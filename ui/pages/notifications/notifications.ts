// In-app notifications: the record, its store operations with dedupe keys and tombstones, the
// generation pass that runs once per page load, and the panel's view of the newest entries.
//
// Every event carries a dedupe key and is announced at most once. The key goes into the
// tombstones in the same document change that stores the notification, so that an event whose
// notification was later pruned or cleared is never announced again; and the whole generation
// pass is one document change (worked out first, then put in place with one commit), so that a
// reload, a second window or a restore never meets half of it.

import type { StoreDocument, StoredRecord } from '../../data/document';
import { uuidv7 } from '../../data/ids';
import { registerCollection, type ProviderCore, type StoreProvider } from '../../data/provider';
import type { SectionId } from '../../context/sections';
import { SATS_PER_BTC } from '../../market/currencies';
import type { PricePoint } from '../../market/history';

export interface Notification {
  id: string;
  type: string;
  title: string;
  subtitle: string | null;
  icon: string;
  // "overview", "spending", "goals", "bitcoin" or "banks"; anything else leads nowhere.
  deepLink: string | null;
  read: boolean;
  // The event's identity: at most one notification per key, and never again once tombstoned.
  dedupeKey: string | null;
  createdAt: string;
}

export interface NewNotification {
  type: string;
  title: string;
  subtitle?: string | null;
  icon?: string;
  deepLink?: string | null;
  dedupeKey?: string | null;
}

export interface NotificationOps {
  // Newest first.
  list(): Notification[];
  // False, and nothing changes, when the event was announced before (its key is stored or
  // tombstoned).
  add(fields: NewNotification): boolean;
  // Announces the events not announced before, then keeps the newest `keep`, and marks the
  // first pass done when `initializedAt` is given: one document change, made (and saved) only
  // when something changed. Returns how many were added.
  announce(events: readonly NewNotification[], options: { keep: number; initializedAt?: string | null }): number;
  markRead(id: string): void;
  markAllRead(): void;
  clearAll(): void;
  prune(max: number): void;
}

declare module '../../data/provider' {
  interface CollectionOps {
    notifications: NotificationOps;
  }
}

export const MAX_TOMBSTONES = 500;
// How many notifications a generation pass keeps.
export const KEEP_NOTIFICATIONS = 100;
// How many the panel shows and counts.
export const PANEL_SIZE = 50;

function records(doc: StoreDocument): Notification[] {
  return doc.notifications as unknown as Notification[];
}

const keyOf = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

// Newest `createdAt` first; of two made at the same time, the one stored later first.
export function newestFirst(list: readonly Notification[]): Notification[] {
  const copy = list.slice().reverse();
  return copy.sort((a, b) => (a.createdAt === b.createdAt ? 0 : String(a.createdAt) < String(b.createdAt) ? 1 : -1));
}

// The next lists of notifications and tombstones: `events` not announced before appended (each
// key tombstoned with its notification), then, when `keep` is given, only the newest `keep`
// notifications kept (the dropped ones' keys tombstoned too) and the last 500 tombstones.
// Nothing of the document is changed here.
function nextLists(
  doc: StoreDocument,
  events: readonly NewNotification[],
  keep: number | null,
  now: Date,
): { notifications: Notification[]; tombstones: string[]; added: number } {
  let notifications = records(doc).slice();
  let tombstones = doc.notificationTombstones.slice();
  const known = new Set(tombstones);
  const stone = (key: string | null) => {
    if (key === null || known.has(key)) return;
    known.add(key);
    tombstones.push(key);
  };
  const stored = new Set<string>();
  for (const n of notifications) {
    const key = keyOf(n.dedupeKey);
    if (key !== null) stored.add(key);
  }
  let added = 0;
  for (const event of events) {
    const key = keyOf(event.dedupeKey);
    if (key !== null && (stored.has(key) || known.has(key))) continue;
    notifications.push({
      id: uuidv7(now.getTime()),
      type: event.type,
      title: event.title,
      subtitle: event.subtitle ?? null,
      icon: event.icon ?? 'list',
      deepLink: event.deepLink ?? null,
      read: false,
      dedupeKey: key,
      createdAt: now.toISOString(),
    });
    if (key !== null) stored.add(key);
    stone(key);
    added++;
  }
  if (keep !== null) {
    if (notifications.length > keep) {
      const kept = new Set(newestFirst(notifications).slice(0, Math.max(0, keep)));
      // A pruned event stays announced.
      for (const n of notifications) if (!kept.has(n)) stone(keyOf(n.dedupeKey));
      notifications = notifications.filter((n) => kept.has(n));
    }
    if (tombstones.length > MAX_TOMBSTONES) tombstones = tombstones.slice(tombstones.length - MAX_TOMBSTONES);
  }
  return { notifications, tombstones, added };
}

const sameList = <T>(a: readonly T[], b: readonly T[]): boolean => a.length === b.length && a.every((item, i) => item === b[i]);

// Each operation is one document change (one commit). Records are replaced, never changed in
// place, so that a batch that fails puts them back.
export function notificationOps(core: ProviderCore): NotificationOps {
  const all = () => records(core.doc);

  // Works out the whole change first, then puts it in place and commits once: a failure on the
  // way changes nothing.
  // `always`: save even when nothing changed.
  const apply = (events: readonly NewNotification[], keep: number | null, initializedAt: string | null, always: boolean): number => {
    const doc = core.doc;
    const next = nextLists(doc, events, keep, core.now());
    const changed =
      initializedAt !== null ||
      !sameList(next.notifications, records(doc)) ||
      !sameList(next.tombstones, doc.notificationTombstones);
    if (!changed && !always) return 0;
    doc.notifications = next.notifications as unknown as StoredRecord[];
    doc.notificationTombstones = next.tombstones;
    if (initializedAt !== null) {
      doc.settings = { ...doc.settings, notificationsInitializedAt: initializedAt, updatedAt: core.now().toISOString() };
    }
    core.commit();
    return next.added;
  };

  return {
    list: () => newestFirst(all()),

    add(fields) {
      const key = keyOf(fields.dedupeKey);
      if (key !== null && (all().some((n) => n.dedupeKey === key) || core.doc.notificationTombstones.includes(key))) return false;
      return apply([fields], null, null, false) === 1;
    },

    // A pass that finds nothing new leaves the store file alone.
    announce: (events, options) => apply(events, options.keep, options.initializedAt ?? null, false),

    markRead(id) {
      const list = all();
      const index = list.findIndex((n) => n.id === id);
      const current = list[index];
      if (!current || current.read) return;
      list[index] = { ...current, read: true };
      core.commit();
    },

    markAllRead() {
      const list = all();
      let changed = false;
      for (let i = 0; i < list.length; i++) {
        const current = list[i]!;
        if (current.read) continue;
        list[i] = { ...current, read: true };
        changed = true;
      }
      if (changed) core.commit();
    },

    clearAll() {
      const list = all();
      if (list.length === 0) return;
      // Every cleared key is kept (once), however many there are; trimming waits for the next prune.
      const keys = list.flatMap((n) => keyOf(n.dedupeKey) ?? []);
      core.doc.notificationTombstones = [...new Set([...core.doc.notificationTombstones, ...keys])];
      core.doc.notifications = [];
      core.commit();
    },

    prune: (max) => void apply([], max, null, true),
  };
}

registerCollection('notifications', notificationOps);

// ---- What the generation pass looks at

export interface BankIssueSource {
  itemId: string;
  institutionName: string | null;
  status: string;
}

export interface GenerationInput {
  now: Date;
  // Whether this is the very first pass (`notificationsInitializedAt` is null): goal milestones
  // wait for the next one.
  first: boolean;
  banks: readonly BankIssueSource[];
  // The price history loaded during this run of the application, if any, and the live price.
  history: readonly PricePoint[] | null;
  price: number;
  snapshots: readonly { id: string; ts: string; balanceSats: number }[];
  goals: readonly { id: string; name: string; target: number; saved: number }[];
}

const WEEK_MS = 604_800_000;
const usd = (value: number) => `$${Math.round(value).toLocaleString('en-US')}`;
const grouped = (value: number) => Math.round(value).toLocaleString('en-US');

// The ISO 8601 week of a UTC date, as "2026-W05".
export function isoWeek(date: Date): string {
  const day = new Date(Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()));
  const weekday = day.getUTCDay() || 7;
  // The Thursday of this week decides the year.
  day.setUTCDate(day.getUTCDate() + 4 - weekday);
  const year = day.getUTCFullYear();
  const week = Math.ceil(((day.getTime() - Date.UTC(year, 0, 1)) / 86_400_000 + 1) / 7);
  return `${year}-W${String(week).padStart(2, '0')}`;
}

// The last point at or before `t` of a history in time order, or null.
function pointAtOrBefore(history: readonly PricePoint[], t: number): PricePoint | null {
  let low = 0;
  let high = history.length - 1;
  let found: PricePoint | null = null;
  while (low <= high) {
    const mid = (low + high) >> 1;
    const point = history[mid]!;
    if (point.t <= t) {
      found = point;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found;
}

function bankIssues(input: GenerationInput, today: string): NewNotification[] {
  const out: NewNotification[] = [];
  for (const bank of input.banks) {
    if (bank.status !== 'login_required' && bank.status !== 'removed') continue;
    const name = bank.institutionName || 'Your bank';
    const removed = bank.status === 'removed';
    out.push({
      type: 'bank_issue',
      title: removed ? `${name} was disconnected` : `${name} needs you to sign in again`,
      subtitle: removed
        ? 'Access was revoked, so transactions have stopped syncing.'
        : 'Transactions have stopped syncing until the connection is renewed.',
      icon: 'bank',
      deepLink: 'banks',
      dedupeKey: `bankissue:${bank.itemId}:${bank.status}:${today}`,
    });
  }
  return out;
}

function priceMove(input: GenerationInput): NewNotification | null {
  const { history, price } = input;
  if (!history || history.length === 0 || !(price > 0)) return null;
  const then = pointAtOrBefore(history, input.now.getTime() - WEEK_MS);
  if (!then || !(then.usd > 0)) return null;
  const change = ((price - then.usd) / then.usd) * 100;
  if (!(Math.abs(change) >= 10)) return null;
  const up = change > 0;
  const direction = up ? 'up' : 'down';
  return {
    type: 'btc_move',
    title: `Bitcoin is ${direction} ${Math.abs(change).toFixed(1)}% this week`,
    subtitle: `${usd(then.usd)} → ${usd(price)}. ${up ? 'Nothing to do — this is what holding looks like.' : 'Nothing to do. Zoom out.'}`,
    icon: direction,
    deepLink: 'bitcoin',
    dedupeKey: `btcmove:${direction}:${isoWeek(input.now)}`,
  };
}

function balanceChange(input: GenerationInput): NewNotification | null {
  // The newest two by time; of two at the same time, the one stored later counts as newer.
  let latest: GenerationInput['snapshots'][number] | null = null;
  let previous: GenerationInput['snapshots'][number] | null = null;
  for (const snapshot of input.snapshots) {
    if (!latest || snapshot.ts >= latest.ts) {
      previous = latest;
      latest = snapshot;
    } else if (!previous || snapshot.ts >= previous.ts) {
      previous = snapshot;
    }
  }
  if (!latest || !previous) return null;
  const before = Number(previous.balanceSats);
  const after = Number(latest.balanceSats);
  if (!(before > 0) || !Number.isFinite(after)) return null;
  const d = after - before;
  if (Math.abs(d) < Math.max(before * 0.01, 10_000)) return null;
  const received = d > 0;
  return {
    type: 'balance_change',
    title: `${received ? 'Received' : 'Sent'} ${grouped(Math.abs(d))} sats`,
    subtitle: `Your balance is now ${(after / SATS_PER_BTC).toFixed(8)} BTC.`,
    icon: received ? 'received' : 'up',
    deepLink: 'bitcoin',
    dedupeKey: `balance:${latest.id}`,
  };
}

export const MILESTONES = [25, 50, 75, 100] as const;

function goalMilestones(input: GenerationInput): NewNotification[] {
  const out: NewNotification[] = [];
  for (const goal of input.goals) {
    const target = Number(goal.target);
    if (!(target > 0)) continue;
    const progress = (Number(goal.saved) / target) * 100;
    const name = typeof goal.name === 'string' && goal.name.trim() !== '' ? goal.name.trim() : 'your goal';
    for (const milestone of MILESTONES) {
      if (milestone > progress || !Number.isFinite(progress)) break;
      out.push({
        type: 'goal_milestone',
        title:
          milestone === 100 ? `You reached ${name}` : milestone === 50 ? `Halfway to ${name}` : `${milestone}% of the way to ${name}`,
        subtitle: milestone === 100 ? 'Goal complete. That was a lot of small decisions.' : 'Steady progress. Keep going.',
        icon: 'goal',
        deepLink: 'goals',
        dedupeKey: `goal:${goal.id}:${milestone}`,
      });
    }
  }
  return out;
}

// Every event the data shows now, in the order the pass announces them.
export function notificationCandidates(input: GenerationInput): NewNotification[] {
  const today = input.now.toISOString().slice(0, 10);
  const out = bankIssues(input, today);
  const move = priceMove(input);
  if (move) out.push(move);
  const balance = balanceChange(input);
  if (balance) out.push(balance);
  if (!input.first) out.push(...goalMilestones(input));
  return out;
}

export interface PassSources {
  now: Date;
  history: readonly PricePoint[] | null;
  price: number;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// What the pass reads from the live document.
export function generationInput(doc: StoreDocument, sources: PassSources): GenerationInput {
  const asList = (value: unknown): StoredRecord[] => (Array.isArray(value) ? (value as StoredRecord[]) : []);
  return {
    now: sources.now,
    first: doc.settings.notificationsInitializedAt === null || doc.settings.notificationsInitializedAt === undefined,
    banks: asList(doc.plaidItems).map((b) => ({
      itemId: text(b.itemId),
      institutionName: typeof b.institutionName === 'string' ? b.institutionName : null,
      status: text(b.status),
    })),
    history: sources.history,
    price: sources.price,
    snapshots: asList(doc.snapshots).map((s) => ({ id: text(s.id), ts: text(s.ts), balanceSats: Number(s.balanceSats) })),
    goals: asList(doc.goals).map((g) => ({ id: text(g.id), name: text(g.name), target: Number(g.target), saved: Number(g.saved) })),
  };
}

// The generation pass: announces what the data shows (each event once), marks the first pass
// done and prunes, all as one document change. Returns how many notifications it added; a
// failure changes nothing and is passed on.
export function generateNotifications(provider: StoreProvider, sources: PassSources): number {
  const ops = provider.notifications;
  if (!ops) throw new Error('notifications are not available');
  const input = generationInput(provider.doc, sources);
  return ops.announce(notificationCandidates(input), {
    keep: KEEP_NOTIFICATIONS,
    initializedAt: input.first ? sources.now.toISOString() : null,
  });
}

// Runs the pass and keeps its failures to the developer console.
export function runNotificationPass(provider: StoreProvider, sources: PassSources): void {
  try {
    generateNotifications(provider, sources);
  } catch (error) {
    console.error('[notifications] generation failed:', error instanceof Error ? error.message : error);
  }
}

// ---- The panel's view

export type Tone = 'neutral' | 'btc' | 'pos' | 'dark';

const TONES: Record<string, Tone> = {
  bank_issue: 'dark',
  budget_over: 'dark',
  budget_80: 'btc',
  goal_milestone: 'pos',
  balance_change: 'pos',
  btc_move: 'btc',
  weekly_summary: 'neutral',
  txn_sync: 'neutral',
};

export const toneOf = (type: string): Tone => (Object.hasOwn(TONES, type) ? TONES[type]! : 'neutral');

export const NOTIFICATION_ICONS = [
  'received', 'card', 'goal', 'flag', 'weekly', 'up', 'bolt', 'list', 'down', 'sync', 'bank', 'budget',
] as const;
export type NotificationIcon = (typeof NOTIFICATION_ICONS)[number];

export const iconOf = (name: unknown): NotificationIcon =>
  (NOTIFICATION_ICONS as readonly unknown[]).includes(name) ? (name as NotificationIcon) : 'list';

const LINKS: Record<string, SectionId> = {
  overview: 'overview',
  spending: 'spending',
  goals: 'goals',
  bitcoin: 'bitcoin',
  banks: 'finances',
};

// The section a deep link leads to, or null.
export const sectionOf = (deepLink: unknown): SectionId | null =>
  typeof deepLink === 'string' && Object.hasOwn(LINKS, deepLink) ? LINKS[deepLink]! : null;

export type NotifGroup = 'Today' | 'This week' | 'Earlier';

export interface NotifItem {
  id: string;
  group: NotifGroup;
  time: string;
  tone: Tone;
  icon: NotificationIcon;
  title: string;
  body: string;
  read: boolean;
  deepLink: string | null;
}

declare module '../../context/page' {
  interface PageViews {
    // The notifications panel and its entries (the newest 50), how many of them are unread, and
    // marking them read (`markRead` also goes to the entry's section when it has one).
    openNotifs(): void;
    unread: number;
    notifItems: NotifItem[];
    markRead(item: NotifItem): void;
    markAll(): void;
  }
}

export interface NotifView {
  items: NotifItem[];
  unread: number;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "9:05 AM", in local time.
export function clockText(date: Date): string {
  const hours = date.getHours();
  return `${hours % 12 || 12}:${String(date.getMinutes()).padStart(2, '0')} ${hours < 12 ? 'AM' : 'PM'}`;
}

const sameLocalDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// Where an entry is listed and the time it shows.
export function whenOf(createdAt: string, now: Date): { group: NotifGroup; time: string } {
  const at = new Date(createdAt);
  if (Number.isNaN(at.getTime())) return { group: 'Earlier', time: '' };
  if (sameLocalDay(at, now)) return { group: 'Today', time: clockText(at) };
  if (now.getTime() - at.getTime() < WEEK_MS) return { group: 'This week', time: WEEKDAYS[at.getDay()]! };
  return { group: 'Earlier', time: `${MONTHS[at.getMonth()]} ${at.getDate()}` };
}

// The newest entries as the panel shows them, and how many of those are unread.
export function buildNotifView(newest: readonly Notification[], now: Date): NotifView {
  const items: NotifItem[] = [];
  let unread = 0;
  for (const n of newest.slice(0, PANEL_SIZE)) {
    const read = n.read === true;
    if (!read) unread++;
    items.push({
      id: text(n.id),
      ...whenOf(text(n.createdAt), now),
      tone: toneOf(text(n.type)),
      icon: iconOf(n.icon),
      title: text(n.title),
      body: text(n.subtitle),
      read,
      deepLink: typeof n.deepLink === 'string' ? n.deepLink : null,
    });
  }
  return { items, unread };
}
