// The page a shared NATS message opens: its stream's messages, the message chosen (a record naming a group is a Redis one).
import { sharedMessageQuery } from '../shared/sharedMessageLink';
import { natsPaths } from './paths';

export const natsSharedMessage = (m: Readonly<Record<string, string | undefined>>) =>
  m.brokerName && m.streamName && m.seq && !m.groupName ? `${natsPaths.stream(m.brokerName, m.streamName, 'messages')}${sharedMessageQuery({ seq: m.seq })}` : undefined;
