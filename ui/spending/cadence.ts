// The calendar of recurring charges: when each occurrence falls, which dates are due, and how a
// schedule reads. Dates are YYYY-MM-DD texts of the local calendar; they compare as texts. The
// arithmetic works on calendar days, never on instants, so time zones and daylight-saving
// changes cannot move a date.

export const CADENCES = [
  { key: 'daily', label: 'Daily' },
  { key: 'weekly', label: 'Weekly' },
  { key: 'monthly', label: 'Monthly' },
  { key: 'yearly', label: 'Yearly' },
] as const;

export type Cadence = (typeof CADENCES)[number]['key'];

// Only occurrences 0 to 479 are ever looked at; at most 60 dates are posted per charge per run.
export const MAX_OCCURRENCES = 480;
export const MAX_DUE_PER_RUN = 60;

const MONTHLY_FACTOR: Record<Cadence, number> = {
  daily: 30.4375,
  weekly: 30.4375 / 7,
  monthly: 1,
  yearly: 1 / 12,
};

export interface Schedule {
  cadence: string;
  anchorDate: string;
  pausedAt?: string | null;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function iso(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

// The local calendar date of a moment.
export function todayIso(now: Date = new Date()): string {
  return iso(now.getFullYear(), now.getMonth() + 1, now.getDate());
}

interface Civil {
  year: number;
  month: number;
  day: number;
}

function parse(date: string): Civil | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const civil = { year: Number(match[1]), month: Number(match[2]), day: Number(match[3]) };
  if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > daysInMonth(civil.year, civil.month)) return null;
  return civil;
}

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeap(year) ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

// Days since 1970-01-01 of a calendar date, and back (proleptic Gregorian calendar).
function dayNumber({ year, month, day }: Civil): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function fromDayNumber(n: number): string {
  const z = n + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return iso(yoe + era * 400 + (month <= 2 ? 1 : 0), month, day);
}

// Occurrence k of a schedule (k ≤ 0 is the anchor itself). Months and years are counted from the
// anchor and clamped to the month's length afresh each time, so the 31st falls on the last day of
// shorter months and February 29 on February 28 in common years. Any other cadence word counts
// as monthly. An anchor that is not a date has no occurrences (null).
export function occurrence(schedule: Pick<Schedule, 'cadence' | 'anchorDate'>, k: number): string | null {
  return occurrences(schedule)?.(k) ?? null;
}

// The occurrences of a schedule as a function of k, with the anchor read once; null when the
// anchor is not a date.
function occurrences(schedule: Pick<Schedule, 'cadence' | 'anchorDate'>): ((k: number) => string) | null {
  const anchor = parse(schedule.anchorDate);
  if (!anchor) return null;
  if (schedule.cadence === 'daily' || schedule.cadence === 'weekly') {
    const start = dayNumber(anchor);
    const step = schedule.cadence === 'weekly' ? 7 : 1;
    return (k) => fromDayNumber(start + Math.max(0, k) * step);
  }
  const months = schedule.cadence === 'yearly' ? 12 : 1;
  return (k) => {
    const index = anchor.month - 1 + Math.max(0, k) * months;
    const year = anchor.year + Math.floor(index / 12);
    const month = (index % 12) + 1;
    return iso(year, month, Math.min(anchor.day, daysInMonth(year, month)));
  };
}

export interface DueOptions {
  fromIso: string;
  today?: string;
}

// The due dates from `fromIso` to today, oldest first: at most 60 of occurrences 0 to 479. A
// paused charge has none.
export function dueDatesSince(schedule: Schedule, { fromIso, today = todayIso() }: DueOptions): string[] {
  const due: string[] = [];
  const at = occurrences(schedule);
  if (schedule.pausedAt || !at) return due;
  for (let k = 0; k < MAX_OCCURRENCES; k++) {
    const date = at(k);
    if (date > today) break;
    if (date < fromIso) continue;
    due.push(date);
    if (due.length === MAX_DUE_PER_RUN) break;
  }
  return due;
}

// The first of occurrences 0 to 479 strictly after `date`, or occurrence 480 when none is.
export function occurrenceAfter(schedule: Pick<Schedule, 'cadence' | 'anchorDate'>, date: string): string | null {
  const at = occurrences(schedule);
  if (!at) return null;
  for (let k = 0; k < MAX_OCCURRENCES; k++) {
    const next = at(k);
    if (next > date) return next;
  }
  return at(MAX_OCCURRENCES);
}

export function monthlyEquivalent(amount: number, cadence: string): number {
  return amount * (MONTHLY_FACTOR[cadence as Cadence] ?? 1);
}

const WEEKDAYS = ['Sundays', 'Mondays', 'Tuesdays', 'Wednesdays', 'Thursdays', 'Fridays', 'Saturdays'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function ordinal(n: number): string {
  const teen = n % 100;
  if (teen >= 11 && teen <= 13) return `${n}th`;
  const suffix = ['th', 'st', 'nd', 'rd'][n % 10] ?? 'th';
  return `${n}${n % 10 > 3 ? 'th' : suffix}`;
}

// "Daily", "Weekly · Mondays", "Monthly · 31st (or month end)", "Yearly · Mar 5".
export function cadenceLabel(cadence: string, anchorDate: string): string {
  if (cadence === 'daily') return 'Daily';
  const anchor = parse(anchorDate);
  if (cadence === 'weekly') {
    if (!anchor) return 'Weekly';
    // 1970-01-01 was a Thursday.
    const weekday = (((dayNumber(anchor) + 4) % 7) + 7) % 7;
    return `Weekly · ${WEEKDAYS[weekday]}`;
  }
  if (cadence === 'yearly') return anchor ? `Yearly · ${MONTHS[anchor.month - 1]} ${anchor.day}` : 'Yearly';
  if (!anchor) return 'Monthly';
  return `Monthly · ${ordinal(anchor.day)}${anchor.day > 28 ? ' (or month end)' : ''}`;
}
