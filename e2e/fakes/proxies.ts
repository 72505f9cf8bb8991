// Loopback proxies for the tests: a SOCKS5 proxy (no authentication, CONNECT) and an HTTP proxy
// (CONNECT tunnels, and requests in absolute form for http addresses). Each records every
// destination as the application asked for it (a host name stays a name: the proxy, not the
// application, resolves it), and the local port of every connection it opened onward, so that a
// test can tell that a fake was reached through the proxy and by no other way. Every destination
// is reached at 127.0.0.1 on the port asked for: names such as market.localhost stand in for the
// outside services, and nothing leaves the machine.
import { createServer as createHttpServer, request as httpRequest, type IncomingMessage, type ServerResponse } from 'node:http';
import { connect, createServer, type AddressInfo, type Server, type Socket } from 'node:net';

export interface Asked {
  host: string;
  port: number;
  // How the destination was given: a name, or an address the application had resolved itself.
  kind: 'name' | 'ipv4' | 'ipv6';
}

function kindOf(host: string): Asked['kind'] {
  if (/^\d+\.\d+\.\d+\.\d+$/.test(host)) return 'ipv4';
  return host.includes(':') ? 'ipv6' : 'name';
}

abstract class RecordingProxy {
  readonly asked: Asked[] = [];
  // The local ports of the connections the proxy made to the destinations.
  readonly onward = new Set<number>();
  private readonly sockets = new Set<Socket>();

  protected constructor(protected readonly server: Server) {
    server.on('connection', (socket: Socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
  }

  // Where it listens (kept once it has stopped, for the errors that name it).
  port = 0;

  protected async listen(): Promise<void> {
    await new Promise<void>((done) => this.server.listen(0, '127.0.0.1', done));
    this.port = (this.server.address() as AddressInfo).port;
  }

  get address(): string {
    return `127.0.0.1:${this.port}`;
  }

  // Whether every request in `ports` (fakes' remote ports) came through this proxy.
  carried(ports: number[]): boolean {
    return ports.every((port) => this.onward.has(port));
  }

  // Connects onward to `port` on 127.0.0.1, recording the connection's local port.
  protected onwardTo(port: number, connected: () => void): Socket {
    const upstream = connect(port, '127.0.0.1', connected);
    upstream.on('connect', () => this.onward.add(upstream.localPort!));
    this.sockets.add(upstream);
    upstream.on('close', () => this.sockets.delete(upstream));
    return upstream;
  }

  // Stops listening and drops every connection: from now on, nothing reaches it.
  async stop(): Promise<void> {
    for (const socket of this.sockets) socket.destroy();
    await new Promise<void>((done) => this.server.close(() => done()));
  }
}

function pipeBoth(a: Socket, b: Socket): void {
  a.pipe(b);
  b.pipe(a);
  a.on('error', () => b.destroy());
  b.on('error', () => a.destroy());
  a.on('close', () => b.destroy());
  b.on('close', () => a.destroy());
}

// Reads a SOCKS5 handshake from a socket, byte counts at a time.
class Reader {
  private buffered = Buffer.alloc(0);
  private waiting: (() => void) | null = null;

  constructor(private readonly socket: Socket) {
    socket.on('data', this.onData);
  }

  private onData = (chunk: Buffer) => {
    this.buffered = Buffer.concat([this.buffered, chunk]);
    this.waiting?.();
  };

  async read(n: number): Promise<Buffer> {
    while (this.buffered.length < n) {
      if (this.socket.destroyed) throw new Error('closed');
      await new Promise<void>((done) => {
        this.waiting = done;
        this.socket.once('close', done);
      });
      this.waiting = null;
    }
    const out = this.buffered.subarray(0, n);
    this.buffered = this.buffered.subarray(n);
    return out;
  }

  // Stops reading; what arrived beyond the handshake.
  release(): Buffer {
    this.socket.off('data', this.onData);
    return this.buffered;
  }
}

export class Socks5Proxy extends RecordingProxy {
  static async start(): Promise<Socks5Proxy> {
    const proxy = new Socks5Proxy(createServer());
    proxy.server.on('connection', (socket: Socket) => void proxy.serve(socket).catch(() => socket.destroy()));
    await proxy.listen();
    return proxy;
  }

  private async serve(client: Socket): Promise<void> {
    client.on('error', () => undefined);
    const reader = new Reader(client);
    const [version, count] = await reader.read(2);
    const methods = await reader.read(count!);
    if (version !== 5 || !methods.includes(0)) return void client.end(Buffer.from([5, 0xff]));
    client.write(Buffer.from([5, 0]));
    const [, command, , type] = await reader.read(4);
    let host: string;
    if (type === 1) host = [...(await reader.read(4))].join('.');
    else if (type === 3) host = (await reader.read((await reader.read(1))[0]!)).toString('latin1');
    else if (type === 4) host = (await reader.read(16)).toString('hex').replace(/(.{4})(?!$)/g, '$1:');
    else return void client.end(Buffer.from([5, 8, 0, 1, 0, 0, 0, 0, 0, 0]));
    const port = (await reader.read(2)).readUInt16BE(0);
    this.asked.push({ host, port, kind: type === 3 ? 'name' : type === 1 ? 'ipv4' : 'ipv6' });
    if (command !== 1) return void client.end(Buffer.from([5, 7, 0, 1, 0, 0, 0, 0, 0, 0]));
    const upstream = this.onwardTo(port, () => {
      client.write(Buffer.from([5, 0, 0, 1, 127, 0, 0, 1, 0, 0]));
      const early = reader.release();
      if (early.length > 0) upstream.write(early);
      pipeBoth(client, upstream);
    });
    upstream.once('error', () => client.end(Buffer.from([5, 5, 0, 1, 0, 0, 0, 0, 0, 0])));
  }
}

export class HttpProxy extends RecordingProxy {
  static async start(): Promise<HttpProxy> {
    const server = createHttpServer();
    const proxy = new HttpProxy(server);
    server.on('request', (request: IncomingMessage, response: ServerResponse) => proxy.forward(request, response));
    server.on('connect', (request: IncomingMessage, client: Socket, head: Buffer) => proxy.tunnel(request, client, head));
    await proxy.listen();
    return proxy;
  }

  private record(host: string, port: number): void {
    this.asked.push({ host, port, kind: kindOf(host) });
  }

  // CONNECT host:port: a tunnel to it.
  private tunnel(request: IncomingMessage, client: Socket, head: Buffer): void {
    const target = new URL(`http://${request.url ?? ''}`);
    const port = Number(target.port || 443);
    this.record(target.hostname.replace(/^\[|\]$/g, ''), port);
    client.on('error', () => undefined);
    const upstream = this.onwardTo(port, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length > 0) upstream.write(head);
      pipeBoth(client, upstream);
    });
    upstream.once('error', () => client.end('HTTP/1.1 502 Bad Gateway\r\n\r\n'));
  }

  // GET http://host:port/path: the request passed on, and its answer passed back.
  private forward(request: IncomingMessage, response: ServerResponse): void {
    let target: URL;
    try {
      target = new URL(request.url ?? '');
    } catch {
      response.writeHead(400).end();
      return;
    }
    const port = Number(target.port || 80);
    this.record(target.hostname.replace(/^\[|\]$/g, ''), port);
    const onward = httpRequest(
      {
        host: '127.0.0.1',
        port,
        method: request.method,
        path: target.pathname + target.search,
        headers: request.headers,
        createConnection: () => this.onwardTo(port, () => undefined),
      },
      (answer) => {
        response.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(response);
      },
    );
    onward.on('error', () => response.headersSent ? response.destroy() : response.writeHead(502).end());
    request.pipe(onward);
  }
}
