// A loopback HTTP server that stands in for an outside service in tests. Each route answers
// as the test says: a status, JSON, a delay, a malformed body, a dropped connection, an answer
// that drips in forever, or no answer at all. Every request is logged, with whether the client
// gave up before the answer.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

import type { Answer } from './answer';

export type { Answer };

export interface Received {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  // The port the request's connection came from (a proxy's connection shows as the proxy's).
  remotePort: number;
  // True when the client closed the connection before the answer was complete.
  clientClosed: boolean;
  answered: boolean;
}

// A function may answer later (a promise): the request waits until the test lets it through.
type Route = Answer | ((request: Received) => Answer | Promise<Answer>);

export class FakeServer {
  readonly log: Received[] = [];
  private routes = new Map<string, Route>();
  private prefixes: { method: string; prefix: string; route: Route }[] = [];
  private sockets = new Set<Socket>();

  private constructor(
    private server: Server,
    readonly url: string,
  ) {}

  static async start(): Promise<FakeServer> {
    const server = createServer();
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    const { port } = server.address() as AddressInfo;
    const fake = new FakeServer(server, `http://127.0.0.1:${port}`);
    server.on('connection', (socket) => {
      fake.sockets.add(socket);
      socket.on('close', () => fake.sockets.delete(socket));
    });
    server.on('request', (req, res) => void fake.handle(req, res));
    return fake;
  }

  // Answers `method path` (path without the query) with `answer`; "*" matches any method.
  route(method: string, path: string, answer: Route): this {
    this.routes.set(`${method.toUpperCase()} ${path}`, answer);
    return this;
  }

  // Answers every `method` request whose path starts with `prefix` and has no exact route.
  routePrefix(method: string, prefix: string, answer: Route): this {
    this.prefixes.push({ method: method.toUpperCase(), prefix, route: answer });
    return this;
  }

  requests(path: string): Received[] {
    return this.log.filter((r) => r.path === path);
  }

  async waitFor(test: () => boolean, ms = 10_000): Promise<void> {
    for (let waited = 0; !test(); waited += 20) {
      if (waited > ms) throw new Error('the fake server did not see what was expected');
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async stop(): Promise<void> {
    for (const socket of this.sockets) socket.destroy();
    await new Promise<void>((done) => this.server.close(() => done()));
  }

  private async handle(req: IncomingMessage, res: ServerResponse) {
    const url = new URL(req.url ?? '/', this.url);
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const received: Received = {
      method: req.method ?? 'GET',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
      body: Buffer.concat(chunks).toString('utf8'),
      remotePort: req.socket.remotePort ?? 0,
      clientClosed: false,
      answered: false,
    };
    this.log.push(received);
    res.on('close', () => {
      if (!res.writableFinished) received.clientClosed = true;
    });

    const route =
      this.routes.get(`${received.method} ${received.path}`) ??
      this.routes.get(`* ${received.path}`) ??
      this.prefixes.find((p) => (p.method === received.method || p.method === '*') && received.path.startsWith(p.prefix))?.route;
    const answer: Answer = typeof route === 'function' ? await route(received) : (route ?? { status: 404, json: { error: 'not found' } });
    if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
    if (answer.hang || res.destroyed) return;
    if (answer.drip) {
      res.writeHead(answer.status ?? 200, { 'content-type': 'application/json', ...answer.headers });
      const drip = setInterval(() => res.write(' '), 200);
      res.on('close', () => clearInterval(drip));
      return;
    }
    if (answer.drop) {
      req.socket.destroy();
      return;
    }
    const body = answer.bytes ?? answer.body ?? (answer.json === undefined ? '' : JSON.stringify(answer.json));
    res.writeHead(answer.status ?? 200, {
      ...(answer.json !== undefined ? { 'content-type': 'application/json' } : {}),
      // A whole body announces its size, as most servers do; a chunked one cannot.
      ...(answer.chunked ? {} : { 'content-length': String(Buffer.byteLength(body)) }),
      ...answer.headers,
    });
    if (answer.chunked) {
      const bytes = typeof body === 'string' ? Buffer.from(body) : body;
      const piece = Math.max(1, Math.ceil(bytes.length / 4));
      for (let at = 0; at < bytes.length; at += piece) res.write(bytes.subarray(at, at + piece));
    }
    res.end(answer.chunked ? undefined : body, () => {
      received.answered = true;
    });
  }
}
