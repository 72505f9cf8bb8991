// Notifications, the passport picture and the support form in the real window. A goal that
// passes 50 % is announced once on the next start, read and cleared from the panel, and never
// announced again; the passport's picture lands in the download folder; the support form hands
// the user's mail application (a stand-in registered for mailto: links in this session, which
// records what it was given) a link carrying exactly what was typed.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { By } from 'selenium-webdriver';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { launch, makeHome, ORIGIN, standInApplication, type AppHome, type RunningApp } from './harness';
import { readStore, seedStore, wrapper } from './store-fixture';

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

const stamp = '2026-01-01T00:00:00.000Z';
const DAY = 86_400_000;

type Stored = ReturnType<typeof readStore>['data'] & { notifications: Record<string, unknown>[] };
const stored = () => readStore(home).data as Stored;

async function storeHolds(check: (data: Stored) => boolean, what: string) {
  await app!.driver.wait(async () => {
    try {
      return check(stored());
    } catch {
      return false; // being replaced
    }
  }, 10_000, what);
}

const text = (selector: string) =>
  app!.driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
const badges = () => app!.driver.executeScript<string[]>(`return [...document.querySelectorAll('.badge')].map((b) => b.textContent)`);

async function click(selector: string, withText?: string) {
  const driver = app!.driver;
  const element = await driver.wait(async () => {
    for (const candidate of await driver.findElements(By.css(selector))) {
      if (!withText || (await candidate.getAttribute('textContent'))?.trim() === withText) return candidate;
    }
    return undefined;
  }, 10_000, `${selector} ${withText ?? ''}`);
  await element!.click();
}

// Sets a field's text and sends the input event typing sends (sendKeys cannot type every
// character there is, nor replace a field's text in one go).
async function typeInto(id: string, value: string) {
  await app!.driver.executeScript(
    `const field = document.getElementById(arguments[0]);
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    id,
    value,
  );
}

async function started() {
  app = await launch(home);
  await app.driver.get(`${ORIGIN}/overview`);
  await app.driver.wait(async () => (await app!.driver.findElements(By.css('.frame'))).length === 1, 10_000, 'the frame');
}

describe('a goal milestone', () => {
  it('is announced once on the next start, read from the panel, and cleared for good', async () => {
    // A goal at 49 %, its 25 % milestone and the wallet's latest change announced (and read) on
    // an earlier start, and a history of balance snapshots.
    const now = Date.now();
    const snapshots = [0, 1, 2, 3].map((i) => ({
      id: `0193c1a2-0000-7abc-8def-00000000000${i}`,
      ts: new Date(now - (4 - i) * DAY).toISOString(),
      balanceSats: [10_000_000, 10_050_000, 10_060_000, 25_000_000][i],
      priceUsd: 100_000,
    }));
    const announced = (id: string, key: string, title: string, type: string) => ({
      id,
      type,
      title,
      subtitle: null,
      icon: 'goal',
      deepLink: 'goals',
      read: true,
      dedupeKey: key,
      createdAt: new Date(now - 3 * DAY).toISOString(),
    });
    seedStore(
      home,
      wrapper(
        { onboardingCompleted: true, notificationsInitializedAt: stamp },
        {
          wallet: { mode: 'manual', xpub: null, balanceBtc: 0.25, lastScanAt: null, updatedAt: stamp },
          snapshots,
          goals: [
            { id: 'g1', name: 'House deposit', unit: 'usd', type: 'custom', target: 1000, saved: 490, monthly: 50, isPrimary: true, createdAt: stamp, updatedAt: stamp },
          ],
          notifications: [
            announced('0193c1a2-1111-7abc-8def-000000000001', 'goal:g1:25', '25% of the way to House deposit', 'goal_milestone'),
            announced('0193c1a2-1111-7abc-8def-000000000002', `balance:${snapshots[3]!.id}`, 'Received 14,940,000 sats', 'balance_change'),
          ],
          notificationTombstones: ['goal:g1:25', `balance:${snapshots[3]!.id}`],
        },
      ),
    );

    await started();
    const driver = app!.driver;
    // Nothing new to tell.
    await driver.sleep(1_000);
    expect(await badges()).toEqual([]);

    // Add to the goal so that it passes 50 %.
    await click('.nav-item[title="Goals"]');
    await click('button[aria-label="Goal options"]');
    await click('.goal-menu-item', 'Edit');
    await driver.wait(async () => (await text('.modal-title')) === 'Edit goal', 10_000, 'the goal dialog');
    await typeInto('goal-saved', '510');
    await click('.save-button', 'Save changes');
    await storeHolds((d) => (d.goals[0] as { saved: number }).saved === 510, 'the goal saved');
    expect(await badges()).toEqual([]);
    await app!.quit();

    // The next start announces it: once.
    await started();
    await app!.driver.wait(async () => (await badges()).length === 2, 10_000, 'the badges');
    expect(await badges()).toEqual(['1', '1']);
    await storeHolds((d) => d.notifications.length === 3, 'the new notification saved');
    const milestones = stored().notifications.filter((n) => n.type === 'goal_milestone' && n.read === false);
    expect(milestones.map((n) => [n.title, n.dedupeKey])).toEqual([['Halfway to House deposit', 'goal:g1:50']]);

    // Read in the panel.
    await click('.header button[aria-label="Notifications"]');
    // In place once it has slid in.
    await app!.driver.wait(
      () => app!.driver.executeScript<boolean>(`const p = document.querySelector('.notif-panel.shown'); return !!p && Math.abs(p.getBoundingClientRect().right - document.documentElement.clientWidth) < 1`),
      10_000,
      'the panel in place',
    );
    expect(await text('.notif-panel .modal-title')).toBe('Notifications · 1');
    expect(await text('.notif-row.unread .notif-title')).toBe('Halfway to House deposit');
    await click('.notif-panel .btn', 'Mark all read');
    await app!.driver.wait(async () => (await badges()).length === 0, 5_000, 'the badges gone');
    await storeHolds((d) => d.notifications.every((n) => n.read === true), 'all read saved');

    // Cleared, and not announced again on the next start.
    await click('.notif-panel .btn', 'Clear all notifications');
    await click('.notif-confirm .btn', 'Clear');
    await app!.driver.wait(async () => (await text('.notif-empty')) === 'No notifications yet', 5_000, 'the empty panel');
    await storeHolds((d) => d.notifications.length === 0, 'the clearing saved');
    await app!.quit();

    await started();
    await app!.driver.sleep(1_000);
    expect(await badges()).toEqual([]);
    const after = stored();
    expect(after.notifications).toEqual([]);
    expect(after.notificationTombstones).toEqual(expect.arrayContaining(['goal:g1:25', 'goal:g1:50', `balance:${snapshots[3]!.id}`]));
  });
});

describe('the passport picture', () => {
  it('is saved to the download folder as pellory-passport.png, drawn at twice the screen’s density', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true, displayName: 'Ada' }));
    app = await launch(home, { HOME: home.root });
    await app.driver.get(`${ORIGIN}/profile`);
    await click('.profile-actions .btn', 'Download PNG');
    const folder = join(home.root, 'Downloads');
    await app.driver.wait(() => existsSync(folder) && readdirSync(folder).some((f) => f.endsWith('.png')), 10_000, 'the picture');
    await app.driver.sleep(300);
    expect(readdirSync(folder)).toEqual(['pellory-passport.png']);
    const png = readFileSync(join(folder, 'pellory-passport.png'));
    expect(png.subarray(0, 8).toString('hex')).toBe('89504e470d0a1a0a');
    const density = await app.driver.executeScript<number>('return window.devicePixelRatio');
    // The width and height of the image header.
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([640 * 2 * density, 400 * 2 * density]);
  });
});

describe('the support form', () => {
  // A mail application for this session: a script that records the link it was given.
  const mailApplication = (exec: string | null) => standInApplication(home, 'mailto', exec);

  // Reads a mailto: link as a mail application does (RFC 6068).
  function readMailto(link: string) {
    const [target, query = ''] = link.split('?');
    const fields = Object.fromEntries(query.split('&').map((pair) => pair.split('=').map(decodeURIComponent)));
    return { to: decodeURIComponent(target!.replace(/^mailto:/, '')), fields };
  }

  const SUBJECT = 'Sats & fees: 100% wrong? #help +1';
  const MESSAGE = 'Steps:\n1. Open “Bitcoin” ₿\n2. See ½ of the chart 🚀\n\nExpected a=b&c=d; got %20 — not this.\n' + 'long line '.repeat(2_000);
  const IMPACT = 'blocking my monthly DCA';

  it('hands the mail application a link whose subject and body are what was typed', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    const record = mailApplication(null);
    app = await launch(home);
    await app.driver.get(`${ORIGIN}/support`);
    await click('.support-kind[data-kind="feature"]');
    await typeInto('support-subject', SUBJECT);
    await typeInto('support-message', MESSAGE);
    await typeInto('support-impact', IMPACT);
    await click('.support-submit .btn', 'Send to support →');

    await app.driver.wait(async () => (await text('.support-sent-title')) !== null, 10_000, 'the confirmation');
    expect(await text('.support-sent-title')).toBe('Your message is ready in your mail app');
    await app.driver.wait(() => existsSync(record) && readFileSync(record, 'utf8').length > 0, 10_000, 'the mail application');
    const { to, fields } = readMailto(readFileSync(record, 'utf8'));
    expect(to).toBe('support@pellory.app');
    expect(fields.subject).toBe(SUBJECT);
    const body = ['Kind: Request a feature', '', MESSAGE, '', 'How is this affecting your Pellory experience?', IMPACT].join('\n');
    expect(fields.body).toBe(body.replace(/\n/g, '\r\n'));
  });

  it('when the mail application cannot be started, keeps the form and shows the error and the address', async () => {
    seedStore(home, wrapper({ onboardingCompleted: true }));
    mailApplication(join(home.root, 'no-such-mail-program'));
    app = await launch(home);
    await app.driver.get(`${ORIGIN}/support`);
    await app.driver.wait(async () => (await app!.driver.findElements(By.id('support-subject'))).length === 1, 10_000, 'the form');
    await typeInto('support-subject', SUBJECT);
    await typeInto('support-message', 'It broke.');
    await click('.support-submit .btn', 'Send to support →');
    await app.driver.wait(async () => (await text('.support-form .notice-error')) !== null, 10_000, 'the error');
    const notice = (await text('.support-form .notice-error'))!;
    expect(notice).toContain('support@pellory.app');
    expect(notice).toContain('No application could open the link');
    expect(await text('.support-sent-title')).toBeNull();
    expect(await app.driver.findElement(By.id('support-subject')).getAttribute('value')).toBe(SUBJECT);
    expect(await app.driver.findElement(By.id('support-message')).getAttribute('value')).toBe('It broke.');
  });
});
