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
    // Paths below a menu entry's page are that section's sub-pages.
    pages: [
      { path: 'broker', page: () => import('./broker/BrokerPage') },
      { path: 'broker/info/*', page: () => import('./broker/InfoPage') },
      { path: 'all-queues', page: () => import('./queues/QueuesPage') },
      { path: 'all-queues/:queueName/*', page: () => import('./queue/QueuePage') },
      { path: 'all-exchanges', page: () => import('./exchanges/ExchangesPage') },
      { path: 'all-exchanges/:exchangeName/*', page: () => import('./exchanges/ExchangePage') },
      { path: 'consumers', page: () => import('./broker/ConsumersPage') },
    ],
  },
  staleOn: { FAVORITES_CHANGED: (e) => (e.brokerType === 'RABBITMQ' ? [rabbitmqKeys.all()] : []) },
});
