// The data cache module: loading it starts the one load of the page. Inside the desktop host
// it first routes outbound requests through the host, so none ever leaves another way, and
// gives the host the connection setting once the document is loaded and whenever it changes.

import { createDefaultProvider } from './backings';
import { createDataCache } from './cache';
import { followConnection } from './connection';
import { CLOSING_HOOK, errorText, isDesktopHost } from './host';
import { hostTransport, setFetchTransport } from './http';

if (isDesktopHost()) setFetchTransport(hostTransport);

export const provider = createDefaultProvider();

// Before the host closes the window: what waits is saved, and the answer is null once it is
// stored, or the text of the refusal (the host then asks whether to quit anyway).
if (isDesktopHost()) {
  Object.defineProperty(window, CLOSING_HOOK, {
    value: () => provider.whenSaved().then(
      () => null,
      (error: unknown) => errorText(error),
    ),
  });
}
const handle = createDataCache(provider);
if (isDesktopHost()) followConnection(() => handle.cache.data.settings, handle.subscribe);

export const cache = handle.cache;
export const ready = handle.ready;
export const subscribe = handle.subscribe;

ready().catch((error: unknown) => console.error('[store] load failed:', error));
