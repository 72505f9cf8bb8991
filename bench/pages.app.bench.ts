// Years of data in the real window: for an empty document and documents of 20,000 and 100,000
// transactions (ten years, a fixed seed), the time from launch to the Overview showing data,
// from a click in the sidebar to the section painted (each page, once its data has arrived),
// from a display setting switched (Settings, "Sats or BTC") to the store file replaced, the longest
// gap between two frames meanwhile, the CPU the application's three processes use at rest, and
// their memory next to a bare WebKitGTK window. Every figure is printed next to the empty document's, as a ratio.
// Run by `make bench` (under Xvfb, with a private keyring). Prints figures; asserts nothing.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { resolve } from 'node:path';

import { afterAll, bench } from 'vitest';

import type { MarketFakes } from '../e2e/fakes/market';
import { launch, makeHome, useServices, type AppHome, type RunningApp } from '../e2e/harness';
import { seedStore, wrapper } from '../e2e/store-fixture';
import { startTenYearMarket } from './market';
import { bigDocument } from './bigDocument';

const SIZES = (process.env.PELLORY_BENCH_SIZES ?? '0,20000,100000').split(',').map(Number);
const PAGES = ['overview', 'spending', 'finances', 'goals', 'bitcoin'];
const ROUNDS = 5;
const PROBE = resolve(import.meta.dirname, '../build/bench/startup_probe');

interface Memory {
  rss: number;
  pss: number;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)]! : NaN;
};

// A process and its children (the web and network processes).
function familyOf(pid: number): number[] {
  const pids = [pid];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) pids.push(Number(entry));
    } catch {
      // gone
    }
  }
  return pids;
}

// RSS and PSS in MiB of a process and its children.
function memoryOf(pid: number): Memory {
  const pids = familyOf(pid);
  let rss = 0;
  let pss = 0;
  for (const p of pids) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return { rss: rss / 1024, pss: pss / 1024 };
}

// The CPU time a process and its children use over `ms`, in cores (1 = one core busy throughout).
async function cpuOver(pid: number, ms: number): Promise<number> {
  const pids = familyOf(pid);
  const used = () =>
    pids.reduce((sum, p) => {
      try {
        const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return sum + Number(fields[11]) + Number(fields[12]); // utime + stime, in ticks of 1/100 s
      } catch {
        return sum; // gone
      }
    }, 0);
  const before = used();
  await new Promise((r) => setTimeout(r, ms));
  return (used() - before) / 100 / (ms / 1000);
}

// When a process started, in ms since the epoch.
function startedAt(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const boot = Number(/^btime (\d+)/m.exec(readFileSync('/proc/stat', 'utf8'))![1]);
  return boot * 1000 + (ticks * 1000) / 100;
}

// How long the window is left alone after the save before its memory is read again.
const IDLE_MS = 15_000;
// How long the Overview is left alone after the data has shown, before the first reading.
const SETTLE_MS = 5_000;

async function bareWindowMemory(): Promise<Memory | null> {
  try {
    statSync(PROBE);
  } catch {
    return null;
  }
  const child = spawn(PROBE, ['bare', 'hold'], { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 4000));
  const memory = memoryOf(child.pid!);
  child.kill();
  return memory;
}

interface Figures {
  size: number;
  launchToData: number;
  navigate: Record<string, number>;
  frame: Record<string, number>;
  changeToFile: number;
  changeBlocked: number;
  // The longest time between two frames from the change until its save was answered.
  saveFrameGap: number;
  // At rest on the Overview after the launch, before any other page was opened.
  memoryAtStart: Memory;
  // The CPU the three processes use at rest on the Overview, in cores.
  cpuAtRest: number;
  memory: Memory;
  // The same once the window has been left alone for a while after the save (the host lets go
  // of the copies of the document it handed over).
  memoryIdle: Memory;
}

// Click the section's sidebar item. Resolves with two times: until the section is in the page
// with its style and layout worked out (forced by reading a layout value), and until the next
// frame has been drawn. Under Xvfb the window gets a frame only every so often, so the second
// mostly measures the frame pacing of the virtual display; the first is the work of the page.
const NAVIGATE = `
  const [section, done] = [arguments[0], arguments[arguments.length - 1]];
  const item = [...document.querySelectorAll('.sidebar .nav-item')].find((b) => b.title.toLowerCase() === section);
  const start = performance.now();
  item.click();
  let laidOut = 0;
  const wait = () => {
    const content = document.querySelector('.content[data-section="' + section + '"]');
    if (!content) return setTimeout(wait, 0);
    void content.getBoundingClientRect().height;
    laidOut = performance.now() - start;
    requestAnimationFrame(() => setTimeout(() => done([laidOut, performance.now() - start]), 0));
  };
  wait();`;

async function measure(size: number, fakes: MarketFakes): Promise<Figures> {
  const home: AppHome = makeHome();
  const extra = size > 0 ? bigDocument(size) : {};
  seedStore(home, wrapper({ onboardingCompleted: true, displayName: 'Bench' }, extra));
  useServices(home, fakes.bases());
  let app: RunningApp | undefined;
  try {
    app = await launch(home);
    const driver = app.driver;
    await driver.wait(async () => driver.executeScript<boolean>(`return performance.getEntriesByName('pellory:data-shown').length > 0`), 60_000);
    const shownAt = await driver.executeScript<number>(
      `return performance.timeOrigin + performance.getEntriesByName('pellory:data-shown')[0].startTime`,
    );
    const launchToData = shownAt - startedAt(app.pid);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const memoryAtStart = memoryOf(app.pid);
    const cpuAtRest = await cpuOver(app.pid, 5_000);

    // Every page once, so that their data (the price history) has arrived; then the rounds.
    for (const page of PAGES) await driver.executeAsyncScript(NAVIGATE, page);
    await new Promise((r) => setTimeout(r, 2000));
    const times: Record<string, number[]> = Object.fromEntries(PAGES.map((p) => [p, []]));
    const frames: Record<string, number[]> = Object.fromEntries(PAGES.map((p) => [p, []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const page of PAGES) {
        const [ready, frame] = await driver.executeAsyncScript<[number, number]>(NAVIGATE, page);
        times[page]!.push(ready);
        frames[page]!.push(frame);
      }
    }

    await driver.executeAsyncScript(NAVIGATE, 'bitcoin');
    await new Promise((r) => setTimeout(r, 1000));
    const memory = memoryOf(app.pid);

    // On the Settings page: "Sats or BTC" switched, timed until the store file has been
    // replaced, with the frames drawn meanwhile.
    await driver.executeAsyncScript(NAVIGATE, 'settings');
    await new Promise((r) => setTimeout(r, 1000));
    const before = statSync(home.storeFile).ino;
    const change = await driver.executeAsyncScript<{ at: number; blocked: number; gap: number }>(`
      const done = arguments[arguments.length - 1];
      const { provider } = window.__pellory;
      let gap = 0;
      let last = performance.now();
      let watching = true;
      const frame = (t) => {
        gap = Math.max(gap, t - last);
        last = t;
        if (watching) requestAnimationFrame(frame);
      };
      requestAnimationFrame((t) => {
        last = t;
        const at = Date.now();
        const start = performance.now();
        document.querySelector('.set-denom .segmented-option:not(.current)').click();
        requestAnimationFrame(frame);
        let blocked = 0;
        requestAnimationFrame(() => setTimeout(() => (blocked = performance.now() - start), 0));
        // Waits its quiet period like any change, then for the store's answer.
        setTimeout(() => provider.whenSaved().finally(() => {
          watching = false;
          done({ at, blocked, gap });
        }), 300);
      });`);
    let replacedAt = 0;
    for (let i = 0; i < 3000 && !replacedAt; i++) {
      const st = statSync(home.storeFile);
      if (st.ino !== before) replacedAt = st.ctimeMs;
      else await new Promise((r) => setTimeout(r, 5));
    }
    // Left alone after the save.
    await new Promise((r) => setTimeout(r, IDLE_MS));
    const memoryIdle = memoryOf(app.pid);
    return {
      size,
      launchToData,
      navigate: Object.fromEntries(PAGES.map((p) => [p, median(times[p]!)])),
      frame: Object.fromEntries(PAGES.map((p) => [p, median(frames[p]!)])),
      changeToFile: replacedAt ? replacedAt - change.at : NaN,
      changeBlocked: change.blocked,
      saveFrameGap: change.gap,
      memoryAtStart,
      cpuAtRest,
      memory,
      memoryIdle,
    };
  } finally {
    await app?.quit();
    home.remove();
  }
}

const results: Figures[] = [];
// The bench runner may call the task more than once; the figures are taken once.
let measured = false;

bench(
  'pages with years of data',
  async () => {
    if (measured) return;
    measured = true;
    const fakes = await startTenYearMarket();
    try {
      for (const size of SIZES) {
        try {
          results.push(await measure(size, fakes));
        } catch (error) {
          console.log(`pages: ${size} transactions failed: ${error instanceof Error ? error.stack : error}`);
        }
      }
    } finally {
      await fakes.stop();
    }
  },
  { iterations: 1, warmupIterations: 0, time: 0 },
);

afterAll(async () => {
  const bare = await bareWindowMemory();
  const empty = results.find((r) => r.size === 0);
  const ratio = (value: number, base: number | undefined) => (base ? ` (${(value / base).toFixed(2)}×)` : '');
  const ms = (value: number, base: number | undefined) => `${value.toFixed(0)} ms${ratio(value, base)}`;
  for (const r of results) {
    const label = r.size === 0 ? 'empty document' : `${r.size.toLocaleString('en-US')} transactions`;
    console.log(`pages: ${label}`);
    console.log(`pages:   launch → Overview showing data: ${ms(r.launchToData, empty?.launchToData)}`);
    console.log(`pages:   navigation → section laid out (median of ${ROUNDS}): ${PAGES.map((p) => `${p} ${ms(r.navigate[p]!, empty?.navigate[p])}`).join(', ')}`);
    console.log(`pages:   navigation → next frame drawn (Xvfb's frame pacing included): ${PAGES.map((p) => `${p} ${ms(r.frame[p]!, empty?.frame[p])}`).join(', ')}`);
    console.log(
      `pages:   "Sats or BTC" switched → store file replaced: ${ms(r.changeToFile, empty?.changeToFile)} ` +
        `(the change and its render: ${ms(r.changeBlocked, empty?.changeBlocked)}; longest frame gap until the save was answered: ${ms(r.saveFrameGap, empty?.saveFrameGap)})`,
    );
    console.log(`pages:   CPU of the three processes at rest on the Overview, over 5 s: ${r.cpuAtRest.toFixed(2)} cores`);
    console.log(
      `pages:   memory of the three processes at rest on the Overview, ${SETTLE_MS / 1000} s after the launch: ` +
        `RSS ${r.memoryAtStart.rss.toFixed(0)} MiB${ratio(r.memoryAtStart.rss, empty?.memoryAtStart.rss)}, ` +
        `PSS ${r.memoryAtStart.pss.toFixed(0)} MiB${ratio(r.memoryAtStart.pss, empty?.memoryAtStart.pss)}`,
    );
    console.log(
      `pages:   memory of the three processes on the Bitcoin page: RSS ${r.memory.rss.toFixed(0)} MiB${ratio(r.memory.rss, empty?.memory.rss)}, ` +
        `PSS ${r.memory.pss.toFixed(0)} MiB${ratio(r.memory.pss, empty?.memory.pss)}`,
    );
    console.log(
      `pages:   the same, ${IDLE_MS / 1000} s after the save: RSS ${r.memoryIdle.rss.toFixed(0)} MiB${ratio(r.memoryIdle.rss, empty?.memoryIdle.rss)}, ` +
        `PSS ${r.memoryIdle.pss.toFixed(0)} MiB${ratio(r.memoryIdle.pss, empty?.memoryIdle.pss)}`,
    );
  }
  if (bare && empty) {
    console.log(
      `pages: bare WebKitGTK window: RSS ${bare.rss.toFixed(0)} MiB, PSS ${bare.pss.toFixed(0)} MiB; ` +
        `empty document vs bare: at rest on the Overview RSS ${(empty.memoryAtStart.rss / bare.rss).toFixed(2)}×, ` +
        `PSS ${(empty.memoryAtStart.pss / bare.pss).toFixed(2)}×; on the Bitcoin page after every section ` +
        `RSS ${(empty.memory.rss / bare.rss).toFixed(2)}×, PSS ${(empty.memory.pss / bare.pss).toFixed(2)}× ` +
        `(${(empty.memoryIdle.rss / bare.rss).toFixed(2)}×, ${(empty.memoryIdle.pss / bare.pss).toFixed(2)}× after the save)`,
    );
  }
});

