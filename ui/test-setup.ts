// Before any test: outbound requests of the pages go nowhere. Every request is answered 503 by
// a stand-in, so that no test can reach the internet, whatever it renders; tests that need
// answers install their own (see market/testing.ts).
import { setFetchTransport } from './data/http';

setFetchTransport(async () => new Response('{"error":"no network in tests"}', { status: 503 }));
