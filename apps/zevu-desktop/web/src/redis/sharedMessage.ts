// The page a shared Redis message opens: its group's messages, the consumer and the entry chosen.
import { sharedMessageQuery } from '../shared/sharedMessageLink';
import { redisPaths } from './paths';

export const redisSharedMessage = (m: Readonly<Record<string, string | undefined>>) =>
  m.brokerName && m.streamName && m.groupName
    ? `${redisPaths.group(m.brokerName, m.streamName, m.groupName)}/messages${sharedMessageQuery({ consumerName: m.consumerName, id: m.id })}`
    : undefined;
