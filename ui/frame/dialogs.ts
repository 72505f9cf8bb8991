// What the frame can show over a section, and the pages before it. Each dialog, overlay, section
// view and page adds itself here when it is built; until then the frame shows an empty slot.

import type { ComponentType } from 'preact';

import type { Snapshot } from '../data/cache';
import type { StoreProvider } from '../data/provider';
import type { RecurringRow } from '../spending/recurring';
import type { TransactionRow } from '../spending/txData';
import type { DialogId } from './context';
import type { SectionId } from './sections';

export interface DialogProps {
  onClose(): void;
}

// The dialog registry: one dialog open at a time, named by its id.
export const DIALOGS: Partial<Record<DialogId, ComponentType<DialogProps>>> = {};

export interface Overlays {
  notifications?: ComponentType<{ onClose(): void }>;
  transaction?: ComponentType<{ txn: TransactionRow; onClose(): void }>;
  recurring?: ComponentType<{ charge: RecurringRow | null; onClose(): void; onSaved(): void }>;
}
export const OVERLAYS: Overlays = {};

// The content of each section, below the frame's header.
export const SECTION_VIEWS: Partial<Record<SectionId, ComponentType>> = {};

// The pages shown before the frame, outside it: the welcome page and the first-run flow.
export interface FirstRunPageProps {
  provider: StoreProvider;
  snapshot: Snapshot;
  // Goes to another page path (the frame's sections included).
  navigate(path: string): void;
}
export const FIRST_RUN_PAGES: Partial<Record<'welcome' | 'onboarding', ComponentType<FirstRunPageProps>>> = {};
