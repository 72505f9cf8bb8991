// The page context: what the frame hands every section and dialog. Fields join as the parts of
// the application that fill them are built.

import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

import type { Denomination, DisplayUnit } from '../data/document';
import type { Snapshot } from '../data/cache';
import type { StoreProvider } from '../data/provider';
import type { AccountsData } from '../networth/netWorth';
import type { RecurData, RecurringRow } from '../spending/recurring';
import type { GoalsData } from '../networth/goalView';
import type { DashboardSummary } from '../pages/overview/summary';
import type { NotifItem } from '../pages/notifications/notifications';
import type { PlaidView } from '../spending/bankLinks';
import type { TransactionRow, TxData } from '../spending/txData';
import type { SectionId } from './sections';

export type DialogId = 'csv' | 'plaid' | 'wallet' | 'addgoal' | 'addtxn' | 'import' | 'export-txns' | 'export-networth';

export interface PageContext {
  // The store provider: every change a page makes goes through its operations.
  provider: StoreProvider;
  // The data cache's current snapshot.
  snapshot: Snapshot;

  route: SectionId;
  go(section: SectionId): void;

  modal: DialogId | null;
  openModal(id: DialogId): void;
  closeModal(): void;

  openTxn(txn: TransactionRow): void;
  closeTxn(): void;
  openRecurring(charge: RecurringRow | null): void;
  openNotifs(): void;
  // The notifications panel's entries (the newest 50), how many of them are unread, and
  // marking them read (`markRead` also goes to the entry's section when it has one).
  unread: number;
  notifItems: NotifItem[];
  markRead(item: NotifItem): void;
  markAll(): void;

  // The recurring charges, as rows with their monthly total.
  recurData: RecurData;
  // The transactions, as rows and grouped by month.
  txData: TxData;
  // The accounts and liabilities, as the pages show them.
  accountsData: AccountsData;
  // The goals at the live price, with the primary one.
  goalsData: GoalsData;
  // The digest of the document every page reads (the Overview most of all).
  data: DashboardSummary;
  // The linked banks (all but "removed" ones) and whether transactions come from them.
  plaid: PlaidView;

  userLoading: boolean;
  userName: string;
  userInitial: string;

  unit: DisplayUnit;
  setUnit(unit: DisplayUnit): void;
  denom: Denomination;
  setDenom(denom: Denomination): void;
  currency: string;
  setCurrency(code: string): void;
  blurNetWorth: boolean;
  setBlurNetWorth(blur: boolean): void;
}

export const PageCtx = createContext<PageContext | null>(null);

export function usePage(): PageContext {
  const page = useContext(PageCtx);
  if (!page) throw new Error('usePage outside the frame');
  return page;
}
