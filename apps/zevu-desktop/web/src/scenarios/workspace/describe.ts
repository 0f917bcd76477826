// A stored schedule in words: a cron expression as a sentence in the
// interface's language with a 24-hour clock (the zone added when it is not
// the browser's own), a one-time schedule as its local date and time.
import cronstrue from 'cronstrue';
import 'cronstrue/locales/ru';
import type { Model } from '../../api/models';
import { localDateTime, splitZone } from './cron';

type Schedule = Model<'ScenarioScheduleDto'>;

/** The sentence for an expression; the expression itself when the describer cannot read it. */
export function describeCron(expression: string, lang: string, browserZone: string | null): string {
  const { zone, rest } = splitZone(expression);
  let text: string;
  try {
    text = cronstrue.toString(rest, { locale: lang.startsWith('ru') ? 'ru' : 'en', use24HourTimeFormat: true, throwExceptionOnParseError: true });
  } catch {
    text = rest;
  }
  const shownZone = zone ?? 'UTC';
  return shownZone === (browserZone ?? 'UTC') ? text : `${text} (${shownZone})`;
}

export function describeSchedule(s: Schedule, lang: string, browserZone: string | null): string {
  if (s.cron && s.cron.trim()) return describeCron(s.cron, lang, browserZone);
  if (s.fireTime instanceof Date && !Number.isNaN(s.fireTime.getTime())) return localDateTime(s.fireTime);
  return '';
}
