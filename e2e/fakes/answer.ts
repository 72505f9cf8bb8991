// How a fake outside service answers one request.
export interface Answer {
  status?: number;
  json?: unknown;
  // A raw body, sent as it is (for example malformed JSON).
  body?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  // Close the connection without any answer.
  drop?: boolean;
  // Never answer (until the client gives up or the server stops).
  hang?: boolean;
}
