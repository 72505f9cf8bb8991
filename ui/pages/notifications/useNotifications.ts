// The frame's share of notifications: the generation pass once per page load as soon as the
// data has loaded, the panel's entries with the unread count, and marking entries read.

import { useEffect, useMemo } from 'preact/hooks';

import type { StoredRecord } from '../../data/document';
import type { StoreProvider } from '../../data/provider';
import type { SectionId } from '../../context/sections';
import { lastPriceHistory } from '../../market/history';
import { quotedBtcPrice } from '../../market/prices';
import { buildNotifView, runNotificationPass, sectionOf, type Notification, type NotifItem, type PassSources } from './notifications';

// Providers whose pass has run: once per page load, however often the frame mounts.
const passedFor = new WeakSet<StoreProvider>();

export interface NotificationsFrame {
  unread: number;
  notifItems: NotifItem[];
  // Marks the entry read and, when its deep link leads to a section, goes there.
  markRead(item: NotifItem): void;
  markAll(): void;
}

export interface NotificationOptions {
  now(): Date;
  go(section: SectionId): void;
  // What the pass reads of the market (the live quote and the history loaded in this run).
  market?: () => Pick<PassSources, 'history' | 'price'>;
}

const liveMarket = () => ({ history: lastPriceHistory(), price: quotedBtcPrice() ?? 0 });

export function useNotifications(
  provider: StoreProvider,
  notifications: StoredRecord[],
  loaded: boolean,
  { now, go, market = liveMarket }: NotificationOptions,
): NotificationsFrame {
  useEffect(() => {
    if (!loaded || passedFor.has(provider)) return;
    passedFor.add(provider);
    runNotificationPass(provider, { now: now(), ...market() });
  }, [loaded, provider]);

  const today = now().toDateString();
  const view = useMemo(
    () => buildNotifView(notifications as unknown as Notification[], now()),
    [notifications, today],
  );

  // The panel's changes are not awaited and report nothing: it follows the data cache.
  const quietly = (work: () => void) => {
    try {
      work();
    } catch (error) {
      console.error('[notifications] update failed:', error instanceof Error ? error.message : error);
    }
  };

  return {
    unread: view.unread,
    notifItems: view.items,
    markRead(item) {
      quietly(() => provider.notifications?.markRead(item.id));
      const section = sectionOf(item.deepLink);
      if (section) go(section);
    },
    markAll() {
      quietly(() => provider.notifications?.markAllRead());
    },
  };
}
