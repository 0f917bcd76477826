import { describe, expect, it } from 'vitest';
import { textOf } from '../i18n';
import { addressDate, cleanedReasons, fill, messageValues, pieces, sharedMessageLink, SUBTYPES, toAddressDate } from './messages';
import { notificationQuery } from './NotificationsPage';
import { notificationsTexts } from './texts';

const t = textOf(notificationsTexts);
const commentText = (comment: string) => t('comment', { comment });
const raw = (sub: string) => (notificationsTexts.ru.subtype as Record<string, { message: string }>)[sub].message;
const read = (sub: (typeof SUBTYPES)[number], args: Record<string, string>, profileLinks = true) =>
  pieces(raw(sub), messageValues({ subType: sub, messageArgs: args }, { profileLinks, commentText }));

describe('notification texts', () => {
  it('every sub-type has a title and a message in both languages', () => {
    for (const s of SUBTYPES) {
      expect(notificationsTexts.ru.subtype[s].title, s).toBeTruthy();
      expect(notificationsTexts.en.subtype[s].message, s).toBeTruthy();
    }
  });

  it.each([
    ['BROKER_STATUS_CHANGED', { brokerName: 'r1', brokerType: 'REDIS', status: 'ERROR' }, [{ text: 'Статус брокера r1(REDIS) был изменён на ERROR' }]],
    ['BROKER_AUTO_DISABLED', { brokerName: 'r1', brokerType: 'REDIS' }, [{ text: 'Брокер r1(REDIS) был автоматически отключен' }]],
    [
      'MESSAGE_SHARED',
      { login: 'ann', comment: 'see', link: '/sharedMessage?id=3' },
      [{ text: 'Пользователь ' }, { text: 'ann', link: 0 }, { text: ' поделился ' }, { text: 'сообщением', link: 1 }, { text: ' с вами. Комментарий: see' }],
    ],
    ['COLLECTION_SHARED', { login: 'bob', collectionName: 'c' }, [{ text: 'Пользователь ' }, { text: 'bob', link: 0 }, { text: ' поделился с вами коллекцией c. ' }]],
    ['SCENARIO_FAILED', { scenarioName: 's', errors: 'not {json' }, [{ text: 'Сценарий s завершился c ошибкой. Ошибка: not {json.' }]],
    ['ETCD_KEY_DELETED', { brokerName: 'e', keyName: '/k' }, [{ text: 'Ключ /k удалили. ETCD: e' }]],
    // A value that looks like a marker stays text.
    ['SCENARIO_SHARED', { login: '<1>x</1>', scenario: '<0>y</0>' }, [{ text: 'Пользователь ' }, { text: '<1>x</1>', link: 0 }, { text: ' поделился с вами сценарием <0>y</0>. ' }]],
  ] as const)('%s reads as its text with its links', (sub, args, want) => {
    expect(read(sub, args)).toEqual(want);
  });

  it('a shared message without profiles names no sender', () => {
    expect(read('MESSAGE_SHARED', { login: 'ann', link: '/sharedMessage?id=1' }, false)[1]).toEqual({ text: '', link: 0 });
  });

  it.each([
    ['[{"taskName":"send","errorMessage":"timeout"},{"taskName":"read","errorMessage":"gone"}]', '1. send: timeout,2. read: gone'],
    ['[{\\"taskName\\":\\"a\\",\\"errorMessage\\":\\"b\\"}]', '1. a: b'],
    ['[]', ''],
    ['not json', 'not json'],
    ['{"taskName":"x"}', '{"taskName":"x"}'],
  ])('SCENARIO_CLEANED reasons %s', (reasons, want) => {
    expect(cleanedReasons(reasons)).toBe(want);
    expect(fill('{{reasons}}', messageValues({ subType: 'SCENARIO_CLEANED', messageArgs: { reasons } }, { profileLinks: true, commentText }))).toBe(want);
  });

  it.each([
    ['/sharedMessage?id=5&broker=k', '/sharedMessage?id=5&broker=k'],
    ['javascript:alert(1)', null],
    ['https://evil.example/sharedMessage?id=1', null],
    ['//evil.example/sharedMessage?id=1', null],
    ['/sharedMessage?x=1\\..\\', null],
    ['/sharedMessage/../ui/brokers?x', null],
    ['/ui/brokers', null],
    ['', null],
    [undefined, null],
    ['http://zevu.example:8080/sharedMessage?id=2', '/sharedMessage?id=2'],
    ['http://zevu.example:8080/sharedMessage', null],
    ['https://zevu.example:8080/sharedMessage?id=2', null],
    ['http://user:pw@zevu.example:8080/sharedMessage?id=2', null],
    ['http://zevu.example:8080/x/../sharedMessage?id=2', null],
  ])('a shared link %s is followed only to this interface’s own page', (link, want) => {
    expect(sharedMessageLink(link, 'http://zevu.example:8080')).toBe(want);
  });

  it('inside the shell the page’s own scheme is its origin, never a script address', () => {
    expect(sharedMessageLink('zevu://localhost/sharedMessage?id=1', 'zevu://localhost')).toBe('/sharedMessage?id=1');
    expect(sharedMessageLink('javascript:alert(1)//zevu://localhost/sharedMessage?x', 'zevu://localhost')).toBeNull();
    expect(sharedMessageLink('/sharedMessage?id=1', 'zevu://localhost')).toBe('/sharedMessage?id=1');
  });
});

describe('notification page address', () => {
  it.each([
    ['', { page: 1, perPage: 20 }],
    ['perPage=10&page=2&unreadOnly=false&oldestFirst=false', { page: 2, perPage: 10 }],
    ['types=BROKERS,NOPE,KEYS&q=abc&unreadOnly=true&oldestFirst=true', { page: 1, perPage: 20, types: ['BROKERS', 'KEYS'], search: 'abc', unreadOnly: true, oldestFirst: true }],
    ['page=-3&perPage=x', { page: 1, perPage: 20 }],
  ])('%s', (address, want) => {
    expect(notificationQuery(new URLSearchParams(address))).toEqual(want);
  });

  it('dates travel as local day-month-year time', () => {
    const d = addressDate('05-03-2026 14:07:09')!;
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()]).toEqual([2026, 2, 5, 14, 7, 9]);
    expect(toAddressDate(d)).toBe('05-03-2026 14:07:09');
    expect(addressDate('2026-03-05')).toBeUndefined();
    expect(notificationQuery(new URLSearchParams('fromDate=05-03-2026 14:07:09')).fromDate).toEqual(d);
  });
});
