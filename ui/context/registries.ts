// What the frame can show over a section, and the pages before it. Each dialog, overlay, section
// view and page adds itself here when it is built; until then the frame shows an empty slot.
// The overlays' props name records of the features, so each feature that owns an overlay adds
// its slot to `Overlays` where the record is defined (declaration merging).

import type { ComponentType } from 'preact';

import type { Snapshot } from '../data/cache';
import type { StoreProvider } from '../data/provider';
import type { DialogId } from './page';
import type { SectionId } from './sections';

export interface DialogProps {
  onClose(): void;
}

// The dialog registry: one dialog open at a time, named by its id.
export const DIALOGS: Partial<Record<DialogId, ComponentType<DialogProps>>> = {};

export interface Overlays {
  notifications?: ComponentType<{ onClose(): void }>;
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
