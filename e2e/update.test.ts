// Self-update against a loopback release service, with a key pair drawn for the run: a signed
// newer build replaces a copy of the executable and the restarted application is the new
// version; anything amiss is refused with the executable left byte for byte as it was.
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, readdirSync, readlinkSync, renameSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import type { WebDriver } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { platformName, ReleaseFake, ReleaseKey, signedComment, type Publication } from './fakes/release';
import { attach, BINARY, command, launch, makeHome, useServices, type AppHome, type RunningApp } from './harness';

// The test build of the same program that reports a newer version (CMake target pellory-next).
const NEXT_BINARY = join(dirname(BINARY), 'pellory-next');
const NEXT_VERSION = execFileSync(NEXT_BINARY, ['--version'], { encoding: 'utf8' }).trim().split(' ')[1]!;
const NEXT = readFileSync(NEXT_BINARY);

let release: ReleaseFake;
let home: AppHome;
let program: string; // the copy of the executable that the application runs from
let app: RunningApp | undefined;
let restarted: RunningApp | undefined; // the application after its restart

beforeAll(async () => {
  release = await ReleaseFake.start();
});
afterAll(() => release.stop());

beforeEach(() => {
  home = makeHome();
  useServices(home, { release: release.base });
  mkdirSync(join(home.root, 'bin'));
  program = join(home.root, 'bin', 'pellory');
  copyFileSync(BINARY, program);
  chmodSync(program, 0o755);
});

afterEach(async () => {
  await restarted?.quit();
  restarted = undefined;
  await app?.quit();
  app = undefined;
  home.remove();
});

function start(key: ReleaseKey = release.key) {
  return launch(home, { PELLORY_TEST_UPDATE_KEY: key.publicKeyFileBase64 }, { binary: program });
}

function check(on: WebDriver) {
  return on.executeAsyncScript<{ offer?: unknown; error?: string }>(
    `const done = arguments[arguments.length - 1];
     window.__pellory.host.checkForUpdate().then((offer) => done({ offer }), (error) => done({ error: String(error) }));`,
  );
}

function install(on: WebDriver, version: string) {
  return on.executeAsyncScript<{ events: { event: string; data: Record<string, number> }[]; error?: string }>(
    `const done = arguments[arguments.length - 1];
     const events = [];
     window.__pellory.host.downloadAndInstallUpdate(arguments[0], (event) => events.push(event))
       .then(() => done({ events }), (error) => done({ events, error: String(error) }));`,
    version,
  );
}

function publishNext(extra: Partial<Publication> = {}) {
  return release.publish({ version: NEXT_VERSION, date: '2026-03-02', notes: 'Faster sync.', package: NEXT, ...extra });
}

describe('updates', () => {
  it('installs a signed newer release over the executable and restarts into it', async () => {
    publishNext();
    app = await start();
    expect(await check(app.driver)).toEqual({
      offer: { version: NEXT_VERSION, currentVersion: '0.8.0', date: '2026-03-02', body: 'Faster sync.' },
    });
    const installed = await install(app.driver, NEXT_VERSION);
    expect(installed.error).toBeUndefined();
    const [started, ...rest] = installed.events;
    const finished = rest.pop();
    expect(started).toEqual({ event: 'Started', data: { contentLength: NEXT.length } });
    expect(finished).toEqual({ event: 'Finished', data: {} });
    expect(rest.length).toBeGreaterThan(0);
    expect(rest.every((e) => e.event === 'Progress')).toBe(true);
    expect(rest.reduce((sum, e) => sum + e.data.chunkLength!, 0)).toBe(NEXT.length);
    expect(readFileSync(program).equals(NEXT)).toBe(true);
    expect(readdirSync(dirname(program))).toEqual(['pellory']);

    // The restart executes the new program in place of the old (the same process). A change
    // still waiting for its save (300 ms) when it is asked for is saved first. The process that
    // would answer this script is gone by then, so its answer is not waited for.
    await app.driver.executeAsyncScript(`window.__pellory.ready().then(arguments[arguments.length - 1]);`);
    app.driver
      .executeScript(`window.__pellory.provider.settings.patch({ displayName: 'Saved on the way out' });
        window.__pellory.host.restartApp().catch(() => {});`)
      .catch(() => undefined);
    // Until then the process runs the old program, whose file was renamed over ("(deleted)").
    for (let waited = 0; readlinkSync(`/proc/${app.pid}/exe`) !== program; waited += 50) {
      if (waited > 20_000) throw new Error('the application did not restart');
      await new Promise((r) => setTimeout(r, 50));
    }
    restarted = await attach(home, app);
    const [, stored] = await command(restarted.driver, 'store_load');
    expect(JSON.parse(stored as string).data.settings.displayName).toBe('Saved on the way out');
    expect(await restarted.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__pellory.host.appVersion().then(done, (e) => done(String(e)));`)).toBe(NEXT_VERSION);
    expect(await check(restarted.driver)).toEqual({ offer: null });
  });

  it('reports the download’s size as unknown when the server does not give it', async () => {
    publishNext({ packageAnswer: { chunked: true } });
    app = await start();
    await check(app.driver);
    const installed = await install(app.driver, NEXT_VERSION);
    expect(installed.error).toBeUndefined();
    expect(installed.events[0]).toEqual({ event: 'Started', data: {} });
    expect(readFileSync(program).equals(NEXT)).toBe(true);
  });

  it('offers nothing that is not newer, nor a release without a package for this machine', async () => {
    release.publish({ version: '0.8.0', package: NEXT });
    app = await start();
    expect(await check(app.driver)).toEqual({ offer: null });
    expect(await install(app.driver, '0.8.0')).toMatchObject({ error: expect.stringContaining('has not been offered') });
    const downloads = release.downloads();
    publishNext({ platform: 'linux-elsewhere' });
    expect(await check(app.driver)).toEqual({ offer: null });
    expect(release.downloads()).toBe(downloads);
  });

  it('sweeps at start what a download cut short left beside the program', async () => {
    const leftover = join(dirname(program), '.pellory.update-Ab12Cd');
    const underWay = join(dirname(program), '.pellory.update-Xy34Zw');
    writeFileSync(leftover, 'half a package');
    writeFileSync(underWay, 'a package on its way');
    const hourAgo = new Date(Date.now() - 3_600_000);
    utimesSync(leftover, hourAgo, hourAgo);
    app = await start();
    expect(readdirSync(dirname(program)).sort()).toEqual(['.pellory.update-Xy34Zw', 'pellory']);
  });

  it('follows redirects to https (and, in tests, to 127.0.0.1) only', async () => {
    const elsewhere = release.base.replace('127.0.0.1', 'localhost');
    const moved = (to: string) => ({ status: 302, headers: { location: to } });
    const described = publishNext({ url: `${release.base}/moved/package` });
    release.server.route('GET', '/moved/package', moved(`${release.base}/packages/${NEXT_VERSION}`));
    release.server.route('GET', '/moved/latest.json', { json: described });
    release.describeWith(moved('/moved/latest.json'));
    app = await start();
    expect((await check(app.driver)).offer).toMatchObject({ version: NEXT_VERSION });
    expect((await install(app.driver, NEXT_VERSION)).error).toBeUndefined();
    expect(readFileSync(program).equals(NEXT)).toBe(true);

    // To plain http on another host: refused before anything is asked of it.
    const asked = () => release.server.log.filter((r) => r.path.startsWith('/elsewhere/')).length;
    release.describeWith(moved(`${elsewhere}/elsewhere/latest.json`));
    expect((await check(app.driver)).error).toBe(`The release service answered with a redirect to ${elsewhere}/elsewhere/latest.json, which is not https`);
    release.describeWith({ json: described });
    release.server.route('GET', '/moved/package', moved(`${elsewhere}/elsewhere/package`));
    expect((await check(app.driver)).offer).toMatchObject({ version: NEXT_VERSION });
    expect((await install(app.driver, NEXT_VERSION)).error).toContain('a redirect to http://localhost');
    expect(asked()).toBe(0);
  });

  it('refuses what is amiss and leaves the executable as it was', async () => {
    const original = readFileSync(program);
    const tampered = Buffer.from(NEXT);
    tampered[tampered.length >> 1]! ^= 0xff;
    const stranger = new ReleaseKey();
    const otherPlatform = platformName() === 'linux-aarch64' ? 'linux-x86_64' : 'linux-aarch64';
    const signedFor = (comment: string, bytes: Uint8Array = NEXT) => ({ package: bytes, signature: release.key.signatureFile(bytes, comment) });
    const cases: { name: string; publication: Partial<Publication>; at: 'check' | 'install'; error: string }[] = [
      { name: 'tampered package', publication: { packageAnswer: { bytes: tampered } }, at: 'install', error: 'does not match the file' },
      { name: 'signed by another key', publication: { signature: stranger.signatureFile(NEXT, signedComment(NEXT_VERSION)) }, at: 'check', error: 'signed with another key' },
      // A signed older package offered as the newest release, and another machine's package.
      { name: 'downgrade', publication: signedFor(signedComment('0.8.0'), original), at: 'check', error: `signed for another release (“pellory 0.8.0 ${platformName()}”` },
      { name: 'another platform', publication: signedFor(signedComment(NEXT_VERSION, otherPlatform)), at: 'check', error: 'signed for another release' },
      { name: 'no release named', publication: signedFor('timestamp:1772409600\tfile:pellory\thashed'), at: 'check', error: 'signed for another release' },
      { name: 'another size announced', publication: { size: NEXT.length + 1 }, at: 'install', error: 'does not have the announced size' },
      {
        name: 'a longer body than announced, without a length',
        publication: { size: NEXT.length - 1, packageAnswer: { chunked: true } },
        at: 'install',
        error: 'does not have the announced size',
      },
      { name: 'plain http elsewhere', publication: { url: 'http://pellory.invalid/p' }, at: 'check', error: 'must be served over https' },
      { name: 'over 200 MiB', publication: { size: 200 * 1024 * 1024 + 1 }, at: 'check', error: 'larger than 200 MiB' },
    ];
    app = await start();
    for (const c of cases) {
      publishNext(c.publication);
      const checked = await check(app.driver);
      if (c.at === 'check') {
        expect(checked.error, c.name).toContain(c.error);
        continue;
      }
      expect(checked.error, c.name).toBeUndefined();
      expect((await install(app.driver, NEXT_VERSION)).error, c.name).toContain(c.error);
    }
    release.describeWith({ status: 503, json: { error: 'down' } });
    expect((await check(app.driver)).error).toBe('The release service answered 503 Service Unavailable');
    release.describeWith({ body: '{"version": ' });
    expect((await check(app.driver)).error).toBe('The release description is not a JSON object');

    expect(readFileSync(program).equals(original)).toBe(true);
    expect(readdirSync(dirname(program))).toEqual(['pellory']);
  });

  it('stays the running instance when the restart cannot execute the program', async () => {
    app = await start();
    await app.driver.executeScript(`window.__opened = []; window.__pellory.host.onOpenLinks((links) => window.__opened.push(links));`);
    // Put in place as an update does (the running file itself cannot be written).
    writeFileSync(`${program}.next`, 'not a program', { mode: 0o755 });
    renameSync(`${program}.next`, program);
    const restart = await app.driver.executeAsyncScript<string>(
      `const done = arguments[arguments.length - 1];
       window.__pellory.host.restartApp().then(() => done('restarted'), (error) => done(String(error)));`,
    );
    expect(restart).toContain('Pellory could not restart: Exec format error');
    // A later launch in the session (here, a link opened) still reaches this window and ends.
    const later = spawnSync(BINARY, ['pellory://plaid?state=later'], { env: { ...process.env, ...home.env }, encoding: 'utf8', timeout: 20_000 });
    expect({ status: later.status, stderr: later.stderr }).toEqual({ status: 0, stderr: '' });
    await app.driver.wait(async () => (await app!.driver.executeScript<string[][]>('return window.__opened')).length > 0, 10_000, 'the link');
    expect(await app.driver.executeScript('return window.__opened')).toEqual([['pellory://plaid?state=later']]);
  });

  // Root can give the file to another user, as a system package leaves it.
  it.skipIf(process.getuid?.() !== 0)('leaves an executable the user may not change to the system’s package manager', async () => {
    publishNext();
    app = await start();
    expect((await check(app.driver)).error).toBeUndefined();
    execFileSync('chown', ['65534:65534', program]);
    const downloads = release.downloads();
    expect((await install(app.driver, NEXT_VERSION)).error).toContain('update it with your system’s package manager');
    expect(release.downloads()).toBe(downloads);
  });
});
