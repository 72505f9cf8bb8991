import { afterEach, describe, expect, it, vi } from 'vitest';

// Each test gets its own market and active currency: the price and the rates are module state.
async function fresh() {
  vi.resetModules();
  const prices = await import('./prices');
  const units = await import('./units');
  const format = await import('./format');
  return { ...prices, ...units, ...format };
}

afterEach(() => {
  vi.resetModules();
});

describe('before the first quote', () => {
  it('values bitcoin at 64,000 dollars', async () => {
    const m = await fresh();
    expect(m.isBtcPriceReady()).toBe(false);
    expect(m.usdToSatsLive(64)).toBeCloseTo(100_000, 6);
    expect(m.usdToBtcLive(32_000)).toBe(0.5);
    expect(m.btcToUsdLive(0.25)).toBe(16_000);
    expect(m.fmtDenom(640, 'sats')).toBe('1,000,000');
    expect(m.fmtDenom(640, 'btc')).toBe('0.0100');
  });

  it('shows dollars until a currency is chosen, and ignores an unknown code', async () => {
    const m = await fresh();
    expect(m.getActiveCurrency()).toBe('USD');
    expect(m.fmtFiat(12)).toBe('$12');
    m.setActiveCurrency('XYZ');
    expect(m.getActiveCurrency()).toBe('USD');
  });
});

describe('the active currency', () => {
  it('stores an amount typed in euros in dollars at that moment, and never freezes the rate', async () => {
    const m = await fresh();
    m.setBtcPrice({ usd: 60_000, prices: { USD: 60_000, EUR: 54_000 } }); // 0.9 EUR per USD
    m.setActiveCurrency('EUR');
    expect(m.getActiveSymbol()).toBe('€');

    const storedUsd = m.fiatToUsd('45');
    expect(storedUsd).toBeCloseTo(50, 10);
    expect(m.fmtFiat(storedUsd)).toBe('€45');

    m.setActiveCurrency('USD');
    expect(m.fmtFiat(storedUsd)).toBe('$50');

    // A later rate shows the same dollars differently.
    m.setBtcPrice({ usd: 60_000, prices: { USD: 60_000, EUR: 48_000 } });
    m.setActiveCurrency('EUR');
    expect(m.usdToFiat(storedUsd)).toBeCloseTo(40, 10);
  });

  it('keeps the Swiss franc symbol with its space', async () => {
    const m = await fresh();
    m.setActiveCurrency('CHF');
    expect(m.getActiveSymbol()).toBe('CHF ');
  });
});

describe('bitcoin value at a recorded price', () => {
  it.each([
    ['its own price', 50_000, 50_000_000],
    ['the live price when missing', null, 40_000_000],
    ['the live price when 0', 0, 40_000_000],
    ['the live price when undefined', undefined, 40_000_000],
  ])('uses %s', async (_label, recorded, sats) => {
    const m = await fresh();
    m.setBtcPrice({ usd: 62_500 });
    expect(m.usdToSatsAt(25_000, recorded)).toBeCloseTo(sats, 4);
    expect(m.fmtDenomAt(25_000, recorded, 'sats')).toBe(m.fmtSats(sats));
    expect(m.fmtDenomAt(25_000, recorded, 'btc')).toBe(m.fmtBtc(sats / m.SATS_PER_BTC));
  });
});
