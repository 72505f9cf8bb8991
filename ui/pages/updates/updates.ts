// Keeping Pellory current through the host's update service: the manual check of the Settings
// page (with download progress) and the check a few seconds after the pages open, which asks
// before installing. Installing ends with a restart into the new version.

import * as host from '../../data/host';
import type { UpdateDescription, UpdateEvent } from '../../data/host';

export type UpdateResult =
  | { status: 'current' }
  | { status: 'installed'; version: string }
  | { status: 'error'; message: string };

// A whole percentage of the download, or null while its size is unknown.
export type UpdateProgress = (percent: number | null) => void;

export interface UpdateHost {
  check(): Promise<UpdateDescription | null>;
  install(version: string, onEvent?: (event: UpdateEvent) => void): Promise<unknown>;
  restart(): Promise<unknown>;
}

export const desktopUpdateHost: UpdateHost = {
  check: host.checkForUpdate,
  install: host.downloadAndInstallUpdate,
  restart: host.restartApp,
};

export const LAUNCH_CHECK_DELAY_MS = 4000;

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
// into it. Every failure comes back as the "error" result, never as an exception.
export async function checkForUpdates(onProgress?: UpdateProgress, updateHost: UpdateHost = desktopUpdateHost): Promise<UpdateResult> {
  try {
    const offer = await updateHost.check();
    if (!offer) return { status: 'current' };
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

export interface LaunchCheckOptions {
  updateHost?: UpdateHost;
  ask?: (text: string) => boolean;
  sleep?: (ms: number) => Promise<void>;
}

// A launch check that runs at most once: after `delayMs` it asks the update service, and when a
// newer release exists asks the user (the web view's own confirmation prompt) before installing
// it and restarting. Failures are dropped: the next page load tries again.
export function createLaunchCheck(options: LaunchCheckOptions = {}) {
  const updateHost = options.updateHost ?? desktopUpdateHost;
  const ask = options.ask ?? ((text: string) => window.confirm(text));
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  let started = false;
  return async (delayMs: number = LAUNCH_CHECK_DELAY_MS): Promise<void> => {
    if (started) return;
    started = true;
    try {
      await sleep(delayMs);
      const offer = await updateHost.check();
      if (!offer || !ask(launchPrompt(offer.version))) return;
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
