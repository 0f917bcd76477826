import { defineArea } from '../frame/manifest';
import { rabbitSharedMessage } from './sharedMessage';
import { rabbitFavorites } from './favorites';
import { rabbitDestination } from './destination';
import { rabbitQueue, rabbitExchange } from './variants';
import { rabbitmqKeys } from './keys';
import { rabbitmqTexts } from './texts';

export default defineArea({
  id: 'rabbitmq',
  texts: rabbitmqTexts,
  keys: rabbitmqKeys,
  permission: 'canViewRabbitMQBroker',
  family: {
    type: 'RABBITMQ',
    label: 'RabbitMQ',
    icon: { letters: 'R', color: '#ff6600' },
    register: () => import('./register'),
    sharedMessagePage: rabbitSharedMessage,
    favorites: rabbitFavorites,
    destination: rabbitDestination,
    variants: [rabbitQueue, rabbitExchange],
    templated: (q) => (q.type === 'TOPIC' ? rabbitExchange : rabbitQueue).id,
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
