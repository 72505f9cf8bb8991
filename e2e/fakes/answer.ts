// How a fake outside service answers one request.
export interface Answer {
  status?: number;
  json?: unknown;
  // A raw body, sent as it is (for example malformed JSON).
  body?: string;
  // A body of bytes (a file), sent as they are; only the loopback server sends these.
  bytes?: Uint8Array;
  // Send the body in pieces without a Content-Length (chunked), so its size is not known ahead.
  chunked?: boolean;
  headers?: Record<string, string>;
  delayMs?: number;
  // Close the connection without any answer.
  drop?: boolean;
  // Never answer (until the client gives up or the server stops).
  hang?: boolean;
  // Send the status and headers, then the body a byte at a time, slowly, never ending.
  drip?: boolean;
}
