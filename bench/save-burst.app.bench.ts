// One debounced burst of 100 changes to a 20,000-transaction document in the real window:
// how many saves the page sends the host, and how long from the last change until the store file
// has been replaced. Run by `make bench` (under Xvfb, with a private keyring). Prints figures.
import { statSync } from 'node:fs';

import { afterAll, bench } from 'vitest';

import { launch, makeHome } from '../e2e/harness';
import { seedStore, wrapper } from '../e2e/store-fixture';

const transactions = Array.from({ length: 20_000 }, (_, i) => ({
  id: `0193c1a2-${i.toString(16).padStart(4, '0')}-7abc-8def-000000000000`,
  date: `2026-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
  merchant: `Corner Café ${i}`,
  amountUsd: (i % 500) + 0.99,
  btcPriceUsd: 97000 + (i % 1000),
  category: 'discretionary',
}));

const home = makeHome();
seedStore(home, wrapper({ onboardingCompleted: true }, { transactions }));
const app = await launch(home);
const figures: { saves: number; ms: number }[] = [];

bench(
  'burst of 100 changes, 20,000 transactions',
  async () => {
    const before = statSync(home.storeFile).ino;
    const result = await app.driver.executeAsyncScript<{ saves: number; lastChange: number }>(`
      const done = arguments[arguments.length - 1];
      const { provider } = window.__pellory;
      // A save under way is one the page sent the host.
      let saves = 0;
      let saving = provider.saveStatus().saving;
      const stop = provider.onSaveStatus(() => {
        const now = provider.saveStatus().saving;
        if (now && !saving) saves++;
        saving = now;
      });
      for (let i = 0; i < 100; i++) provider.settings.patch({ displayName: 'burst ' + i });
      const lastChange = Date.now();
      setTimeout(() => (stop(), done({ saves, lastChange })), 1500);`);
    // The file is replaced by a rename, so its inode changes; find when that happened.
    let replacedAt = 0;
    for (let i = 0; i < 1000 && !replacedAt; i++) {
      const st = statSync(home.storeFile);
      if (st.ino !== before) replacedAt = st.ctimeMs;
      else await new Promise((r) => setTimeout(r, 5));
    }
    figures.push({ saves: result.saves, ms: replacedAt - result.lastChange });
  },
  { iterations: 5, warmupIterations: 0, time: 0 },
);

afterAll(async () => {
  const ms = figures.map((f) => f.ms).sort((a, b) => a - b);
  console.log(
    `saves per burst: ${[...new Set(figures.map((f) => f.saves))].join(', ')}; ` +
      `last change → file replaced: median ${ms[Math.floor(ms.length / 2)]?.toFixed(0)} ms ` +
      `(min ${ms[0]?.toFixed(0)}, max ${ms[ms.length - 1]?.toFixed(0)}, ${ms.length} bursts)`,
  );
  await app.quit();
  home.remove();
});
