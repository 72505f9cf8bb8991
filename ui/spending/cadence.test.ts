import { afterEach, describe, expect, it } from 'vitest';

import { cadenceLabel, dueDatesSince, monthlyEquivalent, occurrence, occurrenceAfter, ordinal, todayIso } from './cadence';

describe('occurrences', () => {
  it.each([
    // cadence, anchor, k → date
    ['monthly', '2025-01-31', [0, 1, 2, 3, 13], ['2025-01-31', '2025-02-28', '2025-03-31', '2025-04-30', '2026-02-28']],
    ['monthly', '2024-01-31', [1], ['2024-02-29']],
    ['yearly', '2024-02-29', [0, 1, 4], ['2024-02-29', '2025-02-28', '2028-02-29']],
    ['monthly', '2025-11-15', [1, 2, 14], ['2025-12-15', '2026-01-15', '2027-01-15']],
    ['daily', '2024-02-27', [0, 1, 2, 3, 309], ['2024-02-27', '2024-02-28', '2024-02-29', '2024-03-01', '2025-01-01']],
    ['weekly', '2025-12-25', [1, 2], ['2026-01-01', '2026-01-08']],
    // Any other word counts as monthly; k below 0 is the anchor.
    ['fortnightly', '2025-05-31', [-3, 1], ['2025-05-31', '2025-06-30']],
  ] as const)('%s from %s', (cadence, anchorDate, ks, dates) => {
    expect(ks.map((k) => occurrence({ cadence, anchorDate }, k))).toEqual(dates);
  });

  it('has none for an anchor that is not a date', () => {
    expect(occurrence({ cadence: 'monthly', anchorDate: '2025-02-30' }, 0)).toBeNull();
    expect(dueDatesSince({ cadence: 'monthly', anchorDate: '' }, { fromIso: '', today: '2026-01-01' })).toEqual([]);
    expect(occurrenceAfter({ cadence: 'daily', anchorDate: 'soon' }, '2026-01-01')).toBeNull();
  });
});

describe('due dates', () => {
  const monthly = { cadence: 'monthly', anchorDate: '2026-07-15' };

  it.each([
    ['five months back, today included', monthly, '2026-07-15', '2026-12-15', 6, '2026-07-15', '2026-12-15'],
    ['from a later nextDue', monthly, '2026-10-15', '2026-12-15', 3, '2026-10-15', '2026-12-15'],
    ['today before the day of the month', monthly, '2026-07-15', '2026-12-14', 5, '2026-07-15', '2026-11-15'],
    ['first charge in the future', { cadence: 'weekly', anchorDate: '2026-12-20' }, '2026-12-20', '2026-12-15', 0, undefined, undefined],
    ['a paused charge', { ...monthly, pausedAt: '2026-09-01T00:00:00.000Z' }, '2026-07-15', '2026-12-15', 0, undefined, undefined],
    // 100 days outstanding: 60 in one run, the other 40 in the next.
    ['60 at most per run', { cadence: 'daily', anchorDate: '2026-09-07' }, '2026-09-07', '2026-12-15', 60, '2026-09-07', '2026-11-05'],
    ['the rest on the next run', { cadence: 'daily', anchorDate: '2026-09-07' }, '2026-11-06', '2026-12-15', 40, '2026-11-06', '2026-12-15'],
    // Only occurrences 0 to 479 exist: a daily charge 600 days old has nothing left to post.
    ['past the 480th occurrence', { cadence: 'daily', anchorDate: '2025-04-24' }, '2026-08-17', '2026-12-15', 0, undefined, undefined],
    ['the last of the 480', { cadence: 'daily', anchorDate: '2025-04-24' }, '2026-08-16', '2026-12-15', 1, '2026-08-16', '2026-08-16'],
  ] as const)('%s', (_, schedule, fromIso, today, count, first, last) => {
    const dates = dueDatesSince(schedule, { fromIso, today });
    expect(dates).toHaveLength(count);
    expect(dates[0]).toBe(first);
    expect(dates.at(-1)).toBe(last);
    expect([...dates].sort()).toEqual(dates);
  });

  it('finds the next occurrence strictly after a date, and stops at the 480th', () => {
    expect(occurrenceAfter(monthly, '2026-07-15')).toBe('2026-08-15');
    expect(occurrenceAfter(monthly, '2026-07-14')).toBe('2026-07-15');
    expect(occurrenceAfter({ cadence: 'monthly', anchorDate: '2026-01-31' }, '2026-02-27')).toBe('2026-02-28');
    // Occurrence 479 of a daily charge from 2025-04-24 is 2026-08-16; after it comes the 480th.
    expect(occurrenceAfter({ cadence: 'daily', anchorDate: '2025-04-24' }, '2026-08-16')).toBe('2026-08-17');
    expect(occurrenceAfter({ cadence: 'daily', anchorDate: '2025-04-24' }, '2030-01-01')).toBe('2026-08-17');
  });
});

describe('labels and totals', () => {
  it('writes ordinals', () => {
    expect([1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 31, 101, 111].map(ordinal)).toEqual([
      '1st', '2nd', '3rd', '4th', '11th', '12th', '13th', '21st', '22nd', '23rd', '31st', '101st', '111th',
    ]);
  });

  it.each([
    ['daily', '2026-03-05', 'Daily'],
    ['weekly', '2026-12-14', 'Weekly · Mondays'],
    ['weekly', '2026-12-20', 'Weekly · Sundays'],
    ['monthly', '2026-01-31', 'Monthly · 31st (or month end)'],
    ['monthly', '2026-01-28', 'Monthly · 28th'],
    ['monthly', '2026-01-02', 'Monthly · 2nd'],
    ['yearly', '2026-03-05', 'Yearly · Mar 5'],
  ])('%s from %s reads %s', (cadence, anchor, label) => {
    expect(cadenceLabel(cadence, anchor)).toBe(label);
  });

  it('sums a daily and a yearly charge as a month', () => {
    expect(monthlyEquivalent(10, 'daily') + monthlyEquivalent(120, 'yearly')).toBeCloseTo(314.375, 9);
    expect(monthlyEquivalent(7, 'weekly')).toBeCloseTo(30.4375, 9);
  });
});

describe('the local calendar across daylight-saving changes', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each([
    // New York springs forward on 2026-03-08 and falls back on 2026-11-01.
    ['America/New_York', '2026-03-08T06:59:00Z', '2026-03-08'],
    ['America/New_York', '2026-03-08T04:59:00Z', '2026-03-07'],
    ['America/New_York', '2026-11-01T05:30:00Z', '2026-11-01'],
    ['Pacific/Auckland', '2026-04-04T14:30:00Z', '2026-04-05'],
  ])('in %s, %s is %s', (tz, instant, day) => {
    process.env.TZ = tz;
    expect(todayIso(new Date(instant))).toBe(day);
  });

  it('steps weekly charges by calendar days over a change', () => {
    process.env.TZ = 'America/New_York';
    const weekly = { cadence: 'weekly', anchorDate: '2026-03-01' };
    expect(dueDatesSince(weekly, { fromIso: '2026-03-01', today: '2026-03-22' })).toEqual([
      '2026-03-01',
      '2026-03-08',
      '2026-03-15',
      '2026-03-22',
    ]);
  });
});
