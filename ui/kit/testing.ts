// For component tests: typing into a field as the user does, waiting for the page's
// asynchronous work, and recording the downloads the pages hand to the web view.
import { act } from 'preact/test-utils';
import { vi } from 'vitest';

// Sets a field's text and sends the input event a keystroke would.
export async function typeInto(root: ParentNode, selector: string, value: string): Promise<void> {
  const field = root.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector);
  if (!field) throw new Error(`no field ${selector}`);
  await act(async () => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

// Lets the page's asynchronous work run until the check holds.
export async function waitFor(check: () => boolean, ms = 3000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

export interface Download {
  name: string;
  blob: Promise<string>;
}

// Records what the pages hand to the web view as downloads (the link's file name and the
// file's content) instead of following the link: the test window has nowhere to save to.
export function recordDownloads() {
  const downloads: Download[] = [];
  const blobs = new Map<string, Blob>();
  const onLinkClick = (event: MouseEvent) => {
    const link = event.target;
    if (!(link instanceof HTMLAnchorElement) || !link.download) return;
    downloads.push({ name: link.download, blob: blobs.get(link.href)!.text() });
    event.preventDefault();
  };
  return {
    downloads,
    start() {
      downloads.length = 0;
      document.addEventListener('click', onLinkClick, true);
      const create = URL.createObjectURL.bind(URL);
      vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
        const url = create(blob);
        blobs.set(url, blob as Blob);
        return url;
      });
    },
    // Call with vi.restoreAllMocks(), which takes back the object-URL spy.
    stop() {
      document.removeEventListener('click', onLinkClick, true);
    },
  };
}
