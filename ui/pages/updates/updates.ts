// Keeping Pellory current through the host's update service: the manual check of the Settings
// page (with download progress) and the check a few seconds after the pages open, which asks
// before installing. Installing ends with a restart into the new version. A copy the system's
// package manager updates (one a system package installed) is only told of a newer release:
// nothing is downloaded for it.

import { useEffect, useRef, useState } from 'preact/hooks';

import * as host from '../../data/host';
import type { UpdateDescription, UpdateEvent, UpdateMode } from '../../data/host';

export type UpdateResult =
  | { status: 'current' }
  | { status: 'installed'; version: string }
  // A newer release, for the system's package manager to install.
  | { status: 'available'; version: string }
  | { status: 'error'; message: string };

// A whole percentage of the download, or null while its size is unknown.
export type UpdateProgress = (percent: number | null) => void;

export interface UpdateHost {
  mode(): Promise<UpdateMode>;
  check(): Promise<UpdateDescription | null>;
  install(version: string, onEvent?: (event: UpdateEvent) => void): Promise<unknown>;
  restart(): Promise<unknown>;
}

export const desktopUpdateHost: UpdateHost = {
  mode: host.updateMode,
  check: host.checkForUpdate,
  install: host.downloadAndInstallUpdate,
  restart: host.restartApp,
};

export const LAUNCH_CHECK_DELAY_MS = 4000;

// What the Settings row says at rest of a copy the package manager updates.
export const SYSTEM_UPDATES_TEXT = 'Updates come with your system’s package manager';

export function availableText(version: string): string {
  return `Pellory ${version} is available — update it with your package manager`;
}

// Reports each chunk of a download as the share of the whole received so far.
function progressListener(onProgress: UpdateProgress | undefined): (event: UpdateEvent) => void {
  let total: number | null = null;
  let received = 0;
  return (event) => {
    if (event.event === 'Started') {
      const length = event.data.contentLength;
      total = typeof length === 'number' && length > 0 ? length : null;
    } else if (event.event === 'Progress') {
      received += event.data.chunkLength;
      onProgress?.(total === null ? null : Math.round((received / total) * 100));
    }
  };
}

// Looks for a newer release and, when there is one, downloads and installs it and restarts
// into it; for a copy the package manager updates, reports it as available instead. Every
// failure comes back as the "error" result, never as an exception.
export async function checkForUpdates(onProgress?: UpdateProgress, updateHost: UpdateHost = desktopUpdateHost): Promise<UpdateResult> {
  try {
    const offer = await updateHost.check();
    if (!offer) return { status: 'current' };
    if ((await updateHost.mode()) === 'system') return { status: 'available', version: offer.version };
    await updateHost.install(offer.version, progressListener(onProgress));
    await updateHost.restart();
    return { status: 'installed', version: offer.version };
  } catch (error) {
    return { status: 'error', message: host.errorText(error) };
  }
}

export function launchPrompt(version: string): string {
  return `Pellory ${version} is available.\n\nInstall now? The app will restart when it's done.`;
}

// What the launch check tells the user of a newer release when the package manager updates Pellory.
export function systemUpdateNotice(version: string): { title: string; message: string } {
  return {
    title: `Pellory ${version} is available`,
    message: 'This copy of Pellory was installed by a system package: update it with your system’s package manager.',
  };
}

export interface LaunchCheckOptions {
  updateHost?: UpdateHost;
  ask?: (text: string) => boolean;
  // Tells the user something that needs no answer (the host's message dialog).
  tell?: (notice: { title: string; message: string }) => Promise<unknown>;
  sleep?: (ms: number) => Promise<void>;
}

// A launch check that runs at most once: after `delayMs` it asks the update service, and when a
// newer release exists asks the user (the web view's own confirmation prompt) before installing
// it and restarting, or, when the package manager updates this copy, tells the user to update
// there. Failures are dropped: the next page load tries again.
export function createLaunchCheck(options: LaunchCheckOptions = {}) {
  const updateHost = options.updateHost ?? desktopUpdateHost;
  const ask = options.ask ?? ((text: string) => window.confirm(text));
  const tell = options.tell ?? ((notice) => host.messageDialog({ ...notice, kind: 'info' }));
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  let started = false;
  return async (delayMs: number = LAUNCH_CHECK_DELAY_MS): Promise<void> => {
    if (started) return;
    started = true;
    try {
      await sleep(delayMs);
      const offer = await updateHost.check();
      if (!offer) return;
      if ((await updateHost.mode()) === 'system') {
        await tell(systemUpdateNotice(offer.version));
        return;
      }
      if (!ask(launchPrompt(offer.version))) return;
      await updateHost.install(offer.version);
      await updateHost.restart();
    } catch {
      // Silent by design: the user is not told of a failed background check.
    }
  };
}

// The launch check of this page load.
const launchCheck = createLaunchCheck();

export function checkForUpdatesOnLaunch(delayMs: number = LAUNCH_CHECK_DELAY_MS): void {
  void launchCheck(delayMs);
}

export type UpdateRowState =
  | { phase: 'rest'; mode: UpdateMode }
  | { phase: 'checking' }
  | { phase: 'downloading'; percent: number | null }
  | { phase: 'done'; result: UpdateResult };

// The Settings update row's line under its title: nothing at rest (or that the package manager
// updates Pellory), then how the check goes.
export function updateRowText(state: UpdateRowState): string | null {
  if (state.phase === 'rest') return state.mode === 'system' ? SYSTEM_UPDATES_TEXT : null;
  if (state.phase === 'checking') return 'Checking…';
  if (state.phase === 'downloading') return state.percent === null ? 'Downloading…' : `Downloading… ${state.percent}%`;
  if (state.result.status === 'current') return 'Up to date';
  if (state.result.status === 'error') return 'Check failed — try again later';
  if (state.result.status === 'available') return availableText(state.result.version);
  return 'Restarting…';
}

// The Settings update row: its text, and the check a press runs (ignored while one runs).
export function useUpdateRow(updateHost: UpdateHost = desktopUpdateHost) {
  const [state, setState] = useState<UpdateRowState>({ phase: 'rest', mode: 'self' });
  const checking = useRef(false);
  useEffect(() => {
    if (!host.isDesktopHost()) return;
    let live = true;
    updateHost.mode().then(
      (mode) => live && setState((now) => (now.phase === 'rest' ? { phase: 'rest', mode } : now)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const run = async () => {
    if (checking.current) return;
    checking.current = true;
    setState({ phase: 'checking' });
    const result = await checkForUpdates((percent) => setState({ phase: 'downloading', percent }), updateHost);
    if (result.status === 'error') console.error('[updates] check failed:', result.message);
    checking.current = false;
    setState({ phase: 'done', result });
  };
  return { text: updateRowText(state), run };
}
