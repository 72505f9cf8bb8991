// The upgrade every stored or restored document passes through, over arbitrary input: it either
// refuses with one of its two texts or gives a whole document, and upgrading that again changes
// nothing.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';

import { documentProblem, migrateExport, STORE_FORMAT, STORE_VERSION } from './document';

const COLLECTIONS = ['plaidItems', 'notifications', 'notificationTombstones', 'recurring'] as const;
const NOW = new Date('2026-12-15T12:00:00.000Z');

// Wrappers that are close to real ones: the right format, versions around the current one, and a
// data part of arbitrary JSON or of partly right shapes.
const anyJson = fc.jsonValue({ maxDepth: 3 });
const dataPart = fc.oneof(
  anyJson,
  fc.record(
    {
      transactions: fc.oneof(fc.array(fc.dictionary(fc.string(), anyJson), { maxLength: 3 }), anyJson),
      settings: fc.oneof(fc.dictionary(fc.string(), anyJson), anyJson),
      recurring: anyJson,
      notifications: anyJson,
      reflections: anyJson,
    },
    { requiredKeys: [] },
  ),
);
const wrapper = fc.oneof(
  anyJson,
  fc.record({ format: fc.constantFrom(STORE_FORMAT, 'other'), version: fc.oneof(fc.integer({ min: 0, max: STORE_VERSION + 2 }), anyJson), data: dataPart }),
);

describe('the document upgrade', () => {
  it('refuses with its own texts or gives a document whose parts have their shapes, and is stable', () => {
    fc.assert(
      fc.property(wrapper, (input) => {
        const copy = structuredClone(input);
        let upgraded;
        try {
          upgraded = migrateExport(copy, NOW);
        } catch (error) {
          expect((error as Error).message).toMatch(/^(Not a Pellory store file|Store written by a newer Pellory \(v[^)]+\); update the app)$/);
          return;
        }
        for (const key of COLLECTIONS) expect(Array.isArray(upgraded[key])).toBe(true);
        expect(typeof upgraded.settings).toBe('object');
        expect(upgraded.settings.preferredCurrency).toBeDefined();
        expect('reflections' in upgraded).toBe(false);
        // A second upgrade of its own wrapper changes nothing.
        const again = migrateExport(structuredClone({ format: STORE_FORMAT, version: STORE_VERSION, data: upgraded }), NOW);
        expect(again).toEqual(upgraded);
        // What documentProblem accepts, a restore may take; it never throws.
        expect(() => documentProblem(upgraded)).not.toThrow();
      }),
      { numRuns: 400 },
    );
  });
});
