import { describe, expect, it } from 'vitest';
import {
  ACTION_CODES, actionComment, actionQuery, arrivalAddress, clearFilter, commentText, EMPTY_FILTER, hiddenFilterAddress, submitFilter, usersBody,
  type Action,
} from './actions';
import { managementTexts } from './texts';

const places = (text: string) => new Set([...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]));
const table = (lang: 'ru' | 'en') => managementTexts[lang].actions;
const RATING = { VARY_POOR: 'Очень плохо', POOR: 'Плохо', FAIR: 'Нормально', GOOD: 'Хорошо', EXCELLENT: 'Отлично' } as const;
const texts = (lang: 'ru' | 'en' = 'ru') => ({ subtype: table(lang).subtype, shareMany: table(lang).shareMany, defaultExchange: table(lang).defaultExchange, rating: (r: keyof typeof RATING) => RATING[r] });
const read = (a: Pick<Action, 'subType' | 'messageArgs' | 'login'>, admin = false, lang: 'ru' | 'en' = 'ru') => commentText(actionComment(a, texts(lang), admin));

describe('action texts', () => {
  it('has every sub-type the backend lists, plus the one it may still record', () => {
    expect(ACTION_CODES.length).toBe(94);
    expect(ACTION_CODES).toContain('REDISMQ_UPDATE_STREAM');
    expect(ACTION_CODES).toContain('NATS_UPDATE_STREAM');
  });

  it.each(ACTION_CODES)('%s: a title and both comments in both languages, with the same values', (code) => {
    const ru = table('ru').subtype[code];
    const en = table('en').subtype[code];
    expect(ru.title).toBeTruthy();
    expect(en.title).toBeTruthy();
    expect(ru.comment.startsWith('Вы ')).toBe(true);
    expect(ru.commentAdmin.startsWith('Пользователь {{login}} ')).toBe(true);
    expect(en.comment.startsWith('You ')).toBe(true);
    expect(en.commentAdmin.startsWith('User {{login}} ')).toBe(true);
    const own = places(ru.comment);
    expect(places(ru.commentAdmin)).toEqual(new Set([...own, 'login']));
    expect(places(en.comment)).toEqual(own);
    expect(places(en.commentAdmin)).toEqual(new Set([...own, 'login']));
  });

  // What the backend records with each action it records, and how that reads.
  it.each([
    ['CREATE_BROKER', { brokerName: 'r1' }, 'Вы добавили брокер r1', 'Пользователь ann добавил брокер r1'],
    ['UPDATE_BROKER', { brokerName: 'r1' }, 'Вы изменили брокер r1', 'Пользователь ann изменил брокер r1'],
    ['ENABLE_BROKER', { brokerName: 'r1' }, 'Вы включили брокер r1', 'Пользователь ann включил брокер r1'],
    ['DISABLE_BROKER', { brokerName: 'r1' }, 'Вы отключили брокер r1', 'Пользователь ann отключил брокер r1'],
    ['DELETE_BROKER', { brokerName: 'r1' }, 'Вы удалили брокер r1', 'Пользователь ann удалил брокер r1'],
    ['COPY_BROKER', { brokerName: 'r2', sourceId: '7' }, 'Вы скопировали брокер под именем r2', 'Пользователь ann скопировал брокер под именем r2'],
    ['EXPORT_BROKERS', { count: '3' }, 'Вы экспортировали брокеры, количество: 3', 'Пользователь ann экспортировал брокеры, количество: 3'],
    [
      'IMPORT_BROKERS', { created: '1', overwritten: '2', skipped: '0', failed: '1' },
      'Вы импортировали брокеры: создано 1, перезаписано 2, пропущено 0, с ошибкой 1',
      'Пользователь ann импортировал брокеры: создано 1, перезаписано 2, пропущено 0, с ошибкой 1',
    ],
    ['CREATE_TEMPLATE', { brokerName: 'k', queueName: 'orders', templateName: 'T' }, 'Вы создали шаблон T для orders в брокере k', 'Пользователь ann создал шаблон T для orders в брокере k'],
    ['UPDATE_TEMPLATE', { brokerName: 'k', queueName: 'orders', templateName: 'T' }, 'Вы изменили шаблон T для orders в брокере k', 'Пользователь ann изменил шаблон T для orders в брокере k'],
    ['DELETE_TEMPLATE', { brokerName: 'k', queueName: 'orders', templateName: 'T' }, 'Вы удалили шаблон T для orders в брокере k', 'Пользователь ann удалил шаблон T для orders в брокере k'],
    ['COPY_TEMPLATE', { brokerName: 'k', queueName: 'q2', templateName: 'T2' }, 'Вы скопировали шаблон T2 в q2 брокера k', 'Пользователь ann скопировал шаблон T2 в q2 брокера k'],
    [
      'SHARE_TEMPLATE', { brokerName: 'k', queueName: 'orders', templateName: 'T', recipientLogins: 'bob,eve' },
      'Вы поделились шаблоном T для orders в брокере k с пользователями: bob,eve', 'Пользователь ann поделился шаблоном T для orders в брокере k с пользователями: bob,eve',
    ],
    ['SEND_KAFKA_MESSAGE', { brokerName: 'k', topicName: 'orders' }, 'Вы отправили сообщение в топик orders кластера k', 'Пользователь ann отправил сообщение в топик orders кластера k'],
    [
      'SEND_RABBIT_MESSAGE', { brokerName: 'rb', publishType: 'EXCHANGE', routingKey: 'rk', exchangeName: 'ex', count: '2' },
      'Вы отправили сообщение в брокер rb: обменник ex, ключ маршрутизации rk, количество 2',
      'Пользователь ann отправил сообщение в брокер rb: обменник ex, ключ маршрутизации rk, количество 2',
    ],
    [
      'SEND_RABBIT_MESSAGE', { brokerName: 'rb', publishType: 'ROUTING_KEY', routingKey: 'q1', exchangeName: '', count: '1' },
      'Вы отправили сообщение в брокер rb: обменник по умолчанию, ключ маршрутизации q1, количество 1',
      'Пользователь ann отправил сообщение в брокер rb: обменник по умолчанию, ключ маршрутизации q1, количество 1',
    ],
    ['SEND_REDIS_MESSAGE', { brokerName: 'r1', streamName: 's', groupName: 'g' }, 'Вы отправили сообщение в стрим s в брокере r1', 'Пользователь ann отправил сообщение в стрим s в брокере r1'],
    [
      'SEND_NATS_MESSAGE', { brokerName: 'n', streamName: 'S', subjectName: 'a.b' },
      'Вы отправили сообщение в стрим S (субъект a.b) в брокере n', 'Пользователь ann отправил сообщение в стрим S (субъект a.b) в брокере n',
    ],
  ] as const)('%s with what the backend records', (subType, messageArgs, own, admin) => {
    const code = table('ru').subtype[subType];
    for (const name of places(code.comment)) expect(Object.keys(messageArgs), `${subType} asks for ${name}`).toContain(name);
    expect(read({ subType, messageArgs, login: 'ann' })).toBe(own);
    expect(read({ subType, messageArgs, login: 'ann' }, true)).toBe(admin);
  });

  it('an argument that is missing reads as empty, one that looks like a marker stays text', () => {
    expect(read({ subType: 'CREATE_BROKER', messageArgs: {} })).toBe('Вы добавили брокер ');
    const parts = actionComment({ subType: 'CREATE_BROKER', messageArgs: { brokerName: '<0>x</0>' } }, texts(), false);
    expect(parts).toEqual([{ text: 'Вы добавили брокер <0>x</0>' }]);
  });

  it('a sub-type without texts reads as its text key', () => {
    expect(read({ subType: 'SOMETHING_NEW' as Action['subType'] })).toBe('actions.subtype.SOMETHING_NEW.comment');
  });

  it.each([
    ['EXCELLENT', 'Вы отправили отзыв. Оценка: Отлично. Комментарий: спасибо'],
    ['VARY_POOR', 'Вы отправили отзыв. Оценка: Очень плохо. Комментарий: спасибо'],
    ['WHAT', 'Вы отправили отзыв. Оценка: WHAT. Комментарий: спасибо'],
  ])('SEND_FEEDBACK shows the label of the rate %s', (rate, want) => {
    expect(read({ subType: 'SEND_FEEDBACK', messageArgs: { rate, comment: 'спасибо' } })).toBe(want);
  });

  it.each([
    [{ logins: 'bob', link: '/sharedMessage?id=1' }, false, 'Вы поделились сообщением с пользователем bob.', '/sharedMessage?id=1'],
    [{ logins: 'bob,eve', link: '/sharedMessage?id=1' }, false, 'Вы поделились сообщением с пользователями: bob,eve.', '/sharedMessage?id=1'],
    [{ logins: 'bob,eve', link: '/sharedMessage?id=1' }, true, 'Пользователь ann поделился сообщением с пользователями: bob,eve.', '/sharedMessage?id=1'],
    [{ logins: 'bob', link: 'javascript:alert(1)' }, false, 'Вы поделились сообщением с пользователем bob.', undefined],
    [{ logins: 'bob', link: 'https://evil.example/sharedMessage?id=1' }, false, 'Вы поделились сообщением с пользователем bob.', undefined],
  ])('SHARE_MESSAGES %j (administrator: %s)', (messageArgs, admin, want, to) => {
    const parts = actionComment({ subType: 'SHARE_MESSAGES', messageArgs, login: 'ann' }, texts(), admin);
    expect(commentText(parts)).toBe(want);
    expect(parts.find((p) => p.text === 'сообщением')?.to).toBe(to);
  });

  it('the English table reads the same way', () => {
    expect(read({ subType: 'SEND_KAFKA_MESSAGE', messageArgs: { brokerName: 'k', topicName: 'o' }, login: 'ann' }, true, 'en')).toBe('User ann sent a message to topic o on cluster k');
    expect(read({ subType: 'SHARE_MESSAGES', messageArgs: { logins: 'a,b' } }, false, 'en')).toBe('You shared a message with the users: a,b.');
  });
});

describe('action pages’ address', () => {
  it.each([
    ['', { page: 1, perPage: 20 }],
    ['perPage=10&page=2', { page: 2, perPage: 10 }],
    ['types=BROKERS,NOPE,FEEDBACK&q=kafka&oldestFirst=true', { page: 1, perPage: 20, types: ['BROKERS', 'FEEDBACK'], search: 'kafka', oldestFirst: true }],
    ['oldestFirst=false&page=0&perPage=-1', { page: 1, perPage: 20 }],
  ])('%s asks for %j', (address, want) => {
    expect(actionQuery(new URLSearchParams(address))).toEqual(want);
  });

  it('reads filter dates as the local wall-clock time they name, never shifted by the zone', () => {
    const q = actionQuery(new URLSearchParams('fromDate=05-03-2026 14:07:09&toDate=31-12-2026 23:59:59'));
    expect(q.fromDate).toEqual(new Date(2026, 2, 5, 14, 7, 9));
    expect(q.toDate).toEqual(new Date(2026, 11, 31, 23, 59, 59));
    expect(actionQuery(new URLSearchParams('fromDate=2026-03-05')).fromDate).toBeUndefined();
  });

  it.each([
    ['recent', '', 'perPage=10&page=1'],
    ['recent', 'page=3&perPage=50&types=BROKERS', null],
    ['all', '', 'perPage=20&page=1'],
    // A reload of all users' actions keeps the search text and the page size, nothing else.
    ['all', 'perPage=50&page=4&q=r1&fromDate=01-01-2026 00:00:00&toDate=02-01-2026 00:00:00&types=BROKERS&users=ann&oldestFirst=true&unreadOnly=true', 'perPage=50&page=1&q=r1'],
    ['all', 'perPage=20&page=1&q=x', null],
  ] as const)('arriving at the %s page with "%s"', (page, address, want) => {
    const next = arrivalAddress(new URLSearchParams(address), page);
    expect(next === null ? null : Object.fromEntries(next)).toEqual(want === null ? null : Object.fromEntries(new URLSearchParams(want)));
  });

  it('hiding the filter goes to page 1 and drops the filters but the search text', () => {
    const next = hiddenFilterAddress(new URLSearchParams('page=3&perPage=20&q=a&types=BROKERS&users=ann&oldestFirst=true'));
    expect(Object.fromEntries(next)).toEqual({ page: '1', perPage: '20', q: 'a' });
  });

  it('"Поиск" writes the form and "Очистить" removes every filter', () => {
    const from = new Date(2026, 0, 2, 3, 4, 5);
    const next = submitFilter(new URLSearchParams('page=5&perPage=10&q=old'), {
      ...EMPTY_FILTER, from, types: ['BROKERS', 'MESSAGES'], users: ['ann', 'bob'], oldestFirst: true, q: '  kafka ',
    });
    expect(Object.fromEntries(next)).toEqual({
      page: '1', perPage: '10', fromDate: '02-01-2026 03:04:05', types: 'BROKERS,MESSAGES', users: 'ann,bob', q: 'kafka', oldestFirst: 'true',
    });
    const back = submitFilter(next, EMPTY_FILTER);
    expect(Object.fromEntries(back)).toEqual({ page: '1', perPage: '10' });
    expect(clearFilter(new URLSearchParams('page=2&perPage=10&q=a&fromDate=x&toDate=y&types=T&users=u&unreadOnly=true&oldestFirst=true')).toString()).toBe('page=2&perPage=10');
  });

  it('the users of the address travel as the stored users with those logins', () => {
    const all = [{ id: 1, login: 'ann', smallImageLink: '/a' }, { id: 2, login: 'bob' }];
    expect(usersBody(new URLSearchParams('users=bob,nobody,ann'), all)).toEqual([{ id: 2, login: 'bob' }, { id: 1, login: 'ann' }]);
    expect(usersBody(new URLSearchParams(''), all)).toEqual([]);
  });
});
