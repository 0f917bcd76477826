import { describe, expect, it } from 'vitest';
import { AREAS } from '../areas';
import { indexAreas } from '../frame/areaIndex';
import { toastLink } from '../frame/live';
import { liveTexts } from './texts';
import { liveConnectHeaders, QUEUES, routeLiveFrame, type LiveOutcome } from './frameChannel';

// What a frame makes stale: the frame's own reads and those the page areas name for its event.
const index = indexAreas(AREAS);
const staleAfter = (out: LiveOutcome | null) => (out ? [...out.stale, ...index.stale(out.event)] : null);
// The address a click on the toast opens, as the frame reads it from the page areas.
const linkOf = (out: LiveOutcome | null) => (out?.toast ? toastLink(index, out.toast.opens) : null);

const env = (type: string, payload: unknown) => JSON.stringify({ type, payload, timestamp: '2026-01-02T03:04:05Z' });

describe('frame live channel', () => {
  it.each([
    ['RUNNING', 'SCENARIO_STARTED', 'info'],
    ['DONE', 'SCENARIO_DONE', 'success'],
    ['CANCELED', 'SCENARIO_CANCELED', 'warning'],
    ['ERROR', 'SCENARIO_FAILED', 'error'],
  ])('scenario %s shows %s as %s and re-reads the scenario lists', (status, event, kind) => {
    const out = routeLiveFrame(QUEUES.scenario, env('SCENARIO_STATUS', { scenarioId: 12, scenarioName: 'nightly', status, errorMessage: status === 'ERROR' ? 'boom' : undefined }));
    expect(out?.toast).toEqual({
      kind, titleKey: `notifications.subtype.${event}.title`, messageKey: `notifications.subtype.${event}.message`,
      values: { scenarioName: 'nightly', errors: status === 'ERROR' ? 'boom' : '' }, opens: { scenario: 12 }, duration: 8,
    });
    expect(linkOf(out)).toBe('/ui/scenarios/list/12');
    expect(staleAfter(out)).toEqual([['scenarios', 'list'], ['scenarios', 'group'], ['scenarios', 'monitoring'], ['scenarios', 'one', 12]]);
  });

  it.each(['CREATED', 'UNKNOWN'])('scenario %s shows no toast but re-reads', (status) => {
    const out = routeLiveFrame(QUEUES.scenario, env('SCENARIO_STATUS', { scenarioId: 1, scenarioName: 'a', status }));
    expect(out?.toast).toBeNull();
    expect(staleAfter(out)?.length).toBe(4);
  });

  it.each([
    [{ status: 'RUNNING' }, 'success', 'BROKER_STATUS_CHANGED'],
    [{ status: 'ERROR' }, 'error', 'BROKER_STATUS_CHANGED'],
    [{ status: 'STARTED' }, 'info', 'BROKER_STATUS_CHANGED'],
    [{ status: 'ERROR', autoDisabled: true }, 'warning', 'BROKER_AUTO_DISABLED'],
  ])('broker status %o shows a %s toast', (extra, kind, event) => {
    const out = routeLiveFrame(QUEUES.broker, env('BROKER_STATUS', { brokerName: 'main', brokerType: 'RABBITMQ', ...extra }));
    expect(out?.toast).toMatchObject({ kind, titleKey: `notifications.subtype.${event}.title` });
    expect(linkOf(out)).toBe('/ui/brokers/rabbitmq/main');
    expect(staleAfter(out)).toEqual([['getBrokers'], ['getBrokersOrder'], ['kafka', 'clusters']]);
  });

  it.each([
    ['KAFKA', '/ui/brokers/kafka/b'], ['KSQLDB', '/ui/brokers/kafka/b'], ['ARTEMIS', '/ui/brokers/artemis/b'],
    ['REDIS', '/ui/brokers/redis/b'], ['NATS', '/ui/brokers/nats/b'], ['ETCD', '/ui/brokers/etcd/b'], ['TARANTOOL', '/ui/brokers/tarantool/b'],
  ])('a %s broker opens %s', (type, link) => {
    expect(linkOf(routeLiveFrame(QUEUES.broker, env('BROKER_STATUS', { brokerName: 'b', brokerType: type, status: 'RUNNING' })))).toBe(link);
  });

  it('a notification re-reads the bell and the list without a toast', () => {
    const out = routeLiveFrame(QUEUES.notification, env('NOTIFICATION', { notificationId: 3, sender: 's', notificationType: 'OTHER', notificationSubType: 'X', messageArgs: {} }));
    expect(out?.toast).toBeNull();
    expect(staleAfter(out)).toEqual([['getUnreadNotifications'], ['notifications', 'list']]);
  });

  it.each([
    ['not JSON', QUEUES.broker, '{nope'],
    ['not an object', QUEUES.broker, '[1]'],
    ['another queue\'s type', QUEUES.broker, env('NOTIFICATION', { notificationId: 3, sender: 's', notificationType: 'O', notificationSubType: 'X', messageArgs: {} })],
    ['broker envelope on the scenario queue', QUEUES.scenario, env('BROKER_STATUS', { brokerName: 'b', brokerType: 'KAFKA', status: 'RUNNING' })],
    ['missing scenario name', QUEUES.scenario, env('SCENARIO_STATUS', { scenarioId: 1, status: 'DONE' })],
    ['unknown broker type', QUEUES.broker, env('BROKER_STATUS', { brokerName: 'b', brokerType: 'MQTT', status: 'RUNNING' })],
    ['payload not an object', QUEUES.notification, env('NOTIFICATION', 'x')],
    ['notification without its arguments', QUEUES.notification, env('NOTIFICATION', { notificationId: 3, sender: 's', notificationType: 'O', notificationSubType: 'X' })],
  ])('drops a frame: %s', (_, queue, body) => {
    expect(routeLiveFrame(queue, body)).toBeNull();
  });

  it('every toast text exists in both languages', () => {
    for (const t of [liveTexts.ru, liveTexts.en]) {
      for (const event of ['SCENARIO_STARTED', 'SCENARIO_DONE', 'SCENARIO_CANCELED', 'SCENARIO_FAILED', 'BROKER_STATUS_CHANGED', 'BROKER_AUTO_DISABLED'] as const) {
        expect(t.notifications.subtype[event].title).toBeTruthy();
        expect(t.notifications.subtype[event].message).toMatch(/\{\{(scenarioName|brokerName)\}\}/);
      }
    }
  });

  it('connect headers: none inside the shell, the bearer token in a browser', () => {
    expect(liveConnectHeaders(true, 'tok')).toEqual({});
    expect(liveConnectHeaders(false, null)).toEqual({});
    expect(liveConnectHeaders(false, 'tok')).toEqual({ Authorization: 'Bearer tok' });
  });
});
