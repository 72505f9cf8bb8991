// Years of data for the benchmarks: a document of `count` transactions over ten years ending
// today (about one in six a bitcoin buy), a few recurring charges, accounts, goals and wallet
// snapshots. The same seed gives the same document.

const DAY = 86_400_000;

// A small, fast, seeded generator (mulberry32).
export function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');
const isoDay = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

const KINDS = [
  { merchant: 'River', category: 'bitcoin', icon: 'bitcoin', min: 25, max: 500 },
  { merchant: 'Whole Foods', category: 'necessary', icon: 'grocery', min: 8, max: 180 },
  { merchant: 'Shell', category: 'necessary', icon: 'fuel', min: 20, max: 90 },
  { merchant: 'Blue Bottle Coffee', category: 'wasteful', icon: 'coffee', min: 3, max: 9 },
  { merchant: 'Cinema', category: 'discretionary', icon: 'games', min: 10, max: 40 },
  { merchant: 'Acme Payroll', category: 'income', icon: 'salary', min: 1500, max: 4000 },
] as const;

export function bigDocument(count: number, seed = 20261215, now = Date.now()) {
  const next = random(seed);
  const start = now - 3650 * DAY;
  const createdAt = new Date(start).toISOString();
  const transactions = Array.from({ length: count }, (_, i) => {
    const kind = KINDS[i % KINDS.length]!;
    const day = start + Math.floor((i / count) * 3650) * DAY + 12 * 3_600_000;
    const years = (day - start) / (365 * DAY);
    const price = Math.round(8_000 * Math.exp(years * 0.25) * (0.85 + next() * 0.3));
    const amount = Math.round((kind.min + next() * (kind.max - kind.min)) * 100) / 100;
    return {
      id: `0193c1a2-${pad(Math.floor(i / 65536), 4)}-7abc-8def-${i.toString(16).padStart(12, '0')}`,
      date: isoDay(day),
      merchant: kind.merchant,
      amountUsd: amount,
      category: kind.category,
      icon: kind.icon,
      note: next() < 0.1 ? `note ${i}` : null,
      source: 'manual',
      recurringId: null,
      btcPriceUsd: price,
      createdAt,
      updatedAt: createdAt,
    };
  });
  const recurring = ['Rent', 'Netflix', 'Gym'].map((merchant, i) => ({
    id: `0193c1a2-ffff-7abc-8def-00000000000${i}`,
    merchant,
    amountUsd: [1800, 15.49, 45][i],
    category: i === 0 ? 'necessary' : 'discretionary',
    icon: ['home', 'media', 'fitness'][i],
    note: null,
    cadence: 'monthly',
    anchorDate: isoDay(now + 40 * DAY),
    nextDue: isoDay(now + 40 * DAY),
    pausedAt: null,
    createdAt,
    updatedAt: createdAt,
  }));
  const accounts = Array.from({ length: 12 }, (_, i) => ({
    id: `0193c1a2-eeee-7abc-8def-0000000000${pad(i)}`,
    name: `Account ${i + 1}`,
    type: i % 4 === 3 ? 'Other' : 'Cash',
    balanceUsd: 1000 + i * 2500,
    isLiability: i % 4 === 3,
    sortOrder: i,
    createdAt,
    updatedAt: createdAt,
  }));
  const snapshots = Array.from({ length: 120 }, (_, i) => ({
    id: `0193c1a2-dddd-7abc-8def-000000000${pad(i, 3)}`,
    ts: new Date(start + i * 30 * DAY).toISOString(),
    balanceSats: 1_000_000 + i * 250_000,
    priceUsd: 8_000 + i * 700,
  }));
  return { transactions, recurring, accounts, snapshots };
}
