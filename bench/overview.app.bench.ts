// The Overview's first render in the real window with a large document: 100,000 transactions,
// 50 goals and 200 accounts. Two figures: from going to the Overview within the running page
// (the sidebar's link) until its cards are painted, and from the start of a full page load
// (store load and decryption included) until the cards are painted. Run by `make bench` (under
// Xvfb, with a private keyring). Prints figures; asserts nothing.
import { By, until } from 'selenium-webdriver';
import { afterAll, bench } from 'vitest';

import { launch, makeHome, ORIGIN } from '../e2e/harness';
import { seedStore, wrapper } from '../e2e/store-fixture';

const WORDS = ['necessary', 'discretionary', 'wasteful', 'bitcoin', 'income'];
const today = new Date();
// Ten years of history up to this month.
const dateOf = (i: number) => {
  const d = new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth() - (i % 120), (i % 28) + 1));
  return d.toISOString().slice(0, 10);
};
const at = '2026-01-01T00:00:00.000Z';
const transactions = Array.from({ length: 100_000 }, (_, i) => ({
  id: `0193c1a2-${i.toString(16).padStart(5, '0')}-7abc-8def-000000000000`,
  date: dateOf(i),
  merchant: `Corner Café ${i}`,
  amountUsd: (i % 500) + 0.99,
  category: WORDS[i % WORDS.length],
  icon: 'coffee',
  note: null,
  source: 'manual',
  btcPriceUsd: i % 7 === 0 ? null : 60_000 + (i % 1000),
  createdAt: at,
  updatedAt: at,
}));
const goals = Array.from({ length: 50 }, (_, i) => ({
  id: `0193c1a2-0000-7abc-8def-${String(i).padStart(12, '0')}`,
  name: `Goal ${i}`,
  unit: i % 2 ? 'btc' : 'usd',
  type: 'custom',
  target: i % 2 ? 1 : 10_000,
  saved: i % 2 ? 0.1 : 2_000,
  monthly: i % 2 ? 0.01 : 300,
  isPrimary: i === 7,
  createdAt: at,
  updatedAt: at,
}));
const accounts = Array.from({ length: 200 }, (_, i) => ({
  id: `0193c1a2-1111-7abc-8def-${String(i).padStart(12, '0')}`,
  name: `Account ${i}`,
  type: 'Cash',
  balanceUsd: 1000 + i,
  isLiability: i % 5 === 0,
  sortOrder: i,
  createdAt: at,
  updatedAt: at,
}));

const home = makeHome();
seedStore(
  home,
  wrapper(
    { onboardingCompleted: true },
    { transactions, goals, accounts, wallet: { mode: 'manual', xpub: null, balanceBtc: 0.5, lastScanAt: null, updatedAt: at } },
  ),
);
const app = await launch(home);
// The first load of a document this size takes a while; the frame shows once it is done.
await app.driver.wait(until.elementLocated(By.css('.content[data-section="overview"]')), 60_000);
const figures = { navigation: [] as number[][], load: [] as number[][] };

// Resolves with two times from `start` (a performance.now() reading): until the Overview's cards
// are in the page, and until the frame after that, once they have been painted.
const UNTIL_PAINTED = `
  const untilPainted = (start, done) => {
    const check = () => {
      if (document.querySelectorAll('.ov-card').length < 7) return setTimeout(check, 1);
      const drawn = performance.now() - start;
      requestAnimationFrame(() => done([drawn, performance.now() - start]));
    };
    check();
  };`;

bench(
  'going to the Overview in the running page, 100,000 transactions',
  async () => {
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const away = () => document.querySelector('.nav-item[title="Finances"]');
      const wait = () => (document.querySelector('.content[data-section="finances"]') ? done() : setTimeout(wait, 20));
      away().click();
      wait();`);
    const ms = await app.driver.executeAsyncScript<number[]>(`
      const done = arguments[arguments.length - 1];
      ${UNTIL_PAINTED}
      const start = performance.now();
      document.querySelector('.nav-item[title="Overview"]').click();
      untilPainted(start, done);`);
    figures.navigation.push(ms);
  },
  { iterations: 10, warmupIterations: 1, time: 0 },
);

bench(
  'loading the page at /overview, 100,000 transactions',
  async () => {
    await app.driver.get(`${ORIGIN}/overview`);
    // performance.now() counts from the start of this page's navigation.
    const ms = await app.driver.executeAsyncScript<number[]>(`
      const done = arguments[arguments.length - 1];
      ${UNTIL_PAINTED}
      untilPainted(0, done);`);
    figures.load.push(ms);
  },
  { iterations: 5, warmupIterations: 0, time: 0 },
);

const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)] ?? 0;
const summary = (runs: number[][]) => {
  const painted = runs.map((r) => r[1]!);
  return (
    `cards in the page median ${median(runs.map((r) => r[0]!)).toFixed(0)} ms, painted median ${median(painted).toFixed(0)} ms ` +
    `(min ${Math.min(...painted).toFixed(0)}, max ${Math.max(...painted).toFixed(0)}, ${runs.length} runs)`
  );
};

afterAll(async () => {
  console.log(`overview after going there in the page: ${summary(figures.navigation)}`);
  console.log(`overview after a full page load (store load included): ${summary(figures.load)}`);
  await app.quit();
  home.remove();
});
