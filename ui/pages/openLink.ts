// Opening a web or mail link outside the application: inside the desktop host through its
// open-URL service (which answers once the handler has started, or with why it could not), in
// a plain web view as a new window (which cannot tell whether it opened). Resolves with null, or
// the reason the link did not open.

import { errorText, isDesktopHost, openUrl } from '../data/host';

export type OpenLink = (url: string) => Promise<string | null>;

export const openLink: OpenLink = async (url) => {
  if (isDesktopHost()) {
    try {
      await openUrl(url);
      return null;
    } catch (error) {
      return errorText(error) || 'The link could not be opened.';
    }
  }
  if (typeof window === 'undefined') return 'The link could not be opened.';
  window.open(url, '_blank', 'noopener');
  return null;
};
