// @vitest-environment happy-dom
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { DOWNLOAD_EVENT, DownloadNotice, NOTICE_MS } from './DownloadNotice';

let root: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  root = document.createElement('div');
  document.body.append(root);
  act(() => render(<DownloadNotice />, root));
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
});

const tell = (detail: unknown) => act(() => void window.dispatchEvent(new CustomEvent(DOWNLOAD_EVENT, { detail })));
const shown = () => {
  const notice = root.querySelector('.download-notice');
  return notice && [notice.getAttribute('role'), notice.querySelector('.download-notice .toast-text')!.textContent];
};

it('shows where a download went, or why it failed, for a while', async () => {
  expect(shown()).toBeNull();
  await tell({ path: '~/Downloads/pellory_transactions_2026-03-04 (1).csv' });
  expect(shown()).toEqual(['status', 'Saved to ~/Downloads/pellory_transactions_2026-03-04 (1).csv']);

  await act(() => void vi.advanceTimersByTime(NOTICE_MS - 1));
  await tell({ error: 'Could not save a.csv: No space left on device' });
  expect(shown()).toEqual(['alert', 'Could not save a.csv: No space left on device']);
  // A new notice has its own full time.
  await act(() => void vi.advanceTimersByTime(NOTICE_MS - 1));
  expect(shown()).not.toBeNull();
  await act(() => void vi.advanceTimersByTime(1));
  expect(shown()).toBeNull();
});

it('ignores events without a path or an error, and closes when dismissed', async () => {
  await tell(null);
  await tell({ path: 42 });
  expect(shown()).toBeNull();
  await tell({ path: '/tmp/x.png' });
  await act(() => root.querySelector<HTMLButtonElement>('.download-notice .toast-close')!.click());
  expect(shown()).toBeNull();
});
