import { describe, expect, it } from 'vitest';

import { ANSWER_LIMITS, type FetchOptions } from '../../data/http';
import { checkConnection, checkText } from './network';

describe('the connection check', () => {
  it('makes one request to the first price source within the market limits, and says how long it took', async () => {
    const asked: [string, FetchOptions | undefined][] = [];
    const clock = [1000, 1420];
    const result = await checkConnection(
      async (url, options) => {
        asked.push([url, options]);
        return new Response('{}', { status: 404 });
      },
      () => clock.shift()!,
    );
    expect(asked).toEqual([[expect.stringContaining('/api/v3/simple/price?ids=bitcoin'), ANSWER_LIMITS.market]]);
    expect(checkText(result)).toBe('Works — an answer came in 0.4 s.');
  });

  it('gives the route’s error as it is', async () => {
    const clock = [0, 60];
    const result = await checkConnection(async () => {
      throw new Error("Couldn't reach the proxy at 127.0.0.1:9050.");
    }, () => clock.shift()!);
    expect(checkText(result)).toBe("Failed after 0.1 s: Couldn't reach the proxy at 127.0.0.1:9050.");
  });
});
