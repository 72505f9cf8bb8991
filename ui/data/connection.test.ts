import { describe, expect, it } from 'vitest';

import {
  connectionDiagnostic,
  followConnection,
  HOST_ERROR,
  PORT_ERROR,
  readConnection,
  readPort,
  readProxyHost,
  storedConnection,
} from './connection';

describe("the proxy's address", () => {
  it.each([
    ['127.0.0.1', '127.0.0.1'],
    ['  tor.lan  ', 'tor.lan'],
    ['localhost', 'localhost'],
    ['proxy-1.corp.example', 'proxy-1.corp.example'],
    ['::1', '::1'],
    ['[::1]', '::1'],
    ['2001:db8::8a2e:370:7334', '2001:db8::8a2e:370:7334'],
    ['[2001:DB8::1]', '2001:DB8::1'],
    ['::ffff:192.0.2.1', '::ffff:192.0.2.1'],
  ])('takes the host %j', (typed, host) => {
    expect(readProxyHost(typed)).toEqual({ value: host, error: null });
  });

  it.each([
    '',
    '   ',
    'user:secret@127.0.0.1',
    'socks5://127.0.0.1',
    '127.0.0.1:9050',
    'tor.lan/x',
    '-tor.lan',
    'tor-.lan',
    'a..b',
    'tor.lan.',
    'tor lan',
    'tör.lan',
    '[::1',
    '::1]',
    '1::2::3',
    'fe80::1%eth0',
    `${'a'.repeat(64)}.example`,
  ])('refuses the host %j', (typed) => {
    expect(readProxyHost(typed)).toEqual({ value: null, error: HOST_ERROR });
  });

  it.each([
    ['9050', 9050],
    [' 1 ', 1],
    ['65535', 65535],
  ])('takes the port %j', (typed, port) => {
    expect(readPort(typed)).toEqual({ value: port, error: null });
  });

  it.each(['', '0', '65536', '80.5', '-1', '1e3', '0x50', 'http'])('refuses the port %j', (typed) => {
    expect(readPort(typed)).toEqual({ value: null, error: PORT_ERROR });
  });
});

describe('the stored setting', () => {
  it.each<[unknown, ReturnType<typeof readConnection>, string]>([
    [{ mode: 'direct' }, { mode: 'direct' }, 'direct'],
    [{ mode: 'system', host: 'x' }, { mode: 'system' }, 'system proxy settings'],
    [{ mode: 'socks5', host: '127.0.0.1', port: 9050 }, { mode: 'socks5', host: '127.0.0.1', port: 9050 }, 'SOCKS5 proxy'],
    [{ mode: 'http', host: '::1', port: 3128 }, { mode: 'http', host: '::1', port: 3128 }, 'HTTP proxy'],
    [{ mode: 'socks5', host: 'a b', port: 9050 }, null, 'not valid'],
    [{ mode: 'http', host: 'tor.lan', port: '8118' }, null, 'not valid'],
    [{ mode: 'tor' }, null, 'not valid'],
    ['socks5', null, 'not valid'],
  ])('reads %j', (stored, setting, diagnostic) => {
    expect(readConnection(stored)).toEqual(setting);
    expect(connectionDiagnostic(stored)).toBe(diagnostic);
  });

  it('is direct when the document has none', () => {
    expect(storedConnection({})).toEqual({ mode: 'direct' });
  });

  it('is given to the host once loaded and again only when it changes, as stored', async () => {
    let settings: Record<string, unknown> = { displayName: 'A' };
    let changed = () => undefined as void;
    const sent: unknown[] = [];
    followConnection(
      () => settings,
      (listener) => (changed = listener),
      async (stored) => void sent.push(stored),
    );
    expect(sent).toEqual([]);
    changed();
    settings = { displayName: 'B' };
    changed();
    settings = { displayName: 'B', connection: { mode: 'socks5', host: 'x y', port: 1 } };
    changed();
    changed();
    expect(sent).toEqual([{ mode: 'direct' }, { mode: 'socks5', host: 'x y', port: 1 }]);
  });
});
