// Record identifiers: UUID version 7 (RFC 9562), time-ordered to the millisecond.

export type RandomFill = (bytes: Uint8Array) => void;

// Random bytes are drawn from the system a pool at a time: one call per identifier would make
// a burst of thousands (a bank sync) needlessly slow.
const pool = new Uint8Array(4096);
let poolAt = pool.length;

const secureRandom: RandomFill = (bytes) => {
  if (poolAt + bytes.length > pool.length) {
    crypto.getRandomValues(pool);
    poolAt = 0;
  }
  bytes.set(pool.subarray(poolAt, poolAt + bytes.length));
  poolAt += bytes.length;
};

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

export function uuidv7(nowMs: number = Date.now(), fill: RandomFill = secureRandom): string {
  const b = new Uint8Array(16);
  fill(b);
  // 48-bit big-endian milliseconds in bytes 0–5.
  let ms = Math.floor(nowMs);
  for (let i = 5; i >= 0; i--) {
    b[i] = ms % 256;
    ms = Math.floor(ms / 256);
  }
  b[6] = 0x70 | (b[6]! & 0x0f);
  b[8] = 0x80 | (b[8]! & 0x3f);
  let hex = '';
  for (const byte of b) hex += HEX[byte];
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
