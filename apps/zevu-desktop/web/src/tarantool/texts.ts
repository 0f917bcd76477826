// Texts of the Tarantool pages.
import { defineTexts, type Translation } from '../i18n';

const ru = { menu: { broker: 'Брокер', spaces: 'Пространства', queues: 'Очереди' } };

const en: Translation<typeof ru> = { menu: { broker: 'Broker', spaces: 'Spaces', queues: 'Queues' } };

export const tarantoolTexts = defineTexts('tarantool', ru, en);
