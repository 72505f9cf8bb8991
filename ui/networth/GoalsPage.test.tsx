// @vitest-environment happy-dom
// The Goals page, the goal dialog and the spreadsheet-import notice in the real frame over a
// local-storage store. The price comes from a stand-in market answering $80,000 (EUR at 0.9).
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createLocalStorageProvider } from '../data/backings';
import { createDataCache } from '../data/cache';
import { emptyData, type StoredRecord } from '../data/document';
import type { StoreProvider } from '../data/provider';
import { storageHolding } from '../data/testing';
import { App } from '../frame/App';
import { DIALOGS } from '../context/registries';
import { typeInto, waitFor } from '../kit/testing';
import { useQuotedPrice } from '../market/testing';
import type { Goal } from './goals';
import './goals';
import './GoalsPage';
import './GoalDialog';
import './ImportNotice';

let root: HTMLElement;
let provider: StoreProvider;
const stored = (): Goal[] => provider.goals!.list();

async function mount({ goals = [] as StoredRecord[], currency = 'USD', path = '/goals' } = {}) {
  const doc = emptyData(new Date('2026-01-01T00:00:00.000Z'));
  Object.assign(doc.settings, { onboardingCompleted: true, preferredCurrency: currency });
  doc.goals = goals;
  window.history.replaceState(null, '', path);
  provider = createLocalStorageProvider({ storage: storageHolding(doc) });
  const data = { ...createDataCache(provider), provider };
  await act(async () => {
    render(<App data={data} />, root);
  });
  await act(async () => {
    await data.ready();
  });
  await waitFor(() => text('.live-price-value') !== null);
}

const $ = <T extends Element = HTMLElement>(selector: string, within: ParentNode = document) => within.querySelector<T>(selector);
const $$ = <T extends Element = HTMLElement>(selector: string, within: ParentNode = document) => [...within.querySelectorAll<T>(selector)];
const text = (selector: string, within: ParentNode = document) => $(selector, within)?.textContent ?? null;
const button = (label: string, within: ParentNode = document) =>
  $$<HTMLButtonElement>('button', within).find((b) => b.textContent === label) ?? null;
const fire = (element: Element | null, event: Event) =>
  act(async () => {
    element!.dispatchEvent(event);
  });
const click = (element: Element | null) => fire(element, new MouseEvent('click', { bubbles: true }));
const press = (name: string) => fire(document.body, new KeyboardEvent('keydown', { key: name, bubbles: true }));
const dialog = () => $('[role="dialog"]');
const card = (name: string) => $$('.goal-card').find((c) => text('.goal-name', c) === name)!;
const menu = async (name: string) => click($('.goal-menu-button', card(name)));

const goal = (id: string, name: string, unit: string, target: number, saved: number, monthly: number, isPrimary: boolean): StoredRecord => ({
  id,
  name,
  unit,
  type: 'custom',
  target,
  saved,
  monthly,
  isPrimary,
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
});

useQuotedPrice(80_000);

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
});

describe('the goal dialog', () => {
  it('creates the first goal as primary; a target of 0 or not a number is refused with a message and nothing is stored', async () => {
    await mount();
    expect($$('.goal-card')).toEqual([]);
    await click(button('+ Add goal'));
    expect(text('.modal-title')).toBe('Set a goal');
    expect($$('.goal-type').map((t) => [t.textContent, t.getAttribute('aria-checked')])).toEqual([
      ['Bitcoin goalStack an amount', 'false'],
      ['Savings goalSave for something', 'true'],
    ]);
    expect($$('.field-label', dialog()!).map((l) => l.textContent)).toEqual([
      'GOAL TYPE',
      'What are you saving for?',
      'Target amount',
      'Monthly pace · optional',
      'Already saved · optional',
    ]);
    expect($<HTMLInputElement>('#goal-name')!.placeholder).toBe('e.g. Japan trip');
    expect($('.goal-switch')!.getAttribute('aria-checked')).toBe('true');

    // Pressed while incomplete: it says what is missing and stores nothing.
    await click($('.save-button'));
    expect($$('.field-error').map((e) => e.textContent)).toEqual(['Name your goal to save it.', 'The target must be a number above 0.']);
    await typeInto(document, '#goal-name', '  Japan trip ');
    for (const typed of ['0', '0.00', '1.2.3']) {
      await typeInto(document, '#goal-target', typed);
      expect(text('.field-error')).toBe('The target must be a number above 0.');
      await click($('.save-button'));
      expect(stored()).toEqual([]);
    }
    await typeInto(document, '#goal-target', '5000');
    await typeInto(document, '#goal-monthly', '4..');
    expect(text('.field-error')).toBe('The monthly pace must be a number.');
    await typeInto(document, '#goal-monthly', '400');
    expect($$('.field-hint').map((h) => h.textContent)).toEqual(["≈ 6,250,000 sats at today's price", "≈ 500,000 sats at today's price"]);
    expect($('.field-error')).toBeNull();

    await click($('.save-button'));
    // "Saved ✓" once the goal is in the store.
    expect(text('.save-button')).toBe('Saving…');
    await waitFor(() => text('.save-button') === 'Saved ✓');
    expect(stored()).toEqual([expect.objectContaining({ name: 'Japan trip', unit: 'usd', type: 'custom', target: 5000, monthly: 400, saved: 0, isPrimary: true })]);
    await waitFor(() => dialog() === null);
    expect(text('.goal-name', card('Japan trip'))).toBe('Japan trip');
    expect(text('.goal-chip')).toBe('PRIMARY');
    expect([text('.goal-target'), text('.goal-percent'), text('.goal-saved'), text('.goal-pace'), text('.goal-monthly')]).toEqual([
      '$5,000 · 0.0625 BTC',
      '0%',
      '$0 of $5,000',
      '12.5 months away',
      '$400/mo',
    ]);
    expect(text('.goal-facts div:nth-child(2) dt')).toBe("This month's Wasteful spending");
    expect(text('.goal-delay')).toBe('0 days slower');
  });

  it('a bitcoin goal counts in BTC: the unit after the field, the value in the currency under it, not primary when another is', async () => {
    await mount({ goals: [goal('g1', 'Trip', 'usd', 1000, 0, 0, true)] });
    await click($('.goals-add-card'));
    expect($('.goal-switch')!.getAttribute('aria-checked')).toBe('false');
    await click($('.goal-type[data-unit="btc"]'));
    expect($<HTMLInputElement>('#goal-name')!.placeholder).toBe('e.g. Stack 1 BTC');
    expect(text('.goal-btc-input .fiat-input-symbol')).toBe('BTC');
    await typeInto(document, '#goal-name', 'Stack');
    await typeInto(document, '#goal-target', '1');
    await typeInto(document, '#goal-saved', '0.25');
    await typeInto(document, '#goal-monthly', '0.01');
    expect(text('.field-hint')).toBe("≈ $80,000 at today's price");
    await click($('.save-button'));
    await waitFor(() => dialog() === null);
    expect(stored().map((g) => [g.name, g.unit, g.target, g.saved, g.monthly, g.isPrimary])).toEqual([
      ['Trip', 'usd', 1000, 0, 0, true],
      ['Stack', 'btc', 1, 0.25, 0.01, false],
    ]);
    expect([text('.goal-target', card('Stack')), text('.goal-percent', card('Stack')), text('.goal-pace', card('Stack'))]).toEqual([
      '1 BTC · $80,000',
      '25%',
      '6.3 years away',
    ]);
    expect([text('.goal-saved', card('Stack')), text('.goal-monthly', card('Stack'))]).toEqual(['0.2500 BTC of 1 BTC', '0.01 BTC/mo']);
  });

  it('editing under another currency: amounts shown converted to cents; saved unchanged they keep their dollars exactly', async () => {
    await mount({ goals: [goal('g1', 'Trip', 'usd', 1234.567, 100.01, 50, true)], currency: 'EUR' });
    await menu('Trip');
    await click(button('Edit'));
    expect(text('.modal-title')).toBe('Edit goal');
    expect([$<HTMLInputElement>('#goal-target')!.value, $<HTMLInputElement>('#goal-saved')!.value]).toEqual(['1111.11', '90.01']);
    // The primary goal stays primary.
    expect($<HTMLButtonElement>('.goal-switch')!.disabled).toBe(true);
    const before = stored()[0]!;
    await click(button('Save changes'));
    await waitFor(() => dialog() === null);
    expect(stored()[0]).toMatchObject({ target: 1234.567, saved: 100.01, monthly: 50, isPrimary: true });
    expect(stored()[0]!.updatedAt >= before.updatedAt).toBe(true);

    await menu('Trip');
    await click(button('Edit'));
    await typeInto(document, '#goal-target', '900');
    await click(button('Save changes'));
    await waitFor(() => dialog() === null);
    expect(stored()[0]!.target).toBeCloseTo(1000, 9);
    expect(stored()[0]!.saved).toBe(100.01);
  });
});

describe('the goal cards', () => {
  it('make primary moves the chip; the menu closes on Escape; delete asks first and the first remaining goal becomes primary', async () => {
    await mount({
      goals: [goal('a', 'Alpha', 'usd', 100, 150, 0, false), goal('b', 'Beta', 'usd', 100, 0, 10, true), goal('c', 'Gamma', 'usd', 100, 0, 10, false)],
    });
    expect(text('.goal-card.primary .goal-name')).toBe('Beta');
    // Saved 150 of 100: 150%, a full bar, no pace left to keep.
    expect([text('.goal-percent', card('Alpha')), $<HTMLElement>('.goal-bar span', card('Alpha'))!.style.width, text('.goal-pace', card('Alpha'))]).toEqual([
      '150%',
      '100%',
      'Set a monthly pace',
    ]);

    await menu('Beta');
    expect($$('.goal-menu-item').map((i) => i.textContent)).toEqual(['Edit', 'Delete']);
    await press('Escape');
    expect($('.goal-menu-list')).toBeNull();

    await menu('Gamma');
    await click(button('Make primary'));
    expect($('.goal-menu-list')).toBeNull();
    expect(text('.goal-card.primary .goal-name')).toBe('Gamma');
    expect(stored().map((g) => g.isPrimary)).toEqual([false, false, true]);

    await menu('Gamma');
    await click(button('Delete'));
    expect(text('.modal-title')).toBe('Delete goal?');
    expect(text('.modal-subtitle')).toBe("Remove Gamma. This can't be undone.");
    expect(text('.modal-subtitle strong')).toBe('Gamma');
    await click(button('Cancel'));
    expect(stored()).toHaveLength(3);
    await menu('Gamma');
    await click(button('Delete'));
    await click(button('Delete'));
    expect(dialog()).toBeNull();
    expect(stored().map((g) => [g.name, g.isPrimary])).toEqual([
      ['Alpha', true],
      ['Beta', false],
    ]);
    expect(text('.goal-card.primary .goal-name')).toBe('Alpha');
  });

  it('the Budget view says budgets are coming', async () => {
    await mount();
    await click($('.segmented-option[data-value="budget"]'));
    expect(text('.goals-budget')).toBe(
      'Budgets are coming soonSet a monthly ceiling per category and watch it in sats. Keep setting goals in the meantime.',
    );
    expect(button('+ Add goal')).toBeNull();
  });
});

describe('the spreadsheet-import notice', () => {
  it('is the frame\'s "import" dialog: lists the planned sources and closes with "Got it", "×" or the backdrop', async () => {
    const Notice = DIALOGS.import!;
    let closed = 0;
    await act(async () => {
      render(<Notice onClose={() => closed++} />, root);
    });
    expect(text('.modal-title')).toBe('Import your finances — coming soon');
    expect($$('.import-source').map((s) => [text('.import-badge', s), text('.import-name', s), text('.import-description', s), text('.tag', s)])).toEqual([
      ['S', 'Google Sheets', 'Paste a share link', 'COMING SOON'],
      ['X', 'Excel', '.xlsx or .xls', 'COMING SOON'],
      ['›_', 'CSV file', 'From any spreadsheet', 'COMING SOON'],
    ]);
    // The rows are not buttons.
    expect($$('button', dialog()!).map((b) => b.textContent)).toEqual(['×', 'Got it']);
    expect(text('.import-foot')).toBe('Read-only import. Your spreadsheet stays where it is.');
    await click(button('Got it'));
    await click($('.modal-close'));
    await fire($('.modal-backdrop'), new MouseEvent('mousedown', { bubbles: true }));
    expect(closed).toBe(3);
  });
});
