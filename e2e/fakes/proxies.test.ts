// The proxies themselves, driven by hand, so that a failing end-to-end test points at the
// application, not the fakes.
import { request } from 'node:http';
import { connect, type Socket } from 'node:net';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { HttpProxy, Socks5Proxy } from './proxies';
import { FakeServer } from './server';

let service: FakeServer;
let port: number;
beforeEach(async () => {
  service = await FakeServer.start();
  service.route('GET', '/hello', { json: { hello: 'world' } });
  port = Number(new URL(service.url).port);
});
afterEach(() => service.stop());

function bytesFrom(socket: Socket, n: number): Promise<Buffer> {
  return new Promise((done) => {
    let got = Buffer.alloc(0);
    const take = (chunk: Buffer) => {
      got = Buffer.concat([got, chunk]);
      if (got.length >= n) {
        socket.off('data', take);
        done(got);
      }
    };
    socket.on('data', take);
  });
}

describe('the SOCKS5 proxy', () => {
  let proxy: Socks5Proxy;
  beforeEach(async () => {
    proxy = await Socks5Proxy.start();
  });
  afterEach(() => proxy.stop());

  it('records a name as given, reaches it at 127.0.0.1, and carries the request', async () => {
    const socket = connect(proxy.port, '127.0.0.1');
    socket.write(Buffer.from([5, 1, 0]));
    expect([...(await bytesFrom(socket, 2))]).toEqual([5, 0]);
    const name = Buffer.from('market.localhost');
    const ask = Buffer.concat([Buffer.from([5, 1, 0, 3, name.length]), name, Buffer.from([port >> 8, port & 0xff])]);
    socket.write(ask);
    expect([...(await bytesFrom(socket, 10))].slice(0, 2)).toEqual([5, 0]);
    socket.write('GET /hello HTTP/1.1\r\nHost: market.localhost\r\nConnection: close\r\n\r\n');
    const answer = await new Promise<string>((done) => {
      let text = '';
      socket.on('data', (chunk) => (text += chunk));
      socket.on('end', () => done(text));
    });
    expect(answer).toContain('{"hello":"world"}');
    expect(proxy.asked).toEqual([{ host: 'market.localhost', port, kind: 'name' }]);
    expect(proxy.carried(service.log.map((r) => r.remotePort))).toBe(true);
  });

  it('once stopped, is not there', async () => {
    await proxy.stop();
    await expect(
      new Promise((done, fail) => connect(proxy.port, '127.0.0.1').on('connect', done).on('error', fail)),
    ).rejects.toThrow();
  });
});

describe('the HTTP proxy', () => {
  let proxy: HttpProxy;
  beforeEach(async () => {
    proxy = await HttpProxy.start();
  });
  afterEach(() => proxy.stop());

  it('passes on a request in absolute form and tunnels a CONNECT, recording each destination', async () => {
    const forwarded = await new Promise<string>((done) => {
      request({ host: '127.0.0.1', port: proxy.port, path: `http://market.localhost:${port}/hello` }, (answer) => {
        let text = '';
        answer.on('data', (chunk) => (text += chunk));
        answer.on('end', () => done(text));
      }).end();
    });
    expect(forwarded).toBe('{"hello":"world"}');

    const tunnel = await new Promise<Socket>((done) => {
      request({ host: '127.0.0.1', port: proxy.port, method: 'CONNECT', path: `bank.localhost:${port}` })
        .on('connect', (_, socket) => done(socket))
        .end();
    });
    tunnel.write('GET /hello HTTP/1.1\r\nHost: bank.localhost\r\nConnection: close\r\n\r\n');
    expect((await bytesFrom(tunnel, 12)).toString()).toMatch(/^HTTP\/1.1 200/);
    tunnel.destroy();

    expect(proxy.asked).toEqual([
      { host: 'market.localhost', port, kind: 'name' },
      { host: 'bank.localhost', port, kind: 'name' },
    ]);
    await service.waitFor(() => service.log.length === 2);
    expect(proxy.carried(service.log.map((r) => r.remotePort))).toBe(true);
  });
});
