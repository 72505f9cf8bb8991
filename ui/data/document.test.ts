import { describe, expect, it } from 'vitest';

import { documentProblem, emptyData, importableDocument, migrateExport, toExport } from './document';

const NOW = new Date('2025-03-01T09:30:00.000Z');

describe('emptyData and toExport', () => {
  it('builds the empty document in key order with the creation time everywhere', () => {
    const doc = emptyData(NOW);
    expect(Object.keys(doc)).toEqual([
      'transactions', 'recurring', 'goals', 'accounts', 'wallet', 'snapshots', 'plaidItems',
      'notifications', 'notificationTombstones', 'settings', 'meta',
    ]);
    expect(doc.wallet).toEqual({ mode: null, xpub: null, balanceBtc: 0, lastScanAt: null, updatedAt: NOW.toISOString() });
    expect(doc.settings.updatedAt).toBe('2025-03-01T09:30:00.000Z');
    expect(doc.meta.createdAt).toBe('2025-03-01T09:30:00.000Z');
    expect(doc.settings).toMatchObject({ defaultUnit: 'btc', denomination: 'sats', preferredCurrency: 'USD', txnMode: 'manual' });
  });

  it('wraps the document by reference and round-trips through migrateExport', () => {
    const doc = emptyData(NOW);
    const wrapper = toExport(doc, new Date('2025-04-01T00:00:00.000Z'));
    expect(wrapper).toMatchObject({ format: 'pellory-store', version: 5, exportedAt: '2025-04-01T00:00:00.000Z' });
    expect(wrapper.data).toBe(doc);
    expect(migrateExport(JSON.parse(JSON.stringify(wrapper)), NOW)).toEqual(doc);
  });
});

describe('migrateExport', () => {
  it.each([
    ['nothing', undefined, 'Not a Pellory store file'],
    ['null', null, 'Not a Pellory store file'],
    ['another format', { format: 'other', version: 5, data: {} }, 'Not a Pellory store file'],
    ['version as text', { format: 'pellory-store', version: '5', data: {} }, 'Not a Pellory store file'],
    ['no data', { format: 'pellory-store', version: 5 }, 'Not a Pellory store file'],
    ['version 6', { format: 'pellory-store', version: 6, data: {} }, 'Store written by a newer Pellory (v6); update the app'],
  ])('refuses %s', (_name, input, message) => {
    expect(() => migrateExport(input, NOW)).toThrow(new Error(message));
  });

  it('fills missing settings and collections, keeps stored fields, drops reflections, in place', () => {
    const input = {
      format: 'pellory-store',
      version: 1,
      data: {
        transactions: [{ id: 't1', date: '2025-01-02' }],
        goals: [],
        accounts: [],
        settings: { displayName: 'Ada', denomination: 'btc', preferredCurrency: 'EUR', legacyFlag: true, btcEndpoint: null },
        plaidItems: 'broken',
        reflections: [{ note: 'old' }],
      },
    };
    const data = migrateExport(input, NOW);
    expect(data).toBe(input.data);
    expect(data.settings).toEqual({
      displayName: 'Ada',
      defaultUnit: 'btc',
      denomination: 'btc',
      preferredCurrency: 'EUR',
      blurNetWorthOnStart: false,
      wastefulName: 'Wasteful',
      btcEndpoint: null,
      bankLinkEndpoint: null,
      lastBackupAt: null,
      notificationsInitializedAt: null,
      txnMode: 'manual',
      onboardingCompleted: false,
      onboardingAnswers: null,
      updatedAt: NOW.toISOString(),
      legacyFlag: true,
    });
    expect(data.recurring).toEqual([]);
    expect(data.plaidItems).toEqual([]);
    expect(data.notifications).toEqual([]);
    expect(data.notificationTombstones).toEqual([]);
    expect('reflections' in data).toBe(false);
    expect(data.transactions).toEqual([{ id: 't1', date: '2025-01-02' }]);
  });

  it('keeps a stored updatedAt', () => {
    const data = migrateExport(
      { format: 'pellory-store', version: 5, data: { settings: { updatedAt: '2024-01-01T00:00:00.000Z' } } },
      NOW,
    );
    expect(data.settings.updatedAt).toBe('2024-01-01T00:00:00.000Z');
  });
});

describe('a whole document', () => {
  // A document changed by `edit`, as JSON would bring it.
  const changed = (edit: (doc: Record<string, any>) => void) => {
    const doc = JSON.parse(JSON.stringify(emptyData(NOW)));
    doc.transactions.push({ id: 't1', date: '2025-03-01', amountUsd: 4 });
    edit(doc);
    return doc;
  };

  it.each([
    ['no transactions', (d: any) => delete d.transactions, 'transactions is not a list'],
    ['goals as an object', (d: any) => (d.goals = { g: 1 }), 'goals is not a list'],
    ['a transaction that is null', (d: any) => d.transactions.push(null), 'transactions[1] is not a record'],
    ['an account with a numeric id', (d: any) => d.accounts.push({ id: 7 }), 'accounts[0] is not a record'],
    ['no snapshots', (d: any) => delete d.snapshots, 'snapshots is not a list'],
    ['a tombstone that is not text', (d: any) => d.notificationTombstones.push(3), 'notificationTombstones is not a list of texts'],
    ['no wallet', (d: any) => delete d.wallet, 'wallet is not a record'],
    ['a wallet balance in text', (d: any) => (d.wallet.balanceBtc = '1'), 'wallet.balanceBtc must be a number'],
    ['an unknown unit', (d: any) => (d.settings.defaultUnit = 'eur'), 'settings.defaultUnit must be "btc" or "usd"'],
    ['onboarding as text', (d: any) => (d.settings.onboardingCompleted = 'yes'), 'settings.onboardingCompleted must be true or false'],
    ['an endpoint that is a number', (d: any) => (d.settings.btcEndpoint = 8), 'settings.btcEndpoint must be a text or null'],
    ['no meta', (d: any) => delete d.meta, 'meta is not a record'],
  ])('finds %s', (_name, edit, problem) => {
    expect(documentProblem(changed(edit))).toBe(problem);
  });

  it('takes a whole document, records of any other fields included, and refuses through migrateExport first', () => {
    expect(documentProblem(changed(() => undefined))).toBeNull();
    expect(documentProblem(changed((d) => d.goals.push({ name: 'no id yet', extra: [1] })))).toBeNull();
    // Settings left out are filled in by the upgrade, so a document of an older version is whole.
    const old = toExport(changed((d) => (d.settings = { denomination: 'btc' })), NOW);
    expect(importableDocument(JSON.parse(JSON.stringify(old)), NOW).settings.denomination).toBe('btc');
    expect(() => importableDocument({ format: 'pellory-store', version: 6, data: {} })).toThrow('(v6)');
    expect(() => importableDocument(toExport(changed((d) => delete d.accounts), NOW))).toThrow(
      new Error('Not a complete Pellory store file (accounts is not a list)'),
    );
  });
});
