import { describe, expect, it } from 'vitest';
import { textOf } from '../../i18n';
import { newNode, toCanvas, toProcess, type NodeKind, type StepData } from '../editor/model';
import { validateScenarioNodes } from '../editor/save';
import { connectionBody } from '../connections/api';
import { filterOf as filterOfFamily } from './forms/ReadAllForm';
import { AREAS } from '../../areas';
import { indexAreas } from '../../frame/areaIndex';
import { destinationsOf, keepDestinations } from './families';
import { requestToStore } from './forms/RestForm';
import { rulesOfMeta } from './forms/SqlForm';
import { nextPageOf } from './PagedSelect';
import {
  filterProblems as problemsOf,
  mapOfRows,
  parsePartitions,
  readAllDestinationComplete,
  readDestinationComplete,
  reduceFilter,
  reduceSelector,
  sqlSelects,
  stepRules,
  trialNeedsQuestion,
  writeProperties,
} from './properties';
import './registry';
import { iterationsOf } from './TaskCard';
import { stepsTexts } from './texts';

const t = textOf(stepsTexts);

// The listed families' destinations, as the scenario pages keep them.
const destinationOf = destinationsOf(indexAreas(AREAS));
keepDestinations(destinationOf);
const filterOf = (type: string, f: Parameters<typeof filterOfFamily>[2]) => filterOfFamily(type, destinationOf(type)!, f);
const filterProblems = (type: string, f: Parameters<typeof problemsOf>[1], resultProperty: string) => problemsOf(destinationOf(type)!, f, resultProperty);
const data = (type: NodeKind, fields: Record<string, unknown>): StepData => ({ type, name: 'n', iterations: 1, ...fields });

describe('queue selector written per family', () => {
  const full = { brokerName: 'b', topicName: 'orders', queueName: 'q', addressName: 'a', streamName: 's', groupName: 'g', spaceName: 'sp' };
  it.each([
    ['KAFKA', { brokerName: 'b', brokerType: 'KAFKA', topicName: 'orders' }],
    ['RABBITMQ', { brokerName: 'b', brokerType: 'RABBITMQ', queueName: 'q' }],
    ['ARTEMIS', { brokerName: 'b', brokerType: 'ARTEMIS', addressName: 'a', queueName: 'q' }],
    ['REDIS', { brokerName: 'b', brokerType: 'REDIS', streamName: 's', groupName: 'g' }],
    ['NATS', { brokerName: 'b', brokerType: 'NATS', streamName: 's', groupName: 'g' }],
    ['TARANTOOL', { brokerName: 'b', brokerType: 'TARANTOOL', spaceName: 'sp' }],
  ])('%s keeps only its destination fields', (type, want) => {
    expect(reduceSelector({ ...full, brokerType: type })).toEqual(want);
  });

  it('drops unset fields and the whole selector without a type', () => {
    expect(reduceSelector({ brokerName: 'b', brokerType: 'REDIS', streamName: 's', groupName: '' })).toEqual({ brokerName: 'b', brokerType: 'REDIS', streamName: 's' });
    expect(reduceSelector({ brokerName: null, brokerType: null })).toBeUndefined();
    expect(reduceSelector(null)).toBeUndefined();
  });
});

describe('message filter written per family', () => {
  const every = {
    search: 'x', seekDirection: 'FORWARD', partitions: [1], fromOffset: 0, toOffset: 5, fromDate: '2024-01-01T00:00:00Z', toDate: '2024-01-02T00:00:00Z',
    orderBy: 'NEWEST_FIRST', fromSize: 1, toSize: 2, durable: true, readonly: true, durableName: 'd', subscribeSubject: 's.>', status: 'READY',
  };
  it.each([
    ['KAFKA', ['search', 'seekDirection', 'partitions', 'fromOffset', 'toOffset', 'fromDate', 'toDate']],
    ['RABBITMQ', ['search', 'orderBy', 'fromDate', 'toDate', 'fromSize', 'toSize']],
    ['ARTEMIS', ['search', 'orderBy', 'fromDate', 'toDate', 'fromSize', 'toSize', 'durable']],
    ['NATS', ['search', 'orderBy', 'durableName', 'subscribeSubject', 'fromDate', 'toDate', 'fromSize', 'toSize']],
    ['REDIS', ['search', 'orderBy', 'fromDate', 'toDate', 'readonly']],
    ['TARANTOOL', ['search', 'orderBy', 'status']],
  ])('%s', (type, fields) => {
    const out = reduceFilter({ ...every, brokerType: type })!;
    expect(Object.keys(out).sort()).toEqual(['brokerType', ...fields].sort());
  });

  it('an empty list and an empty text count as not set; no type, no filter', () => {
    expect(reduceFilter({ brokerType: 'KAFKA', partitions: [], search: '' })).toEqual({ brokerType: 'KAFKA' });
    expect(reduceFilter({ brokerType: null, search: 'x' })).toBeUndefined();
  });

  it('the drawer writes partitions sorted and distinct and leaves out blank texts and cleared flags', () => {
    const form = {
      search: '  ', orderBy: null, seekDirection: 'BACKWARD', partitionsText: '3, 1, 3', durableName: '', subscribeSubject: '', fromOffset: null, toOffset: null,
      fromDate: null, toDate: null, fromSize: null, toSize: null, durable: false, readonly: false, status: null, resultProperty: 'r', bindingRules: [],
    };
    expect(filterOf('KAFKA', form)).toEqual({ brokerType: 'KAFKA', seekDirection: 'BACKWARD', partitions: [1, 3] });
  });
});

describe('step properties as stored', () => {
  it('a dropped step of each kind writes its fields and no selector without a broker type', () => {
    const want: Record<string, Record<string, unknown>> = {
      TIMER: { duration: null },
      SEND_MESSAGE: { templateHeaderId: null },
      READ_MESSAGE: { headerRegex: null, bindingRules: null },
      READ_ALL_MESSAGES: { resultProperty: null, bindingRules: [] },
      SEND_SQL: { connectionCredentialsId: null, sql: '', bindingRules: [], resultProperty: null },
      SCRIPT: { script: null },
      REST: { collectionId: null, requestId: null, bindingRules: null, headersBindingRules: [] },
      SUB_SCENARIO: { scenarioId: null, inputVariables: null, outputVariables: null },
    };
    for (const [kind, fields] of Object.entries(want)) {
      const node = newNode(kind as NodeKind, 'a');
      expect(writeProperties(kind as NodeKind, node.data), kind).toEqual({ type: kind, hasErrorEvent: false, ...fields });
    }
  });

  it('fields of another kind or family do not reach the store, and a reload gives what was written', () => {
    const node = newNode('READ_ALL_MESSAGES', 'a');
    node.data = {
      ...node.data,
      hasErrorEvent: true,
      headerRegex: 'left over',
      queueSelector: { brokerName: 'k', brokerType: 'KAFKA', topicName: 't', queueName: 'old queue' },
      messageFilter: { brokerType: 'KAFKA', partitions: [1, 3], orderBy: 'NEWEST_FIRST' },
      resultProperty: 'rows',
    };
    const stored = toProcess({ nodes: [node], edges: [] }, []);
    const props = stored.nodes![0].properties as unknown as Record<string, unknown>;
    expect(props).toEqual({
      type: 'READ_ALL_MESSAGES',
      hasErrorEvent: true,
      queueSelector: { brokerName: 'k', brokerType: 'KAFKA', topicName: 't' },
      messageFilter: { brokerType: 'KAFKA', partitions: [1, 3] },
      resultProperty: 'rows',
      bindingRules: [],
    });
    const again = toProcess(toCanvas(stored), []);
    expect(again.nodes![0].properties).toEqual(stored.nodes![0].properties);
  });
});

describe('partitions', () => {
  it.each([
    ['3, 1, 3', [1, 3]],
    ['0', [0]],
    [' 2 ,10,2 ', [2, 10]],
    ['1;2', null],
    ['1,,2', null],
    ['-1', null],
    ['a', null],
    ['1.5', null],
  ])('"%s"', (text, want) => {
    expect(parsePartitions(text)).toEqual(want);
  });

  it('a refused text is reported at the field', () => {
    expect(filterProblems('KAFKA', { partitionsText: '1;2' }, 'r').partitions).toBe('partitions');
    expect(t('rules.partitions')).toBe('Укажите номера разделов числами через запятую, например 0,1,2');
  });
});

describe('filter form rules', () => {
  it.each<[string, Record<string, unknown>, Record<string, string>]>([
    ['KAFKA', { fromDate: '2024-02-01T00:00:00Z', toDate: '2024-01-01T00:00:00Z' }, { fromDate: 'dateOrder', toDate: 'dateOrderTo' }],
    ['RABBITMQ', { fromSize: 10, toSize: 5 }, { fromSize: 'sizeOrder', toSize: 'sizeOrderTo' }],
    ['KAFKA', { fromOffset: 7, toOffset: 2 }, { fromOffset: 'offsetOrder', toOffset: 'offsetOrderTo' }],
    ['NATS', { fromSize: -1 }, { fromSize: 'negative' }],
    ['RABBITMQ', { fromOffset: 7, toOffset: 2 }, {}],
    ['TARANTOOL', { fromDate: '2024-02-01T00:00:00Z', toDate: '2024-01-01T00:00:00Z' }, {}],
    ['KAFKA', { fromDate: '2024-01-01T00:00:00Z', toDate: '2024-01-01T00:00:00Z', fromOffset: 2, toOffset: 2 }, {}],
  ])('%s %j', (family, f, want) => {
    expect(filterProblems(family, f, 'rows')).toEqual(want);
  });

  it('the result variable is required', () => {
    expect(filterProblems('REDIS', {}, '  ').resultProperty).toBe('resultProperty');
  });
});

describe('checks before saving', () => {
  const messages = (kind: NodeKind, fields: Record<string, unknown>) =>
    validateScenarioNodes([{ id: 'x', type: kind, position: { x: 0, y: 0 }, data: data(kind, fields) }])[0]?.errors ?? [];

  it.each<[string, NodeKind, Record<string, unknown>, string[]]>([
    ['listener without anything', 'READ_MESSAGE', { queueSelector: { brokerName: null, brokerType: null } }, ['Брокер обязателен', 'Тип брокера обязателен', 'Правило поиска обязательно']],
    ['listener on Kafka without a topic', 'READ_MESSAGE', { queueSelector: { brokerName: 'k', brokerType: 'KAFKA', queueName: 'stray' }, headerRegex: '.*' }, ['Топик обязателен']],
    ['listener on Artemis', 'READ_MESSAGE', { queueSelector: { brokerName: 'a', brokerType: 'ARTEMIS' }, headerRegex: '.*' }, ['Адрес обязателен', 'Очередь обязательна']],
    ['listener on Redis with a stream', 'READ_MESSAGE', { queueSelector: { brokerName: 'r', brokerType: 'REDIS', streamName: 's' }, headerRegex: '.*' }, ['Группа обязательна']],
    ['listener on Tarantool has no destination rule', 'READ_MESSAGE', { queueSelector: { brokerName: 't', brokerType: 'TARANTOOL' }, headerRegex: '.*' }, []],
    ['read all on Tarantool', 'READ_ALL_MESSAGES', { queueSelector: { brokerName: 't', brokerType: 'TARANTOOL' }, resultProperty: 'r' }, ['Пространство обязательно']],
    ['read all without a result variable', 'READ_ALL_MESSAGES', { queueSelector: { brokerName: 'n', brokerType: 'NATS', streamName: 's' } }, ['Контекстная переменная обязательна']],
    [
      'read all with crossed ranges',
      'READ_ALL_MESSAGES',
      { queueSelector: { brokerName: 'k', brokerType: 'KAFKA', topicName: 't' }, resultProperty: 'r', messageFilter: { brokerType: 'KAFKA', fromOffset: 9, toOffset: 1, fromDate: '2024-03-01T00:00:00Z', toDate: '2024-01-01T00:00:00Z' } },
      ["Значение даты 'До' не может быть меньше значения 'От'", "Значение смещения 'До' не может быть меньше значения 'От'"],
    ],
    [
      'read all with an enabled rule missing its path',
      'READ_ALL_MESSAGES',
      { queueSelector: { brokerName: 'r', brokerType: 'RABBITMQ', queueName: 'q' }, resultProperty: 'r', bindingRules: [{ enabled: true, sourcePath: '', propertyName: 'v' }, { enabled: false }] },
      ['Обязательное поле'],
    ],
    ['pause without a duration', 'TIMER', { duration: '' }, ['Длительность обязательна']],
    ['pause too long', 'TIMER', { duration: 'P'.padEnd(26, '1') }, ['Максимальная длина строки — 25 символов']],
    ['SQL without connection and text', 'SEND_SQL', { sql: ' ' }, ['Соединение обязательно', 'SQL-запрос обязателен']],
    ['REST without a request', 'REST', { collectionId: 1 }, ['Запрос обязателен']],
  ])('%s', (_name, kind, fields, want) => {
    expect(messages(kind, fields)).toEqual(want);
  });

  it('lists each message once', () => {
    expect(stepRules('READ_ALL_MESSAGES', { queueSelector: { brokerName: 'r', brokerType: 'RABBITMQ', queueName: 'q' }, resultProperty: 'r', bindingRules: [{ enabled: true }, { enabled: true }] })).toEqual(['required']);
  });
});

describe('destinations complete enough for the drawers', () => {
  it.each([
    [{ brokerName: 'b', brokerType: 'KAFKA', topicName: 't' }, true, true],
    [{ brokerName: 'b', brokerType: 'ARTEMIS', queueName: 'q' }, true, false],
    [{ brokerName: 'b', brokerType: 'ARTEMIS', addressName: 'a', queueName: 'q' }, true, true],
    [{ brokerName: 'b', brokerType: 'REDIS', groupName: 'g' }, true, false],
    [{ brokerName: 'b', brokerType: 'REDIS', streamName: 's', groupName: 'g' }, true, true],
    [{ brokerName: 'b', brokerType: 'NATS', streamName: 's' }, true, true],
    [{ brokerName: 'b', brokerType: 'TARANTOOL', spaceName: 's' }, false, true],
    [{ brokerName: 'b', brokerType: 'RABBITMQ' }, false, false],
  ])('%j: one message %s, all messages %s', (s, one, all) => {
    expect(readDestinationComplete(s)).toBe(one);
    expect(readAllDestinationComplete(s)).toBe(all);
  });
});

describe('SQL', () => {
  it.each([
    ['SELECT 1', true, false],
    ['select id,\nname from users', true, false],
    ['  (select * from t)', true, false],
    ['-- read\nSELECT * FROM t; ', true, false],
    ['insert into t select * from u', false, true],
    ['INSERT INTO t VALUES (1)', false, true],
    ['DELETE FROM t', false, true],
    ['SELECT 1; DELETE FROM t', true, true],
    ['WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d', true, true],
    ['SELECT * INTO copy FROM t', true, true],
    ['/* SELECT */ UPDATE t SET a = 1', false, true],
  ])('%j: mapping warning %s, asks before a trial %s', (sql, warns, asks) => {
    expect(sqlSelects(sql)).toBe(warns);
    expect(trialNeedsQuestion(sql)).toBe(asks);
  });

  it('a trial run’s columns become rules, off and without a parameter name', () => {
    expect(rulesOfMeta([{ columnName: 'id', columnType: 'INT4' }, { columnType: 'TEXT' }])).toEqual([
      { columnName: 'id', columnType: 'INT4', enabled: false, propertyName: '' },
      { columnType: 'TEXT', enabled: false, propertyName: '' },
    ]);
  });
});

describe('small conversions', () => {
  it('variable maps keep rows with a key; a missing value is an empty text', () => {
    expect(mapOfRows([{ key: 'a', value: 'x' }, { key: '  ', value: 'y' }, { key: 'b', value: '' }])).toEqual({ a: 'x', b: '' });
  });

  it.each([['3', 3], ['0', 1], ['', 1], ['12a3', 123], ['1234567890', 123456789]])('repetitions "%s" -> %i', (text, n) => {
    expect(iterationsOf(text)).toBe(n);
  });

  it('the next page of a choice list', () => {
    expect(nextPageOf(3, 1)).toBe(2);
    expect(nextPageOf(3, 3)).toBeUndefined();
    expect(nextPageOf(undefined, 1)).toBeUndefined();
  });

  it('a connection is sent trimmed, the password only when one was typed', () => {
    expect(connectionBody({ name: ' pg ', url: ' jdbc:postgresql://h:1/d ', login: ' ', password: '' })).toEqual({ name: 'pg', properties: { url: 'jdbc:postgresql://h:1/d' } });
    expect(connectionBody({ name: 'pg', url: 'u', login: 'me', password: 's3' }).properties).toEqual({ url: 'u', login: 'me', password: 's3' });
  });

  it('an edited request is stored without what only a reading carries; a copy has no id', () => {
    const read = { id: 5, name: 'r', protocol: 'HTTP' as const, type: 'REQUEST' as const, internal: false, updated: new Date(0), path: '/c', hasSavedResponses: true, url: 'http://x' };
    expect(requestToStore(read, true)).toEqual({ id: 5, name: 'r', protocol: 'HTTP', type: 'REQUEST', url: 'http://x' });
    expect(requestToStore(read, false)).toEqual({ name: 'r', protocol: 'HTTP', type: 'REQUEST', url: 'http://x' });
  });
});
