// Texts of the RabbitMQ pages.
import { defineTexts, type Translation } from '../i18n';

const ru = { menu: { broker: 'Брокер', queues: 'Очереди', exchanges: 'Точки обмена', consumers: 'Потребители' } };

const en: Translation<typeof ru> = { menu: { broker: 'Broker', queues: 'Queues', exchanges: 'Exchanges', consumers: 'Consumers' } };

export const rabbitmqTexts = defineTexts('rabbitmq', ru, en);
