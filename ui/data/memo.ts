// Remembers the last result of a pure function and returns it again while the arguments are
// the same values (compared with ===). Pages keep such results across their own mounts, so that
// going back to a page with years of data does not compute it all again.
export function memoLast<A extends unknown[], R>(compute: (...args: A) => R): (...args: A) => R {
  let last: { args: A; result: R } | null = null;
  return (...args: A) => {
    if (last && last.args.length === args.length && last.args.every((value, i) => value === args[i])) return last.result;
    const result = compute(...args);
    last = { args, result };
    return result;
  };
}
