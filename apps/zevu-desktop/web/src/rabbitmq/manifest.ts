import { defineArea } from '../frame/manifest';
import { rabbitmqKeys } from './keys';
import { rabbitmqTexts } from './texts';

export default defineArea({
  id: 'rabbitmq',
  texts: rabbitmqTexts,
  keys: rabbitmqKeys,
  permission: 'canViewRabbitMQBroker',
  family: {
    type: 'RABBITMQ',
    param: 'rabbitMQBrokerName',
    menu: [
      { path: 'broker', label: 'menu.broker', permission: 'canViewRabbitMQBroker' },
      { path: 'all-queues', label: 'menu.queues', permission: 'canViewRabbitMQBrokerQueues' },
      { path: 'all-exchanges', label: 'menu.exchanges', permission: 'canViewRabbitMQBrokerExchanges' },
      { path: 'consumers', label: 'menu.consumers', permission: 'canViewRabbitMQBrokerConsumers' },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'RABBITMQ' ? [rabbitmqKeys.all()] : []) },
});
