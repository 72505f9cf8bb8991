import { describe, expect, it } from 'vitest';

import { createClient } from './client';

describe('createClient', () => {
  it('answers every member with no data and no error, sending nothing', async () => {
    const sent: unknown[] = [];
    const realFetch = globalThis.fetch;
    globalThis.fetch = ((...args: unknown[]) => (sent.push(args), Promise.reject(new Error('no')))) as typeof fetch;
    try {
      const client = createClient();
      expect(await client.from('transactions').select('*').eq('user', 1).order('date').limit(5)).toEqual({ data: [], error: null });
      expect(await client.from('goals').select('*').eq('id', 'x').single()).toEqual({ data: null, error: null });
      expect(await client.from('goals').maybeSingle()).toEqual({ data: null, error: null });
      expect(await client.rpc('price_at', { date: '2025-01-01' })).toEqual({ data: null, error: null });
      expect(await client.functions.invoke('sync', {})).toEqual({ data: null, error: null });
      expect(await client.auth.getUser()).toEqual({ data: { user: null }, error: null });
      expect(await client.auth.signOut()).toEqual({ error: null });
    } finally {
      globalThis.fetch = realFetch;
    }
    expect(sent).toEqual([]);
  });
});
