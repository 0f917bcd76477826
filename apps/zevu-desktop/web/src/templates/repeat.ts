// "Количество повторений" and "Задержка между отправками": what the form
// accepts before it asks the backend to send a message several times.

/**
 * The most sends one request may ask for: the backend's bound for repeated
 * sends (kMaxIterations of libs/brokers/repeat); a larger count is refused
 * there with 400, so the form refuses it first.
 */
export const MAX_ITERATIONS = 10000;

/** From this count up the form asks before it sends. */
export const LARGE_ITERATIONS = 100;

export type IterationProblem = 'positive' | 'max';

/** What is wrong with a repeat count: not a whole number of at least 1, or above the backend's bound. */
export function iterationProblem(v: unknown): IterationProblem | null {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  if (typeof n !== 'number' || !Number.isInteger(n) || n < 1) return 'positive';
  if (n > MAX_ITERATIONS) return 'max';
  return null;
}

/** Whether a count is large enough that the user is asked before the send. */
export const needsConfirmation = (iteration: number): boolean => iteration >= LARGE_ITERATIONS;

export type IntervalProblem = 'format' | 'calendar';

const DURATION = /^P(?:\d+W)?(?:\d+D)?(?:T(?:\d+H)?(?:\d+M)?(?:\d+(?:[.,]\d+)?S)?)?$/i;
const CALENDAR = /^P(?:\d+Y)?(?:\d+M)?(?:\d+W)?(?:\d+D)?(?:T.*)?$/i;

/**
 * What is wrong with a pause: empty is none; otherwise an ISO-8601 duration
 * of weeks, days, hours, minutes and seconds (a fraction of a second
 * allowed), as the backend reads it. Years and months are refused (the
 * backend would send without any pause).
 */
export function intervalProblem(text: string): IntervalProblem | null {
  const t = text.trim();
  if (t === '') return null;
  if (DURATION.test(t) && !/^PT?$/i.test(t) && !/T$/i.test(t)) return null;
  if (CALENDAR.test(t) && /^P(?:\d+Y|\d+M)/i.test(t)) return 'calendar';
  return 'format';
}
