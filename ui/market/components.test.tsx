// @vitest-environment happy-dom
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { fiatFieldValue, FiatInput } from './FiatInput';
import { SatsHint } from './SatsHint';
import { setActiveCurrency } from './units';

// No quote is set here: the live price is 64,000 USD and the euro's rate its fallback, 0.87.

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  setActiveCurrency('USD');
});

describe('SatsHint', () => {
  it('shows what the amount buys in the user denomination, or a forced one', () => {
    render(<SatsHint amount="64" denomination="sats" />, root);
    expect(root.querySelector('.sats-hint')?.textContent).toBe("≈ 100,000 sats at today's price");
    render(<SatsHint amount={64} denomination="sats" force="btc" />, root);
    expect(root.querySelector('.sats-hint')?.textContent).toBe("≈ 0.0010 BTC at today's price");
  });

  it.each([[''], ['0'], ['.'], [-3]])('keeps an empty line of the same class for %j', (amount) => {
    render(<SatsHint amount={amount} denomination="sats" />, root);
    const line = root.querySelector('.sats-hint');
    expect(line).not.toBeNull();
    expect(line!.textContent).toBe('');
  });

  it('shows a zero amount when asked to always', () => {
    render(<SatsHint amount="" denomination="sats" always />, root);
    expect(root.querySelector('.sats-hint')?.textContent).toBe("≈ 0 sats at today's price");
  });
});

describe('FiatInput', () => {
  let seen: string[];

  function Field({ initial = '' }: { initial?: string }) {
    const [value, setValue] = useState(initial);
    return (
      <FiatInput
        value={value}
        onValue={(text) => {
          seen.push(text);
          setValue(text);
        }}
      />
    );
  }

  async function type(input: HTMLInputElement, text: string) {
    await act(() => {
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  beforeEach(() => {
    seen = [];
  });

  it('shows the active symbol, trimmed, in front', () => {
    setActiveCurrency('CHF');
    render(<Field />, root);
    expect(root.querySelector('.fiat-input-symbol')?.textContent).toBe('CHF');
  });

  it.each([
    ['12.50', '12.50'],
    ['1a2b', '12'],
    ['$1,234.5', '1234.5'],
    ['-7 €', '7'],
    ['abc', ''],
  ])('keeps only digits and points of %j', async (typed, kept) => {
    render(<Field />, root);
    const input = root.querySelector('input')!;
    await type(input, typed);
    expect(input.value).toBe(kept);
    expect(seen).toEqual([kept]);
  });

  it('drops a rejected character even when the kept value does not change', async () => {
    render(<Field initial="12" />, root);
    const input = root.querySelector('input')!;
    await type(input, '12x');
    expect(input.value).toBe('12');
    expect(seen).toEqual(['12']);
  });
});

describe('fiatFieldValue', () => {
  it.each([
    ['USD', 19.999, '20'],
    ['USD', 12.3, '12.3'],
    ['EUR', 10, '8.7'],
    ['EUR', 1000, '870'],
  ])('puts %s %d back as %s', (code, usd, text) => {
    setActiveCurrency(code);
    expect(fiatFieldValue(usd)).toBe(text);
  });
});
