// The page a shared RabbitMQ message opens: its queue's messages (a record naming an address is an Artemis one).
import { rabbitPaths } from './paths';

export const rabbitSharedMessage = (m: Readonly<Record<string, string | undefined>>) =>
  m.brokerName && m.queueName && !m.addressName ? rabbitPaths.queue(m.brokerName, m.queueName, 'messages') : undefined;
