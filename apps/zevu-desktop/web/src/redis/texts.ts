// Texts of the Redis pages.
import { defineTexts, type Translation } from '../i18n';

const ru = { menu: { broker: 'Брокер', streams: 'Потоки', consumers: 'Потребители', keys: 'Ключи' } };

const en: Translation<typeof ru> = { menu: { broker: 'Broker', streams: 'Streams', consumers: 'Consumers', keys: 'Keys' } };

export const redisTexts = defineTexts('redis', ru, en);
