// The page context: what the frame hands every section and dialog. This layer sits below the
// features and pages and names none of them: each module that builds a view of the document (the
// transactions, the recurring charges, the accounts, the goals, the dashboard, the notifications,
// the linked banks) adds its field to `PageViews` where the view is defined, and the frame, which
// builds them all, fills every field.

import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

import type { Denomination, DisplayUnit } from '../data/document';
import type { Snapshot } from '../data/cache';
import type { StoreProvider } from '../data/provider';
import type { SectionId } from './sections';

export type DialogId = 'csv' | 'plaid' | 'wallet' | 'addgoal' | 'addtxn' | 'import' | 'export-txns' | 'export-networth';

// Filled by declaration merging: `declare module '…/context/page' { interface PageViews { … } }`.
export interface PageViews {}

export interface PageContext extends PageViews {
  // The store provider: every change a page makes goes through its operations.
  provider: StoreProvider;
  // The data cache's current snapshot.
  snapshot: Snapshot;

  route: SectionId;
  go(section: SectionId): void;

  modal: DialogId | null;
  openModal(id: DialogId): void;
  closeModal(): void;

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
