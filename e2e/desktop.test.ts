// The desktop side: one Pellory per session, and pellory: links opened on the desktop reaching
// the running window through the installed desktop entry.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { BINARY, command, findAppProcess, launch, makeHome, type AppHome, type RunningApp } from './harness';

const ROOT = join(import.meta.dirname, '..');
const DOC = '{"format":"pellory-store","version":5,"data":{"settings":{"displayName":"First"}}}';

let home: AppHome;
let app: RunningApp | undefined;

beforeEach(() => {
  home = makeHome();
});

afterEach(async () => {
  await app?.quit();
  app = undefined;
  home.remove();
});

function fileState(path: string) {
  const info = statSync(path);
  return { bytes: readFileSync(path).toString('base64'), ino: info.ino, mtimeMs: info.mtimeMs };
}

// Runs the binary as a second launch would, in `env`; resolves with how it ended.
function secondLaunch(env: Record<string, string>, args: string[] = []) {
  const run = spawnSync(BINARY, args, { env: { ...process.env, ...env }, encoding: 'utf8', timeout: 20_000 });
  return { status: run.status, stderr: run.stderr };
}

// Subscribes to opened links in the page through the pages' own wrapper.
async function listenForLinks(driver: RunningApp['driver']) {
  await driver.executeScript(`window.__opened = []; window.__pellory.host.onOpenLinks((links) => window.__opened.push(links));`);
  return async () => driver.executeScript<string[][]>('return window.__opened');
}

describe('one instance per session', () => {
  it('hands a second launch to the running window, which stays the only one; the store is untouched', async () => {
    app = await launch(home);
    expect(await command(app.driver, 'store_save', { json: DOC })).toEqual(['ok', null]);
    const before = fileState(home.storeFile);
    const opened = await listenForLinks(app.driver);

    // Within the session: handed over (with its link) and ended at once.
    expect(secondLaunch(home.env, ['pellory://plaid?state=second'])).toEqual({ status: 0, stderr: '' });
    await app.driver.wait(async () => (await opened()).length > 0, 10_000);
    expect(await opened()).toEqual([['pellory://plaid?state=second']]);
    expect(secondLaunch(home.env)).toEqual({ status: 0, stderr: '' });

    // Outside the session's reach (no session bus): the folder lock stops it.
    const stranger = secondLaunch({ ...home.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home.root, 'no-bus')}` });
    expect(stranger.status).toBe(1);
    expect(stranger.stderr).toContain('Pellory is already running.');

    expect(await app.driver.getAllWindowHandles()).toHaveLength(1);
    expect(findAppProcess(home)).toBe(app.pid);
    expect(fileState(home.storeFile)).toEqual(before);
    expect(readdirSync(dirname(home.storeFile)).sort()).toEqual(['pellory-store.enc', 'pellory.lock', 'webview']);
    expect(await command(app.driver, 'store_load')).toEqual(['ok', DOC]);
  });

  it('keeps --version working beside a running instance', async () => {
    app = await launch(home);
    const version = spawnSync(BINARY, ['--version'], { env: { ...process.env, ...home.env }, encoding: 'utf8' });
    expect([version.status, version.stdout]).toEqual([0, 'Pellory 0.8.0\n']);
  });
});

describe('the desktop entry and the link scheme', () => {
  it('installs the entry and icons, and a pellory: link opened with gio reaches the running window', async () => {
    const prefix = join(home.root, 'prefix');
    const env = { ...process.env, ...home.env, XDG_DATA_DIRS: `${prefix}/share:/usr/local/share:/usr/share` };
    const install = spawnSync('cmake', ['--install', dirname(BINARY), '--prefix', prefix], { encoding: 'utf8', env });
    expect(install.status, install.stderr).toBe(0);
    const register = spawnSync(join(ROOT, 'scripts/desktop-integration'), ['register', prefix], { encoding: 'utf8', env });
    expect(register.status, register.stderr).toBe(0);

    const entry = join(prefix, 'share/applications/app.pellorybtc.desktop.desktop');
    const validate = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    expect(validate.stdout + validate.stderr).toBe('');
    expect(readFileSync(entry, 'utf8')).toContain(`Exec=${prefix}/bin/pellory %u\n`);
    expect(existsSync(join(prefix, 'share/metainfo/app.pellorybtc.desktop.metainfo.xml'))).toBe(true);
    for (const icon of ['scalable/apps/app.pellorybtc.desktop.svg', '48x48/apps/app.pellorybtc.desktop.png', '512x512/apps/app.pellorybtc.desktop.png']) {
      expect(existsSync(join(prefix, 'share/icons/hicolor', icon)), icon).toBe(true);
    }
    const handler = spawnSync('xdg-mime', ['query', 'default', 'x-scheme-handler/pellory'], { encoding: 'utf8', env });
    expect(handler.stdout.trim()).toBe('app.pellorybtc.desktop.desktop');

    app = await launch(home);
    const opened = await listenForLinks(app.driver);
    const gio = spawn('gio', ['open', 'pellory://plaid?state=x'], { env, stdio: 'ignore' });
    await app.driver.wait(async () => (await opened()).length > 0, 20_000);
    expect(await opened()).toEqual([['pellory://plaid?state=x']]);
    expect(await app.driver.getAllWindowHandles()).toHaveLength(1);
    gio.kill();

    const unregister = spawnSync(join(ROOT, 'scripts/desktop-integration'), ['unregister', prefix], { encoding: 'utf8', env });
    expect(unregister.status, unregister.stderr).toBe(0);
    expect(existsSync(entry)).toBe(false);
    expect(existsSync(join(prefix, 'bin/pellory'))).toBe(false);
    expect(existsSync(join(prefix, 'share/metainfo/app.pellorybtc.desktop.metainfo.xml'))).toBe(false);
    expect(readFileSync(join(home.configHome, 'mimeapps.list'), 'utf8')).not.toContain('pellory');
  });
});
