// The page a shared Artemis message opens: its queue's messages under its address, the message chosen.
import { sharedMessageQuery } from '../shared/sharedMessageLink';
import { artemisPaths } from './paths';

export const artemisSharedMessage = (m: Readonly<Record<string, string | undefined>>) =>
  m.brokerName && m.addressName && m.queueName ? `${artemisPaths.queue(m.brokerName, m.addressName, m.queueName, 'messages')}${sharedMessageQuery({ id: m.id })}` : undefined;
