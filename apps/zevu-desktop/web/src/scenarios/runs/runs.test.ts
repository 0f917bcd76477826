import { describe, expect, it } from 'vitest';
import { russianForm } from '../../shared/plural';
import { backendTime, chartDateLabel, durationCell, durationWords, INVALID_DATE, parseLocalDate, runDate, type DurationWords } from './format';
import { filterOf, historyQuery, withFilter } from './history';

const RU: DurationWords = {
  month: { one: 'месяц', few: 'месяца', many: 'месяцев' },
  day: { one: 'день', few: 'дня', many: 'дней' },
  hour: { one: 'час', few: 'часа', many: 'часов' },
  minute: { one: 'минута', few: 'минуты', many: 'минут' },
  second: { one: 'секунда', few: 'секунды', many: 'секунд' },
  millisecond: { one: 'миллисекунда', few: 'миллисекунды', many: 'миллисекунд' },
};
const EN: DurationWords = {
  month: { one: 'month', few: 'months', many: 'months' },
  day: { one: 'day', few: 'days', many: 'days' },
  hour: { one: 'hour', few: 'hours', many: 'hours' },
  minute: { one: 'minute', few: 'minutes', many: 'minutes' },
  second: { one: 'second', few: 'seconds', many: 'seconds' },
  millisecond: { one: 'millisecond', few: 'milliseconds', many: 'milliseconds' },
};

describe('Russian plural forms of the counted words', () => {
  it.each([
    [1, 'one'], [21, 'one'], [101, 'one'], [2, 'few'], [4, 'few'], [22, 'few'], [0, 'many'], [5, 'many'], [11, 'many'], [12, 'many'], [14, 'many'], [111, 'many'], [25, 'many'],
  ])('%i takes %s', (n, f) => {
    expect(russianForm(n)).toBe(f);
  });
});

describe('durations in words', () => {
  it.each<[unknown, string, string]>([
    [0, '0 миллисекунд', '0 milliseconds'],
    [1, '1 миллисекунда', '1 millisecond'],
    [999, '999 миллисекунд', '999 milliseconds'],
    [1000, '1 секунда', '1 second'],
    [2360, '2 секунды', '2 seconds'],
    [61_000, '1 минута 1 секунда', '1 minute 1 second'],
    [3_600_000, '1 час', '1 hour'],
    [(2 * 86400 + 5 * 3600 + 21 * 60) * 1000, '2 дня 5 часов 21 минута', '2 days 5 hours 21 minutes'],
    [(31 * 86400 + 1) * 1000, '1 месяц 1 день 1 секунда', '1 month 1 day 1 second'],
    ['1500', '1 секунда', '1 second'],
    [-5, '', ''],
    ['abc', '', ''],
    [Number.NaN, '', ''],
    [null, '', ''],
  ])('%s ms', (ms, ru, en) => {
    expect(durationWords(ms, RU, 'ru')).toBe(ru);
    expect(durationWords(ms, EN, 'en')).toBe(en);
  });
  it('a zero or missing duration shows "-" in a table', () => {
    expect(durationCell(0, RU, 'ru')).toBe('-');
    expect(durationCell(undefined, RU, 'ru')).toBe('-');
    expect(durationCell(45_000, RU, 'ru')).toBe('45 секунд');
  });
});

describe('chart date labels', () => {
  const ru = ['янв', 'фев', 'мар', 'апр', 'май', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'];
  it.each([
    ['2026-03-05', '5 мар 2026'],
    ['2026-12-31', '31 дек 2026'],
    ['2026-01', 'янв 2026'],
    ['2025-11', 'ноя 2025'],
  ])('%s is %s', (date, label) => {
    expect(chartDateLabel(date, ru)).toBe(label);
  });
  it.each(['2026-13', '2026-00-10', '2026-03-32', '05.03.2026', '2026', '', '2026-3-5', '2026-03-05T00:00:00Z'])('%j stops the chart', (date) => {
    expect(() => chartDateLabel(date, ru)).toThrow(INVALID_DATE);
  });
});

describe('run times', () => {
  it('reads the history\'s zone-less UTC times as UTC, and zoned times as they say', () => {
    expect(backendTime('2026-12-19T09:40:49')?.toISOString()).toBe('2026-12-19T09:40:49.000Z');
    expect(backendTime('2026-12-19T12:40:49+03:00')?.toISOString()).toBe('2026-12-19T09:40:49.000Z');
    expect(backendTime('2026-12-19T09:40:49Z')?.toISOString()).toBe('2026-12-19T09:40:49.000Z');
    expect(backendTime('')).toBeNull();
    expect(backendTime('soon')).toBeNull();
  });
  it('shows local "dd-MM-yyyy HH:mm:ss" and reads it back as the same instant', () => {
    const d = new Date(2026, 2, 1, 0, 0, 0);
    expect(runDate(d)).toBe('01-03-2026 00:00:00');
    expect(parseLocalDate('01-03-2026 00:00:00')?.getTime()).toBe(d.getTime());
    expect(parseLocalDate('31-02-2026 00:00:00')).toBeNull();
    expect(parseLocalDate('2026-03-01 00:00:00')).toBeNull();
  });
});

describe('the history filter between the address and the backend', () => {
  it('sends the address\'s local date-times as the instants they name, the rest as written', () => {
    const p = new URLSearchParams('page=2&perPage=15&dateSearchType=PERIOD&startTime=01-03-2026 00:00:00&endTime=02-03-2026 12:30:00&state=TERMINATED&initiator=SCHEDULE&sortBy=DURATION&sortOrder=ASC');
    const q = historyQuery(7, p, 2, 15);
    expect(q).toEqual({
      scenarioId: 7, page: 2, perPage: 15, state: 'TERMINATED', dateSearchType: 'PERIOD', launchType: 'SCHEDULE', sortBy: 'DURATION', sortOrder: 'ASC',
      startDate: new Date(2026, 2, 1, 0, 0, 0), endDate: new Date(2026, 2, 2, 12, 30, 0),
    });
  });
  it('in Moscow, midnight of 1 March is sent as 21:00 UTC the day before (the local digits are never sent as UTC)', () => {
    const was = process.env.TZ;
    process.env.TZ = 'Europe/Moscow';
    try {
      const q = historyQuery(7, new URLSearchParams('startTime=01-03-2026 00:00:00'), 1, 15);
      expect(q.startDate?.toISOString()).toBe('2026-02-28T21:00:00.000Z');
      expect(runDate(backendTime('2026-02-28T21:00:00'))).toBe('01-03-2026 00:00:00');
    } finally {
      process.env.TZ = was;
    }
  });
  it('drops what the address holds in no known form', () => {
    expect(historyQuery(7, new URLSearchParams('state=LOST&initiator=X&startTime=yesterday&sortBy=NAME&sortOrder=UP'), 1, 15)).toEqual({ scenarioId: 7, page: 1, perPage: 15 });
  });
  it('writes the confirmed filter with page 1, removing the empty values, and reads it back', () => {
    const start = new Date(2026, 2, 1, 0, 0, 0);
    const next = withFilter(new URLSearchParams('page=3&perPage=15&state=DONE&x=1'), { dateSearchType: 'LAUNCH', startTime: start, endTime: null, state: null, initiator: 'USER' });
    expect(Object.fromEntries(next)).toEqual({ page: '1', perPage: '15', x: '1', dateSearchType: 'LAUNCH', startTime: '01-03-2026 00:00:00', initiator: 'USER' });
    expect(filterOf(next)).toEqual({ dateSearchType: 'LAUNCH', startTime: start, endTime: null, state: null, initiator: 'USER' });
  });
});
