// Record identifiers: UUID version 7 (RFC 9562), time-ordered to the millisecond.

export type RandomFill = (bytes: Uint8Array) => void;

// Random bytes are drawn from the system's secure source a few kilobytes at a time and handed
// out once each: asking it for ten bytes per identifier made adding thousands of records slow.
const POOL_SIZE = 4096;
const pool = new Uint8Array(POOL_SIZE);
let poolUsed = POOL_SIZE;

function takeRandom(count: number): number {
  if (poolUsed + count > POOL_SIZE) {
    crypto.getRandomValues(pool);
    poolUsed = 0;
  }
  const start = poolUsed;
  poolUsed += count;
  return start;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

// Bytes 6 to 15 are random but for the version (byte 6's high half) and the variant (byte 8's
// two high bits); `fill`, when given, supplies the random bytes instead of the secure source.
export function uuidv7(nowMs: number = Date.now(), fill?: RandomFill): string {
  let random: Uint8Array = pool;
  let at = 0;
  if (fill) {
    random = new Uint8Array(16);
    fill(random);
    at = 6;
  } else {
    at = takeRandom(10);
  }
  const byte = (i: number) => random[at + i - 6]!;
  // 48-bit big-endian milliseconds in bytes 0–5.
  let ms = Math.floor(nowMs);
  let time = '';
  for (let i = 0; i < 6; i++) {
    time = HEX[ms % 256]! + time;
    ms = Math.floor(ms / 256);
  }
  let rest = HEX[0x70 | (byte(6) & 0x0f)]! + HEX[byte(7)]! + '-' + HEX[0x80 | (byte(8) & 0x3f)]! + HEX[byte(9)]! + '-';
  for (let i = 10; i < 16; i++) rest += HEX[byte(i)]!;
  if (!fill) pool.fill(0, at, at + 10);
  return `${time.slice(0, 8)}-${time.slice(8)}-${rest}`;
}
