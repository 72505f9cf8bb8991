// Where a download went. The host saves every download of the pages into the user's download
// folder and then dispatches a "pellory-download" event on the window, with the saved file's
// path (the home folder written as ~) or the error; this notice shows it for a few seconds.

import { useEffect, useState } from 'preact/hooks';

import { Toast } from '../kit/Toast';

export const DOWNLOAD_EVENT = 'pellory-download';
export const NOTICE_MS = 6000;

interface Notice {
  text: string;
  failed: boolean;
}

function noticeOf(detail: unknown): Notice | null {
  if (typeof detail !== 'object' || detail === null) return null;
  const { path, error } = detail as Record<string, unknown>;
  if (typeof path === 'string') return { text: `Saved to ${path}`, failed: false };
  if (typeof error === 'string') return { text: error, failed: true };
  return null;
}

export function DownloadNotice() {
  const [notice, setNotice] = useState<Notice | null>(null);

  useEffect(() => {
    const onDownload = (event: Event) => {
      const next = noticeOf((event as CustomEvent).detail);
      if (next) setNotice(next);
    };
    window.addEventListener(DOWNLOAD_EVENT, onDownload);
    return () => window.removeEventListener(DOWNLOAD_EVENT, onDownload);
  }, []);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  if (!notice) return null;
  return <Toast text={notice.text} failed={notice.failed} mono={!notice.failed} onDismiss={() => setNotice(null)} class="download-notice" />;
}
