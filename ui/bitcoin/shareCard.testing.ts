// A stand-in for the web view's canvas in unit tests, where none exists: a 2D context that
// records the texts written on it (every character is half the font size wide) and a PNG
// encoder that hands back a small blob naming the canvas, at once or when the test releases it.
import type { CanvasSource } from './shareCard';

export interface WrittenText {
  text: string;
  x: number;
  y: number;
  font: string;
  align: string;
}

export interface FakeCanvas {
  width: number;
  height: number;
  texts: WrittenText[];
}

export interface FakeCanvases {
  source: CanvasSource;
  made: FakeCanvas[];
  // With `hold`, encodings wait here (by canvas index) until released.
  release(index: number): void;
}

function fontSize(font: unknown): number {
  return Number(/(\d+(?:\.\d+)?)px/.exec(String(font))?.[1] ?? 10);
}

export function fakeCanvases({ hold = false } = {}): FakeCanvases {
  const made: FakeCanvas[] = [];
  const held = new Map<number, () => void>();

  const source: CanvasSource = (width, height) => {
    const index = made.length;
    const canvas: FakeCanvas = { width, height, texts: [] };
    made.push(canvas);
    const state: Record<string | symbol, unknown> = { font: '10px sans-serif', textAlign: 'start' };
    const ctx = new Proxy(state, {
      get(target, name) {
        if (name === 'measureText') {
          return (text: string) => ({ width: Array.from(text).length * fontSize(target.font) * 0.5 });
        }
        if (name === 'fillText') {
          return (text: string, x: number, y: number) =>
            canvas.texts.push({ text, x, y, font: String(target.font), align: String(target.textAlign) });
        }
        if (name in target) return target[name];
        return () => undefined;
      },
      set(target, name, value) {
        target[name] = value;
        return true;
      },
    });
    const element = {
      get width() {
        return canvas.width;
      },
      set width(value: number) {
        canvas.width = value;
      },
      get height() {
        return canvas.height;
      },
      set height(value: number) {
        canvas.height = value;
      },
      getContext: (kind: string) => (kind === '2d' ? ctx : null),
      toBlob(done: (blob: Blob | null) => void, type?: string) {
        const encode = () => done(new Blob([`canvas ${index}`], { type: type ?? 'image/png' }));
        if (hold) held.set(index, encode);
        else queueMicrotask(encode);
      },
    };
    return element as unknown as HTMLCanvasElement;
  };

  return {
    source,
    made,
    release(index) {
      const encode = held.get(index);
      if (!encode) throw new Error(`no encoding of canvas ${index} is waiting`);
      held.delete(index);
      encode();
    },
  };
}
