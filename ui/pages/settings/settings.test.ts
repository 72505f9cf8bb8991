import { describe, expect, it } from 'vitest';

import { emptyData } from '../../data/document';
import {
  BANK_LINK_NOT_HTTPS,
  bankSyncSub,
  currencyOption,
  diagnosticText,
  ENDPOINT_NOT_WEB,
  financesCount,
  linkedBankCount,
  readBankLinkAddress,
  readEndpoint,
  reminderVisible,
  walletRow,
} from './settings';

const NOW = new Date('2026-03-31T12:00:00.000Z');
const DAY = 86_400_000;
const daysAgo = (days: number) => new Date(NOW.getTime() - days * DAY).toISOString();

describe('the explorer field', () => {
  it.each([
    ['  https://node.local:3002/api//  ', { ok: true, value: 'https://node.local:3002/api' }],
    ['http://10.0.0.5:3000/', { ok: true, value: 'http://10.0.0.5:3000' }],
    ['   ', { ok: true, value: null }],
    ['', { ok: true, value: null }],
    ['file:///etc/passwd', { ok: false, error: ENDPOINT_NOT_WEB }],
    ['javascript:alert(1)', { ok: false, error: ENDPOINT_NOT_WEB }],
    ['mempool.space/api', { ok: false, error: ENDPOINT_NOT_WEB }],
    ['http://', { ok: false, error: ENDPOINT_NOT_WEB }],
  ])('reads %j', (text, read) => {
    expect(readEndpoint(text)).toEqual(read);
  });
});

describe('the bank-link service field', () => {
  it.each([
    [' https://bank.example.com/pellory/ ', { ok: true, value: 'https://bank.example.com/pellory' }],
    ['', { ok: true, value: null }],
    ['http://bank.example.com', { ok: false, error: BANK_LINK_NOT_HTTPS }],
    ['https://me:secret@bank.example.com', { ok: false, error: BANK_LINK_NOT_HTTPS }],
    ['https://bank.example.com/?next=elsewhere', { ok: false, error: BANK_LINK_NOT_HTTPS }],
    ['https://bank.example.com/#x', { ok: false, error: BANK_LINK_NOT_HTTPS }],
    ['bank.example.com', { ok: false, error: BANK_LINK_NOT_HTTPS }],
  ])('reads %j', (text, read) => {
    expect(readBankLinkAddress(text)).toEqual(read);
  });
});

describe('row texts', () => {
  it('names the wallet by its kind', () => {
    expect(walletRow({ mode: null, balanceBtc: 0 })).toEqual({ title: 'Connected Wallet', sub: 'Not connected — tap to add', value: null });
    expect(walletRow({ mode: 'manual', balanceBtc: 0.5 })).toEqual({
      title: 'Bitcoin Balance',
      sub: '0.5000 BTC tracked · manual',
      value: 'Update Balance',
    });
    expect(walletRow({ mode: 'xpub', balanceBtc: 1.23456789 })).toEqual({
      title: 'Connected Wallet',
      sub: '1.2346 BTC tracked',
      value: 'Edit Wallet',
    });
  });

  it('counts banks that are not removed, and the wallet among the accounts', () => {
    const banks = [{ status: 'active' }, { status: 'removed' }, { status: 'error' }];
    expect(linkedBankCount(banks)).toBe(2);
    expect([0, 1, 2].map(bankSyncSub)).toEqual([
      'Connect your bank — transactions sync automatically, stored on this device',
      '1 bank connected — auto-sync on',
      '2 banks connected — auto-sync on',
    ]);
    const doc = emptyData(NOW);
    doc.accounts.push({ id: 'a' }, { id: 'b' });
    expect(financesCount(doc)).toBe(2);
    doc.wallet.mode = 'xpub';
    expect(financesCount(doc)).toBe(3);
  });

  it('shows each currency as code — name (symbol)', () => {
    expect(currencyOption('EUR')).toBe('EUR — Euro (€)');
    expect(currencyOption('CHF')).toBe('CHF — Swiss Franc (CHF)');
  });
});

describe('diagnostic text', () => {
  it('gives the version and counts only', () => {
    const doc = emptyData(NOW);
    doc.transactions.push({ id: 't', merchant: 'Secret shop', amountUsd: 1234 });
    doc.accounts.push({ id: 'a', name: 'Private bank', balanceUsd: 99_999 });
    doc.snapshots.push({ id: 's' }, { id: 's2' });
    Object.assign(doc.wallet, { mode: 'xpub', xpub: 'zpub-not-for-support' });
    doc.settings.btcEndpoint = 'https://satoshi:hunter2@node.local/api';
    doc.settings.lastBackupAt = daysAgo(2.6);
    doc.settings.connection = { mode: 'socks5', host: 'tor.example', port: 9150 };
    const text = diagnosticText({ version: '0.8.0', platform: 'Linux x86_64', desktop: true, storage: 'json-file', snapshot: doc, now: NOW });
    expect(text).toBe(
      [
        'Pellory Desktop 0.8.0',
        'Platform: Linux x86_64 · desktop',
        'Storage: json-file',
        'Rows: 1 txns · 0 goals · 1 accounts · 2 snapshots',
        'Wallet: xpub',
        'Endpoint: https://node.local/api',
        'Last backup: 3d ago',
        'Connection: SOCKS5 proxy',
      ].join('\n'),
    );
    expect(text).not.toMatch(/Secret|Private|zpub|1234|99|satoshi|hunter2|tor\.example|9150/);
  });

  it('says what is not known', () => {
    const doc = emptyData(NOW);
    const lines = diagnosticText({ version: null, platform: 'MacIntel', desktop: false, storage: 'local-storage', snapshot: doc, now: NOW }).split('\n');
    expect(lines).toEqual([
      'Pellory Desktop unknown',
      'Platform: MacIntel · browser',
      'Storage: local-storage',
      'Rows: 0 txns · 0 goals · 0 accounts · 0 snapshots',
      'Wallet: none',
      'Endpoint: default',
      'Last backup: never',
      'Connection: direct',
    ]);
  });

  it.each([
    ['http://user@10.0.0.5:3002/api', 'http://10.0.0.5:3002/api'],
    ['https://a:b@c@node.example', 'https://node.example'],
    ['https://node.example/api/@odd?x=a@b#c@d', 'https://node.example/api/@odd?x=a@b#c@d'],
    ['https://node.example', 'https://node.example'],
  ])('leaves the user information out of the explorer address %s', (address, shown) => {
    const doc = emptyData(NOW);
    doc.settings.btcEndpoint = address;
    const text = diagnosticText({ version: '0.8.0', platform: 'Linux', desktop: true, storage: 'json-file', snapshot: doc, now: NOW });
    expect(text).toContain(`Endpoint: ${shown}\n`);
  });
});

describe('the backup reminder', () => {
  const doc = (fill: boolean, lastBackupAt: string | null) => {
    const d = emptyData(NOW);
    if (fill) d.goals.push({ id: 'g' });
    d.settings.lastBackupAt = lastBackupAt;
    return d;
  };

  it.each([
    ['data never backed up', doc(true, null), null, false, true],
    ['data backed up 31 days ago', doc(true, daysAgo(31)), null, false, true],
    ['data backed up 29 days ago', doc(true, daysAgo(29)), null, false, false],
    ['an empty document', doc(false, null), null, false, false],
    ['a reminder dismissed 29 days ago', doc(true, null), NOW.getTime() - 29 * DAY, false, false],
    ['a reminder dismissed 31 days ago', doc(true, daysAgo(40)), NOW.getTime() - 31 * DAY, false, true],
    ['the data still loading', doc(true, null), null, true, false],
  ])('with %s: %s', (_name, snapshot, dismissedAt, loading, shown) => {
    expect(reminderVisible({ loading, snapshot, dismissedAt, now: NOW })).toBe(shown);
  });

  it('counts a wallet or an account as data', () => {
    const wallet = emptyData(NOW);
    wallet.wallet.mode = 'manual';
    const account = emptyData(NOW);
    account.accounts.push({ id: 'a' });
    for (const snapshot of [wallet, account]) expect(reminderVisible({ loading: false, snapshot, dismissedAt: null, now: NOW })).toBe(true);
  });
});
