// The frame's bank work once the data has loaded: the automatic sync once per calendar day
// while a bank is linked, and, inside the desktop host, finishing a pending bank link when the
// browser opens Pellory's return link. Their results reach the pages as changes of the data.

import { useEffect } from 'preact/hooks';

import { isDesktopHost } from '../data/host';
import type { StoreProvider } from '../data/provider';
import { hasBankReturnLink, runDailyBankSync } from '../spending/bankDaily';
import { bankClientFor } from '../spending/bankService';

// Listens for links opened with the application; answers the function that stops listening.
export type LinkSubscriber = (listener: (links: string[]) => void) => (() => void) | Promise<() => void>;

export interface BankSyncOptions {
  subscribeLinks?: LinkSubscriber;
  inHost?: boolean;
  now?: () => Date;
}

export function useBankSync(provider: StoreProvider, connectedLinks: number, loading: boolean, options: BankSyncOptions): void {
  const { subscribeLinks, inHost = isDesktopHost(), now = () => new Date() } = options;

  // Again whenever the number of links changes; the day's marker keeps it to once a day.
  useEffect(() => {
    if (loading || connectedLinks === 0) return;
    const client = bankClientFor(provider);
    runDailyBankSync(
      () =>
        client.syncBanks().then((result) => {
          if (!result.ok) console.error('[plaid] auto-sync failed:', result.error);
        }),
      { now: now() },
    );
  }, [loading, connectedLinks, provider]);

  useEffect(() => {
    if (!inHost || !subscribeLinks) return;
    const client = bankClientFor(provider);
    let stop: (() => void) | null = null;
    let gone = false;
    const onLinks = (links: string[]) => {
      if (!hasBankReturnLink(links)) return;
      void client.finishBankLinkFromDeepLink().then((result) => {
        if (result && !result.ok) console.error('[plaid] finishing the link failed:', result.error);
      });
    };
    const failed = (error: unknown) => console.error('[plaid] deep-link init failed', error);
    try {
      Promise.resolve(subscribeLinks(onLinks)).then((unsubscribe) => {
        if (gone) unsubscribe();
        else stop = unsubscribe;
      }, failed);
    } catch (error) {
      failed(error);
    }
    return () => {
      gone = true;
      stop?.();
    };
  }, [provider, inHost, subscribeLinks]);
}

