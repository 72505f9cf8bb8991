// The figures of the reveal step, shown in euros: bitcoin at 50,000 dollars, the euro at 0.92.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { setBtcPrice } from '../../market/prices';
import { fiatToUsd, setActiveCurrency } from '../../market/units';
import type { GoalAnswer } from './answers';
import { revealFigures } from './money';

const PRICE = 50_000;

beforeAll(() => {
  setBtcPrice({ usd: PRICE, prices: { USD: PRICE, EUR: PRICE * 0.92 } });
  setActiveCurrency('EUR');
});

afterAll(() => {
  setActiveCurrency('USD');
});

const reveal = (walletBtc: number, accounts: { balanceUsd: number; isLiability: boolean }[], goal: GoalAnswer = {}) =>
  revealFigures({ walletBtc, accounts, goal, priceUsd: PRICE, fiatToUsd });

describe('the reveal', () => {
  it('shows the stack, and no net-worth or goal card without accounts and a goal', () => {
    expect(reveal(0.25, [])).toEqual({ stack: { btc: '0.2500', value: '≈ €11,500 · 25,000,000 sats' }, netWorth: null, goal: null });
  });

  it.each([
    [0, [{ balanceUsd: 1200, isLiability: true }], { value: '-€1,104', detail: '-2,400,000 sats · Bitcoin + 1 account' }],
    [
      0.1,
      [
        { balanceUsd: 5000, isLiability: false },
        { balanceUsd: 1200, isLiability: true },
      ],
      // 5,000 dollars of bitcoin, plus 5,000, less 1,200.
      { value: '€8,096', detail: '17,600,000 sats · Bitcoin + 2 accounts' },
    ],
  ])('with %s BTC and %j the net worth reads %j', (btc, accounts, netWorth) => {
    expect(reveal(btc, accounts).netWorth).toEqual(netWorth);
  });

  it.each([
    // 5000 euros are 5434.78 dollars, 10,869,565 sats.
    [{ type: 'vacation', unit: 'usd', name: ' Lisbon ', target: '5000' }, { name: 'Lisbon', detail: 'Target · €5,000 · 10,869,565 sats' }],
    [{ type: 'btc', unit: 'btc', name: 'Half a coin', target: '0.5' }, { name: 'Half a coin', detail: 'Target · 0.5000 BTC · 50,000,000 sats' }],
    [{ type: 'home', unit: 'usd', name: 'Home', target: '0' }, null],
    [{ type: 'home', unit: 'usd', name: '', target: '60000' }, null],
  ] as const)('the goal %j reads %j', (goal, card) => {
    expect(reveal(0, [], goal).goal).toEqual(card);
  });
});
