// The manual and the launch update checks against a stand-in of the host's update service that
// answers with the events the host sends (the service itself is tested end to end), for a copy
// that updates itself and for one the system's package manager updates.
import { describe, expect, it } from 'vitest';

import type { UpdateDescription, UpdateEvent, UpdateMode } from '../../data/host';
import { checkForUpdates, createLaunchCheck, launchPrompt, updateRowText, type UpdateHost } from './updates';

const OFFER: UpdateDescription = { version: '0.9.0', currentVersion: '0.8.0' };

function standIn(
  options: { offer?: UpdateDescription | null; events?: UpdateEvent[]; mode?: UpdateMode; fail?: Partial<Record<'check' | 'install' | 'restart', unknown>> } = {},
) {
  const calls: string[] = [];
  const host: UpdateHost = {
    async mode() {
      return options.mode ?? 'self';
    },
    async check() {
      calls.push('check');
      if (options.fail?.check !== undefined) throw options.fail.check;
      return options.offer === undefined ? OFFER : options.offer;
    },
    async install(version, onEvent) {
      calls.push(`install ${version}`);
      for (const event of options.events ?? []) onEvent?.(event);
      if (options.fail?.install !== undefined) throw options.fail.install;
    },
    async restart() {
      calls.push('restart');
      if (options.fail?.restart !== undefined) throw options.fail.restart;
    },
  };
  return { host, calls };
}

const started = (contentLength?: number): UpdateEvent => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } });
const chunk = (chunkLength: number): UpdateEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: UpdateEvent = { event: 'Finished', data: {} };

describe('checkForUpdates', () => {
  it('is current when no newer release is offered, and installs nothing', async () => {
    const { host, calls } = standIn({ offer: null });
    expect(await checkForUpdates(undefined, host)).toEqual({ status: 'current' });
    expect(calls).toEqual(['check']);
  });

  it('downloads with whole percentages, installs and restarts', async () => {
    const { host, calls } = standIn({ events: [started(300), chunk(100), chunk(1), chunk(199), finished] });
    const progress: (number | null)[] = [];
    expect(await checkForUpdates((p) => progress.push(p), host)).toEqual({ status: 'installed', version: '0.9.0' });
    expect(progress).toEqual([33, 34, 100]);
    expect(calls).toEqual(['check', 'install 0.9.0', 'restart']);
  });

  it('reports no percentage while the size is unknown', async () => {
    const { host } = standIn({ events: [started(), chunk(10), chunk(10), finished] });
    const progress: (number | null)[] = [];
    await checkForUpdates((p) => progress.push(p), host);
    expect(progress).toEqual([null, null]);
  });

  it.each([
    ['an unreachable service', { check: 'The release service answered 503 Service Unavailable' }, 'The release service answered 503 Service Unavailable'],
    ['a package that fails its signature', { install: new Error('The signature does not match the file') }, 'The signature does not match the file'],
    ['a restart that cannot happen', { restart: 'restart: there is no window to restart' }, 'restart: there is no window to restart'],
  ])('turns %s into the error result', async (_name, fail, message) => {
    const { host } = standIn({ fail });
    expect(await checkForUpdates(undefined, host)).toEqual({ status: 'error', message });
  });

  it('only reports a newer release when the system’s package manager updates this copy', async () => {
    const { host, calls } = standIn({ mode: 'system', events: [started(300), finished] });
    const progress: (number | null)[] = [];
    expect(await checkForUpdates((p) => progress.push(p), host)).toEqual({ status: 'available', version: '0.9.0' });
    expect([calls, progress]).toEqual([['check'], []]);
  });
});

describe('the Settings row', () => {
  it.each([
    [{ phase: 'rest', mode: 'self' }, null],
    [{ phase: 'rest', mode: 'system' }, 'Updates come with your system’s package manager'],
    [{ phase: 'downloading', percent: null }, 'Downloading…'],
    [{ phase: 'downloading', percent: 42 }, 'Downloading… 42%'],
    [{ phase: 'done', result: { status: 'available', version: '0.9.0' } }, 'Pellory 0.9.0 is available — update it with your package manager'],
    [{ phase: 'done', result: { status: 'error', message: 'x' } }, 'Check failed — try again later'],
  ] as const)('reads %j as %j', (state, text) => {
    expect(updateRowText(state)).toBe(text);
  });
});

describe('checkForUpdatesOnLaunch', () => {
  function launch(options: Parameters<typeof standIn>[0] & { answer?: boolean } = {}) {
    const { host, calls } = standIn(options);
    const waits: number[] = [];
    const prompts: string[] = [];
    const notices: { title: string; message: string }[] = [];
    const check = createLaunchCheck({
      updateHost: host,
      sleep: async (ms) => void waits.push(ms),
      ask: (text) => (prompts.push(text), options.answer ?? true),
      tell: async (notice) => void notices.push(notice),
    });
    return { check, calls, waits, prompts, notices };
  }

  it('waits, asks, installs and restarts, once per page load', async () => {
    const { check, calls, waits, prompts } = launch();
    await Promise.all([check(), check()]);
    await check(10);
    expect(waits).toEqual([4000]);
    expect(prompts).toEqual(["Pellory 0.9.0 is available.\n\nInstall now? The app will restart when it's done."]);
    expect(calls).toEqual(['check', 'install 0.9.0', 'restart']);
  });

  it('does nothing more when nothing is newer or the user says no, and stays silent on failures', async () => {
    const none = launch({ offer: null });
    await none.check();
    expect([none.calls, none.prompts]).toEqual([['check'], []]);

    const declined = launch({ answer: false });
    await declined.check();
    expect(declined.calls).toEqual(['check']);

    const failing = launch({ fail: { install: 'The signature does not match the file' } });
    await expect(failing.check()).resolves.toBeUndefined();
    expect(failing.calls).toEqual(['check', 'install 0.9.0']);
  });

  it('tells of a newer release, downloading nothing, when the system’s package manager updates this copy', async () => {
    const { check, calls, prompts, notices } = launch({ mode: 'system' });
    await check();
    expect([calls, prompts]).toEqual([['check'], []]);
    expect(notices).toEqual([
      {
        title: 'Pellory 0.9.0 is available',
        message: 'This copy of Pellory was installed by a system package: update it with your system’s package manager.',
      },
    ]);
    const current = launch({ mode: 'system', offer: null });
    await current.check();
    expect(current.notices).toEqual([]);
  });

  it('words the prompt with the version', () => {
    expect(launchPrompt('1.2.3')).toBe("Pellory 1.2.3 is available.\n\nInstall now? The app will restart when it's done.");
  });
});
