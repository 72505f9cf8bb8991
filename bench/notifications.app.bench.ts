// The notifications panel in the real window with 500 stored notifications: whether a press on
// the bell has the panel's entries ready for the very next frame, and how long until that frame,
// over a few openings. Run by `make bench` (under Xvfb, with a private keyring). Prints figures; asserts
// nothing.
import { afterAll, bench } from 'vitest';

import { launch, makeHome, type RunningApp } from '../e2e/harness';
import { seedStore, wrapper } from '../e2e/store-fixture';

const ROUNDS = 9;
const COUNT = 500;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

// Press the header's bell; at the first frame after the press, whether the entries are there to
// be painted in it, and how long the press and its rendering held the page.
const OPEN = `
  const done = arguments[arguments.length - 1];
  const bell = document.querySelector('.header button[aria-label="Notifications"]');
  const start = performance.now();
  bell.click();
  let renderedAt = NaN;
  setTimeout(() => {
    if (document.querySelectorAll('.notif-row').length > 0) renderedAt = performance.now() - start;
  }, 0);
  requestAnimationFrame(() => {
    const inFirstFrame = document.querySelectorAll('.notif-row').length > 0;
    const frameAt = performance.now() - start;
    setTimeout(() => done({ inFirstFrame, frameAt, renderedAt }), 0);
  });`;

// The same wait with no press: how long the next frame takes to come on its own here.
const IDLE = `
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  requestAnimationFrame(() => {
    const frameAt = performance.now() - start;
    setTimeout(() => done(frameAt), 0);
  });`;

const CLOSE = `
  const done = arguments[arguments.length - 1];
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  const wait = () => (document.querySelector('.notif-panel') ? setTimeout(wait, 10) : done());
  wait();`;

type Opening = { inFirstFrame: boolean; frameAt: number; renderedAt: number };
let opens: Opening[] = [];
let failure: string | null = null;
let idle: number[] = [];
let measured = false;

bench(
  'notifications panel with 500 notifications',
  async () => {
    if (measured) return;
    measured = true;
    const home = makeHome();
    const now = Date.now();
    const notifications = Array.from({ length: COUNT }, (_, i) => ({
      id: `n-${i}`,
      type: i % 2 ? 'goal_milestone' : 'btc_move',
      title: `Notification ${i}`,
      subtitle: 'Steady progress. Keep going.',
      icon: i % 2 ? 'goal' : 'up',
      deepLink: null,
      read: i % 3 === 0,
      dedupeKey: `bench:${i}`,
      createdAt: new Date(now - i * 3_600_000).toISOString(),
    }));
    seedStore(
      home,
      wrapper(
        { onboardingCompleted: true, notificationsInitializedAt: new Date(now).toISOString() },
        { notifications, notificationTombstones: notifications.map((n) => n.dedupeKey) },
      ),
    );
    let app: RunningApp | undefined;
    try {
      app = await launch(home);
      const driver = app.driver;
      await driver.wait(async () => driver.executeScript<boolean>(`return performance.getEntriesByName('pellory:data-shown').length > 0`), 60_000);
      for (let round = 0; round < ROUNDS; round++) {
        idle.push(await driver.executeAsyncScript<number>(IDLE));
        opens.push(await driver.executeAsyncScript<Opening>(OPEN));
        await driver.executeAsyncScript(CLOSE);
      }
    } catch (error) {
      failure = error instanceof Error ? error.message : String(error);
      opens = [];
    } finally {
      await app?.quit();
      home.remove();
    }
  },
  { iterations: 1, warmupIterations: 0, time: 0 },
);

afterAll(() => {
  if (failure) return console.log(`notifications panel: failed: ${failure}`);
  const frames = opens.map((o) => o.frameAt);
  console.log(
    `notifications panel, ${COUNT} stored: entries ready for the first frame after the press in ` +
      `${opens.filter((o) => o.inFirstFrame).length} of ${opens.length} openings; press → entries in the page median ` +
      `${median(opens.map((o) => o.renderedAt)).toFixed(1)} ms; press → that frame median ${median(frames).toFixed(1)} ms, ` +
      `slowest ${Math.max(...frames).toFixed(1)} ms (the slide follows over 0.36 s); the next frame with no press: ` +
      `median ${median(idle).toFixed(1)} ms`,
  );
});
