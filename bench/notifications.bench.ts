// The notification pass at start-up over a large document: 100,000 transactions, 1,000 wallet
// snapshots, 500 stored notifications (and as many tombstones), five goals past milestones and
// two banks in trouble; the pass as the frame runs it, up to its one save handed to the store,
// and beside it the data cache's renewal of the snapshot that follows (as it follows any change
// of such a document). And the panel's view of 500
// notifications, with the panel itself drawn (in happy-dom's document). Prints ms; asserts
// nothing.
import { Window } from 'happy-dom';
import { h, render } from 'preact';
import { afterAll, bench } from 'vitest';

import { createDataCache } from '../ui/data/cache';
import { emptyData, type StoredRecord } from '../ui/data/document';
import { createStoreProvider, type Backing } from '../ui/data/provider';
import { PageCtx, type PageContext } from '../ui/frame/context';
import { buildNotifView, generateNotifications, type Notification } from '../ui/pages/notifications/notifications';
import { NotificationsPanel } from '../ui/pages/notifications/NotificationsPanel';
import '../ui/spending/transactions';
import '../ui/networth/goals';
import '../ui/wallet/walletRecord';
import { bigDocument } from './bigDocument';

const NOW = new Date('2026-12-15T12:00:00.000Z');
const DAY = 86_400_000;

const doc = emptyData(NOW);
const big = bigDocument(100_000, 20261215, NOW.getTime());
doc.transactions = big.transactions;
doc.snapshots = Array.from({ length: 1000 }, (_, i) => ({
  id: `snap-${i}`,
  ts: new Date(NOW.getTime() - (1000 - i) * DAY).toISOString(),
  balanceSats: 50_000_000 + i * 100_000,
  priceUsd: 60_000,
}));
const stored: StoredRecord[] = Array.from({ length: 500 }, (_, i) => ({
  id: `n-${i}`,
  type: 'goal_milestone',
  title: `Stored ${i}`,
  subtitle: 'Steady progress. Keep going.',
  icon: 'goal',
  deepLink: 'goals',
  read: i % 3 === 0,
  dedupeKey: `stored:${i}`,
  createdAt: new Date(NOW.getTime() - i * 3_600_000).toISOString(),
}));
const tombstones = stored.map((n) => String(n.dedupeKey));
doc.goals = Array.from({ length: 5 }, (_, i) => ({ id: `g${i}`, name: `Goal ${i}`, unit: 'usd', target: 1000, saved: 300 + i * 200, monthly: 0, isPrimary: i === 0 }));
doc.plaidItems = [
  { id: 'p1', itemId: 'item-1', institutionName: 'Chase', status: 'login_required' },
  { id: 'p2', itemId: 'item-2', institutionName: null, status: 'removed' },
];
doc.settings.notificationsInitializedAt = '2026-01-01T00:00:00.000Z';

let saves = 0;
const backing: Backing = { load: async () => doc, persist: () => void saves++, eraseBacking: async () => undefined };
const provider = createStoreProvider('json-file', backing, { now: () => NOW });
// Told of the change before the cache is: the moment the pass's change is complete and saved.
let committedAt = 0;
provider.subscribe(() => void (committedAt = performance.now()));
const cache = createDataCache(provider);
await cache.ready();

const history = Array.from({ length: 30 }, (_, i) => ({ t: NOW.getTime() - (30 - i) * DAY, usd: 50_000 + i * 100 }));
const timings = { pass: [] as number[], renewal: [] as number[], added: 0, view: [] as number[], panel: [] as number[] };

bench(
  'generation pass: 100,000 transactions, 1,000 snapshots, 500 stored notifications',
  () => {
    // Each round meets the same document: the 500 stored notifications and their tombstones.
    provider.doc.notifications = stored.slice();
    provider.doc.notificationTombstones = tombstones.slice();
    const start = performance.now();
    timings.added = generateNotifications(provider, { now: NOW, history, price: 60_000 });
    const end = performance.now();
    timings.pass.push(committedAt - start);
    timings.renewal.push(end - committedAt);
  },
  { iterations: 100, warmupIterations: 5, time: 0 },
);

const newest = stored as unknown as Notification[];
// A document to draw the panel in (this benchmark runs in Node).
const dom = new Window();
Object.assign(globalThis, { window: dom, document: dom.document, HTMLElement: dom.HTMLElement, Node: dom.Node });
const root = document.createElement('div');
document.body.append(root);
const page = { provider, unread: 0, notifItems: [], markRead: () => undefined, markAll: () => undefined } as unknown as PageContext;

bench(
  'the panel opening with 500 notifications: its view and its first render',
  () => {
    const start = performance.now();
    const view = buildNotifView(newest, NOW);
    const built = performance.now();
    render(
      h(PageCtx.Provider, { value: { ...page, unread: view.unread, notifItems: view.items } }, h(NotificationsPanel, { onClose: () => undefined })),
      root,
    );
    const drawn = performance.now();
    render(null, root);
    timings.view.push(built - start);
    timings.panel.push(drawn - start);
  },
  { iterations: 100, warmupIterations: 5, time: 0 },
);

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? 0;
const p95 = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length * 0.95)] ?? 0;

afterAll(() => {
  console.log(
    `notification pass (100,000 transactions, 1,000 snapshots, 500 stored notifications; ${timings.added} added per pass, ` +
      `one save each): median ${median(timings.pass).toFixed(2)} ms, p95 ${p95(timings.pass).toFixed(2)} ms ` +
      `over ${timings.pass.length} passes (target: under 20 ms); the data cache's renewal after it: ` +
      `median ${median(timings.renewal).toFixed(2)} ms, p95 ${p95(timings.renewal).toFixed(2)} ms`,
  );
  console.log(
    `notifications panel with 500 stored: view median ${median(timings.view).toFixed(3)} ms; ` +
      `view and first render (happy-dom) median ${median(timings.panel).toFixed(2)} ms, p95 ${p95(timings.panel).toFixed(2)} ms ` +
      `(one frame: 16.7 ms)`,
  );
  if (saves === 0) console.log('notification pass: no save was made');
});
