import { describe, expect, it } from 'vitest';
import { sharedRecord, sharedTarget } from './sharedMessage';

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
    ['brokerName=b&streamName=s', undefined],
    ['', undefined],
  ])('%s → %s', (query, target) => {
    expect(sharedTarget(sharedRecord(new URLSearchParams(query)))).toBe(target);
  });
});
