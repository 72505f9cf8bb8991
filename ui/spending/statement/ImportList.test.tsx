// @vitest-environment happy-dom
// The Settings list of past imports: newest first, "Remove" takes an import's rows away, asking
// first when some of them were changed since.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { emptyData } from '../../data/document';
import { createStoreProvider, type StoreProvider } from '../../data/provider';
import { waitFor } from '../../kit/testing';
import '../transactions';
import type { Transaction } from '../transactions';
import { importStatement } from './imports';
import { ImportList } from './ImportList';

let root: HTMLElement;
let provider: StoreProvider;

beforeEach(async () => {
  root = document.createElement('div');
  document.body.append(root);
  let clock = Date.parse('2026-03-10T12:00:00Z');
  provider = createStoreProvider('json-file', { load: async () => emptyData(), persist: () => undefined, eraseBacking: async () => undefined }, { now: () => new Date((clock += 1000)) });
  await provider.init();
  const rows = (importId: string, count: number): Transaction[] =>
    Array.from({ length: count }, (_, i) => ({
      id: `${importId}-${i}`,
      date: '2026-03-01',
      merchant: `Shop ${i}`,
      amountUsd: 5,
      category: 'discretionary',
      icon: 'other',
      note: null,
      source: 'statement',
      btcPriceUsd: null,
      importId,
      createdAt: '2026-03-10T12:00:00.000Z',
      updatedAt: '2026-03-10T12:00:00.000Z',
    }));
  importStatement(provider, { fileName: 'march.csv', format: 'csv', currency: 'EUR', importId: 'a', rows: rows('a', 3) }, new Date('2026-03-10T12:00:00Z'));
  importStatement(provider, { fileName: 'card.qfx', format: 'ofx', currency: 'USD', importId: 'b', rows: rows('b', 1) }, new Date('2026-03-11T12:00:00Z'));
});

afterEach(() => {
  render(null, root);
  root.remove();
});

const lines = () => [...root.querySelectorAll('.settings-import-text')].map((e) => e.textContent);
const mount = () => act(() => render(<ImportList provider={provider} />, root));
const remove = async (index: number) => {
  await act(async () => root.querySelectorAll<HTMLButtonElement>('.settings-import button')[index]!.click());
  await mount();
};

it('lists the imports and removes them, asking first when rows were changed since', async () => {
  await mount();
  expect(lines()).toEqual(['Mar 11, 2026 · card.qfx · 1 row', 'Mar 10, 2026 · march.csv · 3 rows']);

  const questions: string[] = [];
  const answers = [false, true];
  Object.assign(window, { confirm: (q: string) => (questions.push(q), answers.shift()!) });
  await remove(0);
  expect(questions).toEqual([]);
  expect(lines()).toEqual(['Mar 10, 2026 · march.csv · 3 rows']);

  provider.transactions!.update('a-1', { category: 'wasteful' });
  await remove(0);
  await waitFor(() => questions.length === 1);
  expect(questions[0]).toBe('Remove this import?\n\n1 of its transactions was changed since the import. Removing the import removes it too.');
  expect(provider.doc.transactions).toHaveLength(3);
  await remove(0);
  await waitFor(() => provider.doc.transactions.length === 0);
  await mount();
  expect(lines()).toEqual([]);
});
