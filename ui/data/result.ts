// What a page-level operation answers: it never throws; `error` is null or the failure's text.
export interface Result {
  error: string | null;
}
