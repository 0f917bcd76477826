import { describe, expect, it } from 'vitest';
import { answerText, faqFor, halves, marks, pieces, searchFaq, unfolded } from './faq';
import { FAQ_ENTRIES } from './faqEntries';
import { AREAS } from '../areas';
import { sharedRecord, sharedTarget as targetOf, type SharedMessage } from './sharedMessage';

// The pages the listed families give a shared message's record.
const sharedTarget = (m: SharedMessage) => targetOf(m, AREAS.flatMap((a) => (a.family ? [a.family] : [])));

describe('shared-message link', () => {
  it('stores the present, non-empty members in their own order', () => {
    const r = sharedRecord(new URLSearchParams('seq=4&brokerName=b&streamName=&topicName=t&clusterName=c&extra=x'));
    expect(JSON.stringify(r)).toBe('{"clusterName":"c","topicName":"t","brokerName":"b","seq":"4"}');
  });
  it.each([
    ['clusterName=c&topicName=t&brokerName=b&queueName=q', '/ui/brokers/kafka/c/all-topics/t/messages'],
    ['brokerName=b&addressName=a&queueName=q&id=7', '/ui/brokers/artemis/b/all-addresses/a/all-queues/q/messages?id=7'],
    ['brokerName=b&queueName=q%20one', '/ui/brokers/rabbitmq/b/all-queues/q%20one/messages'],
    ['brokerName=b&streamName=s%2F1&groupName=g%201&consumerName=c&id=1-0', '/ui/brokers/redis/b/all-streams/s%2F1/all-groups/g%201/messages?consumerName=c&id=1-0'],
    ['brokerName=b&streamName=s&seq=9', '/ui/brokers/nats/b/all-streams/s/messages?seq=9'],
    // Every name is encoded: a "/", "?" or "#" in a name stays inside its path segment.
    ['clusterName=my%20cluster&topicName=a%2Fb%3Fc%23d', '/ui/brokers/kafka/my%20cluster/all-topics/a%2Fb%3Fc%23d/messages'],
    ['brokerName=x%2Fy&addressName=a%20b&queueName=q%2F1&id=ID%3A1%262', '/ui/brokers/artemis/x%2Fy/all-addresses/a%20b/all-queues/q%2F1/messages?id=ID%3A1%262'],
    ['brokerName=r%2F1&queueName=q', '/ui/brokers/rabbitmq/r%2F1/all-queues/q/messages'],
    ['brokerName=n%201&streamName=s%2F2&seq=3', '/ui/brokers/nats/n%201/all-streams/s%2F2/messages?seq=3'],
    ['brokerName=b&addressName=a&queueName=q', '/ui/brokers/artemis/b/all-addresses/a/all-queues/q/messages?id='],
    ['brokerName=b&streamName=s', undefined],
    ['', undefined],
  ])('%s → %s', (query, target) => {
    expect(sharedTarget(sharedRecord(new URLSearchParams(query)))).toBe(target);
  });
  it('a target, read back by the router, gives the names as written', () => {
    const names = ['a b', 'x/y', 'q?1', 'h#2'];
    const t = sharedTarget({ clusterName: names[0], topicName: names.slice(1).join('') })!;
    const segs = new URL(t, 'http://h').pathname.split('/').map(decodeURIComponent);
    expect(segs[4]).toBe('a b');
    expect(segs[6]).toBe('x/yq?1h#2');
  });
});

describe('help entries', () => {
  it('holds 45 entries in the display order, 19 to 23 for administrators', () => {
    const order = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 22, 23, 14, 15, 16, 17, 18, 21, 20, ...Array.from({ length: 22 }, (_, i) => i + 24)];
    expect(FAQ_ENTRIES.map((e) => e.id)).toEqual(order);
    for (const e of FAQ_ENTRIES) expect(!!e.permRoles, `entry ${e.id}`).toBe(e.id >= 19 && e.id <= 23);
    for (const e of FAQ_ENTRIES) expect([!!e.ru, !!e.en], `entry ${e.id}`).toEqual([true, true]);
  });
  it('an entry without the language is not shown', () => {
    expect(faqFor([{ id: 1, ru: { question: 'q', steps: ['s'] } }], 'en')).toEqual([]);
  });
  it.each([
    ['Нажмите [plus] и [[Создать]].', [{ kind: 'text', text: 'Нажмите ' }, { kind: 'icon', icon: 'plus' }, { kind: 'text', text: ' и ' }, { kind: 'button', text: 'Создать' }, { kind: 'text', text: '.' }]],
    ['[unknown] stays text', [{ kind: 'text', text: '[unknown] stays text' }]],
    ['[[a]][bin]', [{ kind: 'button', text: 'a' }, { kind: 'icon', icon: 'bin' }]],
  ])('pieces of %s', (line, want) => {
    expect(pieces(line)).toEqual(want);
  });
  it('the answer text numbers nested steps with joined counters and drops pictures', () => {
    expect(answerText(['Open [dots].', { text: 'Fill:', steps: ['a', { text: 'b', steps: ['c'] }] }, 'Click [[Save]].'])).toBe(
      '1. Open.\n2. Fill:\n2.1. a\n2.2. b\n2.2.1. c\n3. Click Save.',
    );
  });
});

describe('help search and folding', () => {
  const all = faqFor([
    { id: 1, ru: { question: 'Как создать топик (Kafka)?', steps: ['Нажмите [[Создать]].'] } },
    { id: 2, ru: { question: 'Как удалить топик?', steps: ['Откройте меню. Подтвердите.'] } },
    { id: 3, ru: { question: 'Как сменить тему?', steps: ['Меню пользователя [user].'] } },
  ], 'ru');
  const ids = (r: typeof all) => r.map((x) => x.id);
  it.each([
    // term, by title, found, unfolded (questions and answers)
    ['', false, [1, 2, 3], []],
    ['   ', false, [1, 2, 3], []],
    ['меню', false, [2, 3], ['item-2', 'item-3']],
    ['меню', true, [], []],
    ['  МЕНЮ  ', false, [2, 3], ['item-2', 'item-3']],
    ['(', false, [1], []],
    // The answer's numbering ("1.") is text too.
    ['.', false, [1, 2, 3], ['item-1', 'item-2', 'item-3']],
    ['.', true, [], []],
    ['топик', false, [1, 2], []],
    ['создать', false, [1], ['item-1']],
    ['[[', false, [], []],
    ['nothing', false, [], []],
  ] as const)('"%s" (by title %s) finds %j and unfolds %j', (term, byTitle, found, open) => {
    const r = searchFaq(all, term, byTitle);
    expect(ids(r)).toEqual(found);
    expect(unfolded(r, term)).toEqual(open);
  });
  it('splits the results: 27 at the right, the rest at the left', () => {
    const [right, left] = halves(faqFor(FAQ_ENTRIES, 'ru'));
    expect(right.length).toBe(27);
    expect(left.map((r) => r.id)[0]).toBe(28);
    expect(left.length).toBe(18);
  });
  it.each([
    ['Нажмите (Создать)', '(', [['Нажмите ', false], ['(', true], ['Создать)', false]]],
    ['a.b.c', '.', [['a', false], ['.', true], ['b', false], ['.', true], ['c', false]]],
    ['Меню и меню', 'МЕНЮ', [['Меню', true], [' и ', false], ['меню', true]]],
    ['<b>x</b>', '<b>', [['<b>', true], ['x</b>', false]]],
    ['aaa', 'aa', [['aa', true], ['a', false]]],
    ['text', '', [['text', false]]],
    ['text', '  ex ', [['t', false], ['ex', true], ['t', false]]],
  ] as const)('marks "%s" for "%s"', (text, term, want) => {
    expect(marks(text, term).map((p) => [p.text, p.mark])).toEqual(want);
  });
});
