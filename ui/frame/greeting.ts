// The overview's title and subtitle.

export function greeting(now: Date, displayName: string): string {
  const hour = now.getHours();
  const base = hour < 12 ? 'Good morning' : hour < 18 ? 'Good afternoon' : 'Good evening';
  const name = displayName.trim();
  return name ? `${base}, ${name}` : base;
}

// Today's date in US English: long weekday, long month, day number (Tuesday, March 4).
export function todayLine(now: Date): string {
  return now.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric' });
}
