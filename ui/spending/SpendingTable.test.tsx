// @vitest-environment happy-dom
// The spending table's rows skip drawing when nothing they show changed, so a change of how
// amounts are shown must still reach every row.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, expect, it } from 'vitest';

import type { StoredRecord } from '../data/document';
import { setActiveCurrency } from '../market/units';
import { SpendingTable } from './SpendingTable';
import { buildTxData } from './txData';

const record = (id: string, merchant: string, amountUsd: number): StoredRecord => ({
  id,
  date: '2026-03-02',
  merchant,
  amountUsd,
  category: 'necessary',
  icon: 'grocery',
  note: null,
  source: 'manual',
  btcPriceUsd: 50_000,
  createdAt: '2026-03-02T00:00:00.000Z',
  updatedAt: '2026-03-02T00:00:00.000Z',
});

const root = document.createElement('div');
afterEach(() => {
  render(null, root);
  setActiveCurrency('USD');
});

it('draws every row again when the unit, the denomination or the currency changes, and a changed row alone', async () => {
  const rows = buildTxData([record('a', 'Bakery', 5), record('b', 'Grocer', 50)], new Date('2026-03-10T12:00:00Z'), false, () => undefined).all;
  const onOpen = () => undefined;
  const draw = (props: Partial<Parameters<typeof SpendingTable>[0]> = {}) =>
    act(() => render(<SpendingTable rows={rows} unit="usd" denom="sats" onOpen={onOpen} {...props} />, root));
  const cells = (selector: string) => [...root.querySelectorAll(selector)].map((cell) => cell.textContent);

  await draw();
  expect(cells('.spending-amount')).toEqual(['−$5.00', '−$50.00']);
  expect(cells('.spending-other')).toEqual(['10,000 sats', '100,000 sats']);

  await draw({ denom: 'btc' });
  expect(cells('.spending-other')).toEqual(['0.0001 BTC', '0.0010 BTC']);

  await draw({ unit: 'btc' });
  expect(cells('.spending-amount')).toEqual(['−10,000 sats', '−100,000 sats']);

  setActiveCurrency('EUR');
  await draw({ unit: 'btc' });
  expect(cells('.spending-other')[0]).toMatch(/^€/);
  expect(root.querySelector('th:last-child')?.textContent).toBe('In EUR');

  const renamed = buildTxData([record('a', 'Bakery', 5), { ...record('b', 'Grocer', 50), merchant: 'Greengrocer' }], new Date('2026-03-10T12:00:00Z'), false, () => undefined).all;
  await draw({ rows: renamed, unit: 'btc' });
  expect(cells('.spending-merchant')).toEqual(['Bakery', 'Greengrocer']);
});
