// @vitest-environment happy-dom
// The spending table's rows skip drawing when nothing they show changed, so a change of how
// amounts are shown, or of the rates they are shown at, must still reach every row.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it } from 'vitest';

import type { StoredRecord } from '../data/document';
import { setBtcPrice } from '../market/prices';
import { setActiveCurrency } from '../market/units';
import { SpendingTable } from './SpendingTable';
import { buildTxData } from './txData';

const record = (id: string, merchant: string, amountUsd: number, btcPriceUsd: number | null = 50_000): StoredRecord => ({
  id,
  date: '2026-03-02',
  merchant,
  amountUsd,
  category: 'necessary',
  icon: 'grocery',
  note: null,
  source: 'manual',
  btcPriceUsd,
  createdAt: '2026-03-02T00:00:00.000Z',
  updatedAt: '2026-03-02T00:00:00.000Z',
});

const root = document.createElement('div');
afterEach(() => {
  render(null, root);
  setActiveCurrency('USD');
});

it('draws a row again when it changed or when what its amounts depend on changed: unit, denomination, currency, rate, and the live price for a row without its own', async () => {
  const at = new Date('2026-03-10T12:00:00Z');
  setBtcPrice({ usd: 100_000, prices: { USD: 100_000, EUR: 90_000 } });
  // The grocer's row has no price of its own: its sats follow the live price.
  const rows = buildTxData([record('a', 'Bakery', 5), record('b', 'Grocer', 50, null)], at, false, () => undefined).all;
  const onOpen = () => undefined;
  const draw = (props: Partial<Parameters<typeof SpendingTable>[0]> = {}) =>
    act(() => render(<SpendingTable rows={rows} unit="btc" denom="sats" onOpen={onOpen} {...props} />, root));
  const cells = (selector: string) => [...root.querySelectorAll(selector)].map((cell) => cell.textContent);

  await draw({ unit: 'usd' });
  expect(cells('.spending-amount')).toEqual(['−$5.00', '−$50.00']);
  expect(cells('.spending-other')).toEqual(['10,000 sats', '50,000 sats']);
  await draw({ unit: 'usd', denom: 'btc' });
  expect(cells('.spending-other')).toEqual(['0.0001 BTC', '0.0005 BTC']);

  await draw();
  expect(cells('.spending-amount')).toEqual(['−10,000 sats', '−50,000 sats']);
  setBtcPrice({ usd: 50_000, prices: { USD: 50_000, EUR: 45_000 } });
  await draw();
  expect(cells('.spending-amount')).toEqual(['−10,000 sats', '−100,000 sats']);

  setActiveCurrency('EUR');
  await draw();
  expect(cells('.spending-other')).toEqual(['€4.50', '€45.00']);
  expect(root.querySelector('th:last-child')?.textContent).toBe('In EUR');
  setBtcPrice({ usd: 50_000, prices: { USD: 50_000, EUR: 40_000 } });
  await draw();
  expect(cells('.spending-other')).toEqual(['€4.00', '€40.00']);

  const renamed = buildTxData([record('a', 'Bakery', 5), { ...record('b', 'Grocer', 50, null), merchant: 'Greengrocer' }], at, false, () => undefined).all;
  await draw({ rows: renamed });
  expect(cells('.spending-merchant')).toEqual(['Bakery', 'Greengrocer']);
});
