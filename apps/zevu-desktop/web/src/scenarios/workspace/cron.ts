// Schedules: the expression each periodic mode of "Добавить расписание"
// builds, the one-time schedule's instant, and how a stored schedule is
// described.
//
// The backend reads five or six fields (seconds first), "*" and "?", numbers,
// ranges, steps and lists, weekdays 0 (Sunday) to 6, descriptors and
// "@every", and reads the fields in UTC unless the expression starts with
// "TZ=<zone> " or "CRON_TZ=<zone> ". So the built modes name the browser's
// zone, Sunday is 0, and nothing is built that the reader refuses ("#" weeks,
// a seventh field).

export const SCHEDULE_MODES = ['SINGLE', 'BY_DAYS', 'BY_DAY_OF_WEEK', 'BY_DAY_OF_MONTH', 'BY_DAY_OF_WEEK_OF_MONTH', 'CRON'] as const;
export type ScheduleMode = (typeof SCHEDULE_MODES)[number];

export const WEEKDAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'] as const;
export type Weekday = (typeof WEEKDAYS)[number];

/** The weekday numbers the backend reads: Sunday is 0. */
const WEEKDAY_NUMBER: Record<Weekday, number> = { monday: 1, tuesday: 2, wednesday: 3, thursday: 4, friday: 5, saturday: 6, sunday: 0 };

export interface ScheduleForm {
  name: string;
  format: ScheduleMode;
  /** the chosen local date and time (SINGLE) */
  fireTime: Date | null;
  /** "каждые N дней": N as typed, "1" by default */
  repeatAfter: string;
  /** "0" to "23" and "0" to "59"; empty: unset */
  hours: string;
  minutes: string;
  daysOfWeek: Record<Weekday, boolean>;
  days: number[];
  months: number[];
  cron: string;
}

export const noWeekdays = (): Record<Weekday, boolean> => ({ monday: false, tuesday: false, wednesday: false, thursday: false, friday: false, saturday: false, sunday: false });

export function emptyScheduleForm(): ScheduleForm {
  return { name: '', format: 'SINGLE', fireTime: null, repeatAfter: '1', hours: '', minutes: '', daysOfWeek: noWeekdays(), days: [], months: [], cron: '' };
}

/** A number field's text as the expression takes it: the number without leading zeros, "*" when unset. */
function field(text: string): string {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return '*';
  return String(Number(t));
}

const list = (values: readonly number[]) => (values.length ? [...new Set(values)].sort((a, b) => a - b).join(',') : '*');

function weekdays(days: Record<Weekday, boolean>): string {
  return list(WEEKDAYS.filter((d) => days[d]).map((d) => WEEKDAY_NUMBER[d]));
}

/** The six fields of a periodic mode, separated by single blanks; null for SINGLE and CRON. */
export function cronFields(f: ScheduleForm): string | null {
  const time = `0 ${field(f.minutes)} ${field(f.hours)}`;
  switch (f.format) {
    case 'BY_DAYS': {
      const n = field(f.repeatAfter);
      return `${time} ${n === '*' ? '*' : `*/${n}`} * ?`;
    }
    case 'BY_DAY_OF_WEEK':
      return `${time} ? * ${weekdays(f.daysOfWeek)}`;
    case 'BY_DAY_OF_MONTH':
      return `${time} ${list(f.days)} ${list(f.months)} ?`;
    case 'BY_DAY_OF_WEEK_OF_MONTH':
      return `${time} ? ${list(f.months)} ${weekdays(f.daysOfWeek)}`;
    default:
      return null;
  }
}

/** A zone name the backend's reader takes in a prefix. */
const ZONE = /^[A-Za-z0-9_+-]+(\/[A-Za-z0-9_+-]+)*$/;

/** The browser's time zone ("Europe/Moscow"), or null when it names none the backend could read. */
export function localZone(): string | null {
  try {
    const z = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return z && ZONE.test(z) ? z : null;
  } catch {
    return null;
  }
}

/** The fields read in `zone`: "CRON_TZ=<zone> <fields>" (the fields alone without a zone). */
export function inZone(fields: string, zone: string | null): string {
  return zone ? `CRON_TZ=${zone} ${fields}` : fields;
}

/** An expression split into its zone prefix (null: none, so UTC) and the rest. */
export function splitZone(expression: string): { zone: string | null; rest: string } {
  const text = expression.trim();
  const m = /^(?:CRON_TZ|TZ)=(\S*)\s+(.*)$/s.exec(text);
  if (!m) return { zone: null, rest: text };
  return { zone: m[1] || null, rest: m[2].trim() };
}

/**
 * What `AddScenarioSchedule` gets for the form: `name`, `scenarioId` and
 * either `cron` or `fireTime` (the chosen local date and time as the instant
 * it names; the client writes it as UTC).
 */
export function scheduleRequest(f: ScheduleForm, scenarioId: number, zone: string | null): { name: string; scenarioId: number; cron?: string; fireTime?: Date } {
  const base = { name: f.name.trim(), scenarioId };
  if (f.format === 'SINGLE') return f.fireTime ? { ...base, fireTime: new Date(f.fireTime.getTime()) } : base;
  if (f.format === 'CRON') return { ...base, cron: f.cron.trim() };
  const fields = cronFields(f);
  return fields ? { ...base, cron: inZone(fields, zone) } : base;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** An instant as local "dd.MM.yyyy HH:mm:ss". */
export function localDateTime(d: Date): string {
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** Whether the form may be sent: a name, and what its mode needs. */
export function scheduleFormValid(f: ScheduleForm): boolean {
  if (!f.name.trim()) return false;
  if (f.format === 'SINGLE') return f.fireTime !== null;
  if (f.format === 'CRON') return f.cron.trim() !== '';
  if (f.format === 'BY_DAYS') {
    const n = Number(f.repeatAfter);
    if (!Number.isInteger(n) || n < 1 || n > 31) return false;
  }
  return true;
}
