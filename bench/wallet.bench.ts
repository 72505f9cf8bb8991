// The watch-only wallet scan: address derivation per type, the CPU time of a whole scan of a
// key with no history (answers arrive at once), and a scan's wall time when every lookup takes
// 50 ms, against the floor that four lookups in flight set. Prints figures.
import { afterAll, bench, describe } from 'vitest';

import { accountNode, ADDRESS_TYPES, childPublicKey, encodeAddress, type AddressType } from '../ui/wallet/addresses';
import { createEsplora, MAX_IN_FLIGHT, requestLimiter } from '../ui/wallet/esplora';
import { explorerStandIn } from '../ui/wallet/esplora.testing';
import { scanXpub, walletDeriver, type BalanceResolver } from '../ui/wallet/scan';
import { readXpub } from '../ui/wallet/xpub';

// The BIP86 account key of the "abandon … about" test phrase: four types, 160 addresses.
const XPUB = 'xpub6BgBgsespWvERF3LHQu6CnqdvfEvtMcQjYrcRzx53QJjSxarj2afYWcLteoGVky7D3UKDP9QyrLprQ3VCECoY49yfdDEHGCtMMj92pReUsQ';
const LATENCY_MS = 50;
const PER_ROUND = 50;
const BASE = 'https://explorer.test/api';

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const ms = (value: number) => `${value.toFixed(1)} ms`;

// Each part adds how to tell its figure; all are printed at the end of the file (the hooks of a
// describe block do not run in bench mode).
const figures: (() => string)[] = [];
afterAll(() => console.log(`\n${figures.map((figure) => figure()).join('\n')}\n`));

describe('address derivation (child key and encoding, 50 fresh indexes a round)', () => {
  const { chainCode, publicKey } = readXpub(XPUB);
  const receive = accountNode(chainCode, publicKey).deriveChild(0);
  const rounds: Record<AddressType, number[]> = { p2pkh: [], p2shP2wpkh: [], p2wpkh: [], p2tr: [] };
  let next = 0;
  for (const type of ADDRESS_TYPES) {
    bench(type, () => {
      const start = performance.now();
      for (let i = 0; i < PER_ROUND; i++) encodeAddress(type, childPublicKey(receive, next++ % 100_000));
      rounds[type].push(performance.now() - start);
    });
  }
  figures.push(
    () =>
      'addresses per second (median round): ' +
      ADDRESS_TYPES.map((type) => `${type} ${Math.round((PER_ROUND * 1000) / median(rounds[type])).toLocaleString('en-US')}`).join(', '),
  );
});

describe('a whole scan of an xpub with no history, answers at once (160 addresses)', () => {
  const unused: BalanceResolver = async (batch) => batch.map(() => ({ used: false, satsConfirmed: 0, satsUnconfirmed: 0, txCount: 0 }));
  const esplora = createEsplora({ fetcher: explorerStandIn(), defaults: () => [BASE] });
  const instant: number[] = [];
  const throughEsplora: number[] = [];

  bench('derivation and encoding only (a resolver that answers at once)', async () => {
    const start = performance.now();
    await scanXpub(XPUB, unused);
    instant.push(performance.now() - start);
  });
  bench('through the Esplora resolver and a stand-in transport that answers at once', async () => {
    const start = performance.now();
    await scanXpub(XPUB, esplora.resolve);
    throughEsplora.push(performance.now() - start);
  });
  figures.push(
    () =>
      `no-history xpub scan, CPU: median ${ms(median(instant))} with a resolver that answers at once, ` +
      `${ms(median(throughEsplora))} through the Esplora resolver; target < 150 ms`,
  );
});

describe(`scan wall time, every lookup answered after ${LATENCY_MS} ms`, () => {
  const net = explorerStandIn();
  net.wait = () => new Promise((r) => setTimeout(r, LATENCY_MS));
  // The application's own limiter and real timers.
  const esplora = createEsplora({ fetcher: net, defaults: () => [BASE], limiter: requestLimiter });
  const used = walletDeriver(XPUB).address('p2wpkh', 0, 5);
  const cases = [
    { name: 'no history (one pass)', activity: false },
    { name: 'receive index 5 of p2wpkh used (two passes)', activity: true },
  ];

  for (const { name, activity } of cases) {
    const runs: number[] = [];
    let lookups = 0;
    let mostInFlight = 0;
    bench(
      name,
      async () => {
        net.activity.clear();
        if (activity) net.activity.set(used, { chain: { funded: 10_000, txCount: 1 } });
        net.maxInFlight = 0;
        const start = performance.now();
        lookups = (await scanXpub(XPUB, esplora.resolve)).addressesScanned;
        runs.push(performance.now() - start);
        mostInFlight = net.maxInFlight;
      },
      { iterations: 3, warmupIterations: 0, time: 0 },
    );
    figures.push(() => {
      const floor = (lookups / MAX_IN_FLIGHT) * LATENCY_MS;
      const wall = median(runs);
      return (
        `scan wall time, ${name}: median ${wall.toFixed(0)} ms over ${runs.length} runs; floor ${lookups} lookups ÷ ` +
        `${MAX_IN_FLIGHT} × ${LATENCY_MS} ms = ${floor.toFixed(0)} ms; ratio ${(wall / floor).toFixed(3)}× ` +
        `(target ≤ 1.2×; at most ${mostInFlight} in flight)`
      );
    });
  }
});
