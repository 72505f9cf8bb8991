import { describe, expect, it } from 'vitest';

import { uuidv7 } from './ids';

const SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('uuidv7', () => {
  it('has the version 7 shape whatever the random bytes', () => {
    for (const fillByte of [0x00, 0xff, 0x5a]) {
      const id = uuidv7(1_700_000_000_000, (b) => b.fill(fillByte));
      expect(id).toMatch(SHAPE);
    }
    expect(uuidv7()).toMatch(SHAPE);
  });

  it('puts the milliseconds first, big-endian', () => {
    const id = uuidv7(0x0123_4567_89ab, (b) => b.fill(0));
    expect(id).toBe('01234567-89ab-7000-8000-000000000000');
  });

  it('sorts by time across seconds whatever the random part', () => {
    const earlier = uuidv7(1_700_000_000_000, (b) => b.fill(0xff));
    const later = uuidv7(1_700_000_001_000, (b) => b.fill(0x00));
    expect([later, earlier].sort()).toEqual([earlier, later]);
  });
});

describe('uuidv7 from the pooled random source', () => {
  it('never repeats across many identifiers in the same millisecond, past the pool refills', () => {
    const ids = new Set(Array.from({ length: 5000 }, () => uuidv7(1_700_000_000_000)));
    expect(ids.size).toBe(5000);
    for (const id of ids) expect(id).toMatch(SHAPE);
  });
});
