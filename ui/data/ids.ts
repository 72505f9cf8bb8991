// Record identifiers: UUID version 7 (RFC 9562), time-ordered to the millisecond.

export type RandomFill = (bytes: Uint8Array) => void;

const secureRandom: RandomFill = (bytes) => {
  crypto.getRandomValues(bytes);
};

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
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
