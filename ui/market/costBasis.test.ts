import { describe, expect, it } from 'vitest';

import { buildBuyPoints, computeCostBasis, stackSatsAt, type CostBasisTxn } from './costBasis';

let seq = 0;
function txn(fields: Partial<CostBasisTxn>): CostBasisTxn {
  seq += 1;
  return { id: `t${seq}`, iso: '2024-03-01', m: 'Exchange', u: 100, c: 'b', priceUsd: 50_000, ...fields };
}

const LIVE = 80_000;
const midnight = (iso: string) => Date.parse(`${iso}T00:00:00Z`);

describe('computeCostBasis', () => {
  it('has nothing to say without buys', () => {
    expect(computeCostBasis([], LIVE)).toEqual({
      buyCount: 0,
      totalUsd: 0,
      totalSats: 0,
      totalBtc: 0,
      avgPriceUsd: null,
      currentValueUsd: 0,
      unrealizedUsd: 0,
      unrealizedPct: null,
      firstBuyIso: null,
    });
  });

  it('counts only bitcoin-category amounts above 0', () => {
    const notBuys = [
      txn({ c: 'n' }),
      txn({ c: 'i' }),
      txn({ u: 0 }),
      txn({ u: -250 }),
    ];
    const basis = computeCostBasis(notBuys, LIVE);
    expect(basis.buyCount).toBe(0);
    expect(basis.totalUsd).toBe(0);
    expect(buildBuyPoints(notBuys, LIVE)).toEqual([]);
  });

  it('totals priced and unpriced buys, each rounded to whole sats, and derives the average and gain', () => {
    const basis = computeCostBasis(
      [
        txn({ iso: '2024-05-02', u: 1_000, priceUsd: 50_000 }), // 2,000,000 sats
        txn({ iso: '2024-01-15', u: 10, priceUsd: 30_000 }), // 33,333.33 → 33,333
        txn({ iso: '2024-03-09', u: 400, priceUsd: null }), // at live: 500,000
      ],
      LIVE,
    );
    expect(basis.buyCount).toBe(3);
    expect(basis.totalUsd).toBe(1_410);
    expect(basis.totalSats).toBe(2_533_333);
    expect(basis.totalBtc).toBeCloseTo(0.02533333, 10);
    expect(basis.avgPriceUsd).toBeCloseTo(1_410 / 0.02533333, 6);
    expect(basis.currentValueUsd).toBeCloseTo(0.02533333 * LIVE, 6);
    expect(basis.unrealizedUsd).toBeCloseTo(0.02533333 * LIVE - 1_410, 6);
    expect(basis.unrealizedPct).toBeCloseTo(((0.02533333 * LIVE - 1_410) / 1_410) * 100, 6);
    expect(basis.firstBuyIso).toBe('2024-01-15');
  });

  it('gives unpriced buys 0 sats at a live price of 0', () => {
    const basis = computeCostBasis([txn({ priceUsd: 0 }), txn({ priceUsd: undefined })], 0);
    expect(basis).toMatchObject({ buyCount: 2, totalUsd: 200, totalSats: 0, avgPriceUsd: null, currentValueUsd: 0, unrealizedPct: null });
  });
});

describe('buildBuyPoints and stackSatsAt', () => {
  const buys = [
    txn({ id: 'late', iso: '2024-04-10', u: 500, priceUsd: 50_000, m: '' }), // 1,000,000
    txn({ id: 'unpriced', iso: '2024-02-01', u: 80, priceUsd: null }), // 100,000 at live
    txn({ id: 'first', iso: '2024-01-05', u: 200, priceUsd: 40_000 }), // 500,000
    txn({ id: 'fee', iso: '2024-01-06', c: 'f', u: 5 }),
    txn({ id: 'same-a', iso: '2024-03-03', u: 100, priceUsd: 50_000 }), // 200,000
    txn({ id: 'same-b', iso: '2024-03-03', u: 50, priceUsd: 50_000 }), // 100,000
  ];
  const points = buildBuyPoints(buys, LIVE);

  it('makes one point per priced buy in date order, same-day buys in input order', () => {
    expect(points.map((p) => [p.id, p.iso, p.sats, p.cumSats])).toEqual([
      ['first', '2024-01-05', 500_000, 500_000],
      // The unpriced buy of 2024-02-01 has no point but is in the stack from here on.
      ['same-a', '2024-03-03', 200_000, 800_000],
      ['same-b', '2024-03-03', 100_000, 900_000],
      ['late', '2024-04-10', 1_000_000, 1_900_000],
    ]);
    expect(points[1]!.t).toBe(points[2]!.t);
    expect(points[0]).toEqual({
      id: 'first',
      t: midnight('2024-01-05'),
      usd: 200,
      priceUsd: 40_000,
      sats: 500_000,
      cumSats: 500_000,
      iso: '2024-01-05',
      merchant: 'Exchange',
    });
    expect(points[3]!.merchant).toBeNull();
    // The Bitcoin page reports the difference as buys without a recorded price.
    expect(computeCostBasis(buys, LIVE).buyCount - points.length).toBe(1);
  });

  it('makes no point for a priced buy whose date does not parse, but keeps it in the stack', () => {
    const odd = [txn({ id: 'bad', iso: '2024-00-10' }), txn({ id: 'good', iso: '2024-01-01' })];
    expect(buildBuyPoints(odd, LIVE).map((p) => [p.id, p.cumSats])).toEqual([['good', 400_000]]);
  });

  it.each([
    ['before the first buy', midnight('2024-01-05') - 1, 0],
    ["at the first buy's midnight", midnight('2024-01-05'), 500_000],
    ['between buys', midnight('2024-02-20'), 500_000],
    ['at a day with two buys', midnight('2024-03-03'), 900_000],
    ['after the last buy', midnight('2025-01-01'), 1_900_000],
  ])('stack %s', (_label, at, sats) => {
    expect(stackSatsAt(points, at)).toBe(sats);
  });
});
