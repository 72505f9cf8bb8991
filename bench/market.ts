// The market services the real-window benchmarks run against: a live price, and ten years of
// daily prices for the charts and the price history of the documents bigDocument.ts makes.
import { MarketFakes, PATHS, shapes } from '../e2e/fakes/market';

export async function startTenYearMarket(): Promise<MarketFakes> {
  const fakes = await MarketFakes.start();
  fakes.spot(97_000);
  const now = Math.floor(Date.now() / 1000);
  const days: [number, number][] = Array.from({ length: 3650 }, (_, i) => [now - (3650 - i) * 86_400, 8_000 + i * 25]);
  fakes.answer('explorerCharts', PATHS.charts, shapes.charts(days));
  fakes.answer('explorer', PATHS.explorerHistory, shapes.explorerHistory(days.slice(-40)));
  return fakes;
}
