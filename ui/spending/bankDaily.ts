// The frame's two bank duties, as plain functions: the automatic sync once per calendar day,
// and recognising the return link the browser opens when a bank link is done.

import { localToday } from './pricing';

// Local storage: the local date of the last automatic sync.
export const AUTO_SYNC_KEY = 'plaidLastAutoSync';

export interface DailySyncOptions {
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  now?: Date;
}

// Runs `sync` unless the automatic sync already ran today. Today's date is written first, so a
// failed sync is not tried again until tomorrow. Answers whether it ran.
export function runDailyBankSync(sync: () => unknown, options: DailySyncOptions = {}): boolean {
  const storage = options.storage ?? globalThis.localStorage;
  const today = localToday(options.now ?? new Date());
  try {
    if (storage.getItem(AUTO_SYNC_KEY) === today) return false;
    storage.setItem(AUTO_SYNC_KEY, today);
  } catch (error) {
    // Without a place to remember the day, syncing on every start would be worse than not at all.
    console.error('[plaid] auto-sync marker unavailable:', error instanceof Error ? error.message : String(error));
    return false;
  }
  sync();
  return true;
}

const RETURN_LINK = 'pellory://plaid';

// Whether any of the links opened with the application is a bank-link return.
export function hasBankReturnLink(links: unknown): boolean {
  if (!Array.isArray(links)) return false;
  return links.some((link) => typeof link === 'string' && link.toLowerCase().includes(RETURN_LINK));
}
