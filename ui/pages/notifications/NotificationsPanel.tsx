// The notifications panel: slides in from the right over a dimmed page, lists the newest
// entries by day, marks them read, and clears them all after a second press. It closes on
// Escape, on a press outside it (the bell included) and on its "×", and gives the focus back to
// whatever had it before (the bell that opened it).

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { usePage } from '../../context/page';
import { OVERLAYS } from '../../context/registries';
import { Button } from '../../kit/Button';
import { useDialogFocus } from '../../kit/focus';
import { prefersReducedMotion } from '../overview/motion';
import type { NotificationIcon, NotifItem } from './notifications';
import './notifications.css';

// The slide starts this long after the panel is put on the page, and the panel leaves the page
// this long after the slide out starts.
export const SLIDE_IN_DELAY_MS = 20;
export const SLIDE_OUT_MS = 360;
// Unanswered, "Clear all permanently?" turns back into the button after this long.
export const CLEAR_CONFIRM_MS = 4000;

const ICON_PATHS: Record<NotificationIcon, string> = {
  received: 'M12 4v12M6 10l6 6 6-6M5 20h14',
  card: 'M3 6h18v12H3zM3 10h18M7 15h4',
  goal: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 16a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM12 12.5a.5.5 0 1 0 0-1',
  flag: 'M5 21V4M5 4h11l-2 4 2 4H5',
  weekly: 'M4 6h16v14H4zM4 10h16M8 3v4M16 3v4M8 14h3',
  up: 'M4 17l6-6 4 4 6-7M14 8h6v6',
  bolt: 'M13 3 5 14h6l-1 7 8-11h-6z',
  list: 'M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01',
  down: 'M4 7l6 6 4-4 6 7M14 16h6v-6',
  sync: 'M20 11a8 8 0 0 0-14.7-4M4 4v4h4M4 13a8 8 0 0 0 14.7 4M20 20v-4h-4',
  bank: 'M3 21h18M5 21V10M9.5 21V10M14.5 21V10M19 21V10M2 10l10-6 10 6z',
  budget: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 3v9l6.4 6.4',
};

export function NotifIcon({ name }: { name: NotificationIcon }): JSX.Element {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d={ICON_PATHS[name]} />
    </svg>
  );
}

// The entries under their group names, the groups in the order they first occur.
function grouped(items: readonly NotifItem[]): { name: string; items: NotifItem[] }[] {
  const groups: { name: string; items: NotifItem[] }[] = [];
  for (const item of items) {
    const last = groups[groups.length - 1];
    const existing = last?.name === item.group ? last : groups.find((g) => g.name === item.group);
    if (existing) existing.items.push(item);
    else groups.push({ name: item.group, items: [item] });
  }
  return groups;
}

export function NotificationsPanel({ onClose }: { onClose(): void }): JSX.Element {
  const page = usePage();
  const [shown, setShown] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const leaving = useRef(false);
  const panel = useRef<HTMLDivElement>(null);
  const closeNow = useRef(onClose);
  closeNow.current = onClose;

  const close = () => {
    if (leaving.current) return;
    leaving.current = true;
    setShown(false);
    if (prefersReducedMotion()) closeNow.current();
    else setTimeout(() => closeNow.current(), SLIDE_OUT_MS);
  };

  // Back to the button that opened the panel, or else the header's bell.
  useDialogFocus(panel, {
    onEscape: close,
    fallback: () => document.querySelector<HTMLElement>('.header button[aria-label="Notifications"]'),
  });

  useEffect(() => {
    const slide = prefersReducedMotion() ? null : setTimeout(() => setShown(true), SLIDE_IN_DELAY_MS);
    if (!slide) setShown(true);
    return () => {
      if (slide) clearTimeout(slide);
    };
  }, []);

  useEffect(() => {
    if (!confirming) return;
    const timer = setTimeout(() => setConfirming(false), CLEAR_CONFIRM_MS);
    return () => clearTimeout(timer);
  }, [confirming]);

  const clear = () => {
    try {
      page.provider.notifications?.clearAll();
    } catch (error) {
      console.error('[notifications] clear failed:', error instanceof Error ? error.message : error);
    }
    setConfirming(false);
  };

  const { unread, notifItems } = page;
  return (
    <div class="notif-layer">
      <div class={`notif-backdrop${shown ? ' shown' : ''}`} onMouseDown={close} />
      <div
        ref={panel}
        class={`notif-panel${shown ? ' shown' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label="Notifications"
      >
        <div class="modal-head notif-head">
          <h2 class="modal-title">
            Notifications{unread > 0 && <span class="notif-count"> · {unread}</span>}
          </h2>
          {unread > 0 && (
            <Button variant="link" size="sm" class="notif-mark-all" onClick={page.markAll}>
              Mark all read
            </Button>
          )}
          <button type="button" class="modal-close" aria-label="Close" onClick={close} data-autofocus>
            ×
          </button>
        </div>
        <div class="notif-body">
          {notifItems.length === 0 ? (
            <p class="notif-empty">No notifications yet</p>
          ) : (
            <>
              {grouped(notifItems).map((group) => (
                <section class="notif-group" key={group.name}>
                  <h3 class="notif-group-name">{group.name.toUpperCase()}</h3>
                  {group.items.map((item) => (
                    <button
                      type="button"
                      key={item.id}
                      class={`notif-row${item.read ? '' : ' unread'}`}
                      onClick={() => page.markRead(item)}
                    >
                      <span class={`notif-icon tone-${item.tone}`}>
                        <NotifIcon name={item.icon} />
                      </span>
                      <span class="notif-text">
                        <span class="notif-line">
                          <span class="notif-title">{item.title}</span>
                          <span class="notif-time">{item.time}</span>
                        </span>
                        {item.body && <span class="notif-sub">{item.body}</span>}
                      </span>
                    </button>
                  ))}
                </section>
              ))}
              <div class="notif-foot">
                {confirming ? (
                  <div class="notif-confirm" role="group" aria-label="Clear all notifications">
                    <span>Clear all permanently?</span>
                    <Button variant="danger" size="sm" pill onClick={clear}>
                      Clear
                    </Button>
                    <Button size="sm" pill onClick={() => setConfirming(false)}>
                      Cancel
                    </Button>
                  </div>
                ) : (
                  <Button variant="link" size="sm" onClick={() => setConfirming(true)}>
                    Clear all notifications
                  </Button>
                )}
              </div>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

OVERLAYS.notifications = NotificationsPanel;
