// Which page path shows what, and the sections of the frame with their titles.

export const SECTION_IDS = [
  'overview', 'bitcoin', 'spending', 'finances', 'goals', 'profile', 'settings', 'account', 'support',
] as const;
export type SectionId = (typeof SECTION_IDS)[number];

export interface SectionInfo {
  title: string;
  subtitle: string;
}

// The overview's title and subtitle are the greeting and today's date (see greeting.ts).
export const SECTIONS: Record<Exclude<SectionId, 'overview'>, SectionInfo> = {
  bitcoin: { title: 'Bitcoin', subtitle: 'The price, your stack, your cost basis' },
  spending: { title: 'Spending', subtitle: 'Every purchase, repriced in Bitcoin' },
  finances: { title: 'Finances', subtitle: 'Your net worth — live, in sats and BTC' },
  goals: { title: 'Goals', subtitle: 'Am I getting closer to them?' },
  profile: { title: 'Profile', subtitle: 'Your financial identity' },
  settings: { title: 'Settings', subtitle: 'Control, nothing hidden' },
  account: { title: 'Account Details', subtitle: 'Your name and email' },
  support: { title: 'Contact Support', subtitle: "We're here to keep you on course" },
};

export function isSectionId(value: string): value is SectionId {
  return (SECTION_IDS as readonly string[]).includes(value);
}

export type PageRoute =
  | { page: 'root' }
  | { page: 'welcome' }
  | { page: 'onboarding' }
  | { page: 'frame'; section: SectionId }
  | { page: 'not-found' };

// What a page path shows. A path whose first segment is a section shows that section; any
// other path is the not-found page, which sends the user back to `/` (from where the first-run
// pages or the overview follow).
export function routeOf(path: string): PageRoute {
  const segments = path.split('/').filter(Boolean);
  if (segments.length === 0) return { page: 'root' };
  const [first] = segments as [string, ...string[]];
  if (segments.length === 1 && first === 'welcome') return { page: 'welcome' };
  if (segments.length === 1 && first === 'onboarding') return { page: 'onboarding' };
  if (isSectionId(first)) return { page: 'frame', section: first };
  return { page: 'not-found' };
}
