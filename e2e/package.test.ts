// The Debian package of the build under test: made by scripts/package-deb from the install rules,
// its metadata and files checked, validated (desktop entry, AppStream, lintian), then unpacked
// into a temporary root whose program is started against the fakes. That copy leaves its
// updates to the system's package manager: told of a newer release, it downloads nothing.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';

import { By } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { MarketFakes } from './fakes/market';
import { ReleaseFake } from './fakes/release';
import { BINARY, dialogAnswers, launch, makeHome, ORIGIN, useServices, type AppHome, type RunningApp } from './harness';
import { seedStore, wrapper } from './store-fixture';

const ROOT = join(import.meta.dirname, '..');
const VERSION = execFileSync(BINARY, ['--version'], { encoding: 'utf8' }).trim().split(' ')[1]!;
const ARCH = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
const ENTRY = 'usr/share/applications/app.pellorybtc.desktop.desktop';
const METAINFO = 'usr/share/metainfo/app.pellorybtc.desktop.metainfo.xml';

let work: string;
let deb: string;
let root: string; // the package unpacked

beforeAll(() => {
  work = mkdtempSync(join(tmpdir(), 'pellory-deb-'));
  deb = execFileSync(join(ROOT, 'scripts/package-deb'), [dirname(BINARY), work], { encoding: 'utf8' }).trim();
  root = join(work, 'root');
  execFileSync('dpkg-deb', ['-x', deb, root]);
}, 180_000);

afterAll(() => rmSync(work, { recursive: true, force: true }));

const field = (name: string) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
const unpacked = (path: string) => readFileSync(join(root, path), 'utf8');

describe('the Debian package', () => {
  it('is named, versioned and depends as the program needs', () => {
    expect(basename(deb)).toBe(`pellory-desktop_${VERSION}_${ARCH}.deb`);
    expect([field('Package'), field('Version'), field('Architecture')]).toEqual(['pellory-desktop', VERSION, ARCH]);
    const depends = field('Depends').split(/,\s*/);
    // From the linked libraries (dpkg-shlibdeps), with their versions...
    for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsoup-3.0-0', 'libsecret-1-0', 'libssl3', 'libargon2-1']) {
      expect(depends.some((d) => d.startsWith(`${library} `) || d === library), library).toBe(true);
    }
    // ...and what no library pulls in: a Secret Service for the store key, the fonts of every
    // glyph the pages show, the certificate authorities of the https requests.
    expect(depends).toEqual(
      expect.arrayContaining(['gnome-keyring | keepassxc | kwalletmanager', 'fonts-dejavu-core', 'fonts-noto-color-emoji', 'ca-certificates']),
    );
  });

  it('holds the program, its desktop entry with the link handler, icons, metadata and documents', () => {
    const listing = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' }).trim().split('\n');
    const files = listing.filter((line) => !line.startsWith('d')).map((line) => line.split(/\s+/).pop()!.replace(/^\.\//, ''));
    expect(files).toEqual(
      expect.arrayContaining([
        'usr/bin/pellory',
        ENTRY,
        'usr/share/icons/hicolor/scalable/apps/app.pellorybtc.desktop.svg',
        'usr/share/icons/hicolor/48x48/apps/app.pellorybtc.desktop.png',
        'usr/share/icons/hicolor/512x512/apps/app.pellorybtc.desktop.png',
        METAINFO,
        'usr/share/man/man1/pellory.1.gz',
        'usr/share/doc/pellory-desktop/copyright',
        'usr/share/doc/pellory-desktop/changelog.gz',
        'usr/share/pellory-desktop/package-type',
      ]),
    );
    expect(listing.every((line) => line.split(/\s+/)[1] === 'root/root'), 'owned by root').toBe(true);
    expect(statSync(join(root, 'usr/bin/pellory')).mode & 0o777).toBe(0o755);
    expect(execFileSync(join(root, 'usr/bin/pellory'), ['--version'], { encoding: 'utf8' })).toBe(`Pellory ${VERSION}\n`);

    const entry = unpacked(ENTRY);
    expect(entry).toContain('Exec=/usr/bin/pellory %u\n');
    expect(entry).toContain('MimeType=x-scheme-handler/pellory;\n');
    const validated = spawnSync('desktop-file-validate', [join(root, ENTRY)], { encoding: 'utf8' });
    expect(validated.stdout + validated.stderr).toBe('');
  });

  it('describes Pellory to software centres', () => {
    const validated = spawnSync('appstreamcli', ['validate', '--no-net', '--pedantic', join(root, METAINFO)], { encoding: 'utf8' });
    expect(validated.status, validated.stdout + validated.stderr).toBe(0);
    expect(validated.stdout).toContain('Validation was successful.');

    const metainfo = unpacked(METAINFO);
    expect(metainfo).toContain('<id>app.pellorybtc.desktop</id>');
    expect(metainfo).toContain(`<launchable type="desktop-id">${basename(ENTRY)}</launchable>`);
    expect(metainfo).toContain('<mediatype>x-scheme-handler/pellory</mediatype>');
    expect(metainfo).toMatch(/<content_rating type="oars-1\.1"/);
    // The newest release is the program's version, as the package's changelog says too.
    expect(metainfo.match(/<release version="([^"]+)"/)?.[1]).toBe(VERSION);
    expect(execFileSync('dpkg-parsechangelog', ['-l', join(ROOT, 'desktop/debian/changelog'), '-S', 'Version'], { encoding: 'utf8' }).trim()).toBe(VERSION);
    // The screenshots are the README's pictures.
    const readme = readFileSync(join(ROOT, 'README.md'), 'utf8');
    const shots = [...metainfo.matchAll(/<image>https:\/\/pellory\.app\/screenshots\/([^<]+)<\/image>/g)].map((m) => m[1]!);
    expect(shots.length).toBeGreaterThan(0);
    for (const shot of shots) expect(readme, shot).toContain(`(docs/tour/${shot})`);
  });

  it('passes lintian without errors or warnings', () => {
    const lintian = spawnSync('lintian', ['--fail-on', 'none', deb], { encoding: 'utf8' });
    expect(lintian.status, lintian.stderr).toBe(0);
    const tags = lintian.stdout.split('\n').filter((line) => /^[EW]: /.test(line));
    expect(tags).toEqual([]);
  }, 120_000);
});

describe('the unpacked program', () => {
  let home: AppHome;
  let app: RunningApp | undefined;
  let market: MarketFakes;
  let release: ReleaseFake;

  afterEach(async () => {
    await app?.quit();
    app = undefined;
    await market.stop();
    await release.stop();
    home.remove();
  });

  it('runs from the package and leaves its updates to the system’s package manager', async () => {
    home = makeHome();
    market = await MarketFakes.start();
    market.spot(97_000, 1.2);
    release = await ReleaseFake.start();
    release.publish({ version: '0.9.0', package: Buffer.from('a newer Pellory') });
    useServices(home, { ...market.bases(), release: release.base });
    seedStore(home, wrapper({ onboardingCompleted: true, displayName: 'Ada' }));
    const dialogs = dialogAnswers(home);
    dialogs.answer({ message: null });
    const program = join(root, 'usr/bin/pellory');
    app = await launch(home, { ...dialogs.env, PELLORY_TEST_UPDATE_KEY: release.key.publicKeyFileBase64 }, { binary: program });
    const { driver } = app;
    const text = (selector: string) =>
      driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);

    // The pages, the store and the market data work as from a build.
    await driver.wait(async () => (await text('.header-title')) !== null, 10_000, 'the overview');
    expect(await text('.header-title')).toMatch(/, Ada$/);
    await driver.wait(async () => (await text('.live-price-value')) === '$97,000', 10_000, 'the live price');

    // The launch check tells of the newer release and downloads nothing.
    await driver.wait(async () => dialogs.asked().length > 0, 20_000, 'the launch check');
    expect(dialogs.asked()).toEqual([
      expect.objectContaining({
        dialog: 'message',
        kind: 'info',
        title: 'Pellory 0.9.0 is available',
        message: 'This copy of Pellory was installed by a system package: update it with your system’s package manager.',
      }),
    ]);

    await driver.get(`${ORIGIN}/settings`);
    const sub = '.set-update .set-row-sub';
    await driver.wait(async () => (await text(sub)) === 'Updates come with your system’s package manager', 10_000, 'the updates row');
    await driver.findElement(By.css('.set-update')).click();
    await driver.wait(
      async () => (await text(sub)) === 'Pellory 0.9.0 is available — update it with your package manager',
      10_000,
      'the check',
    );
    expect(release.downloads()).toBe(0);
  });
});
