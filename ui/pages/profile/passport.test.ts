import { describe, expect, it } from 'vitest';

import {
  achievementLayout,
  memberSinceText,
  passportLayout,
  readPassportTheme,
  unlockedText,
  wholeCoinerPercent,
  type MeasureText,
  type PictureLayout,
} from './passport';

// Every character 10 pixels per 16 pixels of font size.
const measure: MeasureText = (text, font) => Array.from(text).length * (font.size * 10) / 16;
const texts = (layout: PictureLayout) => layout.ops.flatMap((op) => (op.kind === 'text' ? [op.text] : []));

describe('the profile texts', () => {
  it.each([
    ['2025-06-15T12:00:00.000Z', 'Jun 2025', 'Unlocked Jun 15'],
    ['', '—', 'Unlocked'],
    ['not a date', '—', 'Unlocked'],
    [undefined, '—', 'Unlocked'],
  ])('%j: member since %s, %s', (iso, since, unlocked) => {
    expect(memberSinceText(iso)).toBe(since);
    expect(unlockedText(iso)).toBe(unlocked);
  });

  it.each([
    [0.42, 42],
    [0.999, 100],
    [3, 100],
    [-1, 0],
    [Number.NaN, 0],
  ])('%d BTC is %d%% of a whole coin', (btc, pct) => {
    expect(wholeCoinerPercent(btc)).toBe(pct);
  });

  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['purple', 'light'],
    [null, 'light'],
  ])('a stored theme %j reads as %s', (value, theme) => {
    expect(readPassportTheme({ getItem: () => value, setItem: () => undefined })).toBe(theme);
  });

  it('a storage that throws reads as light', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => undefined };
    expect(readPassportTheme(broken)).toBe('light');
  });
});

describe('the pictures', () => {
  it('the passport shows who, since when and how many achievements, never a balance; a long name is shortened', () => {
    const layout = passportLayout(
      { theme: 'dark', name: 'Ada Lovelace-Byron of a very long line of names', initial: 'A', memberSince: 'Jun 2025', unlockedCount: 3 },
      measure,
    );
    const words = texts(layout);
    expect(words).toEqual(
      expect.arrayContaining(['PELLORY PASSPORT', 'A', 'Bitcoin holder', 'MEMBER SINCE', 'Jun 2025', 'ACHIEVEMENTS', '3 unlocked', 'pellory.app', 'Bitcoin']),
    );
    const name = words.find((w) => w.startsWith('Ada'))!;
    expect(name.endsWith('…')).toBe(true);
    expect(measure(name, { size: 26, weight: 700 })).toBeLessThanOrEqual(640 - 132 - 40);
    expect(layout.ops[0]).toMatchObject({ kind: 'rrect', fill: '#1A1714' });
  });

  it('the achievement card names the user, or begins with " on Pellory" without a name', () => {
    const card = (name: string) =>
      texts(achievementLayout({ achievement: { icon: '🔥', title: '3-month streak', description: 'Accumulated 3 months running' }, name }, measure));
    expect(card('Ada')).toEqual(expect.arrayContaining(['ACHIEVEMENT UNLOCKED', '🔥', '3-month streak', 'Ada on Pellory · pellory.app']));
    expect(card('')).toContain(' on Pellory · pellory.app');
  });
});
