// Texts of the NATS pages.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  menu: { broker: 'Брокер', streams: 'Потоки', consumers: 'Потребители' },
  streams: { name: 'Имя', subjects: 'Субъекты', messages: 'Сообщения', size: 'Размер' },
};

const en: Translation<typeof ru> = {
  menu: { broker: 'Broker', streams: 'Streams', consumers: 'Consumers' },
  streams: { name: 'Name', subjects: 'Subjects', messages: 'Messages', size: 'Size' },
};

export const natsTexts = defineTexts('nats', ru, en);
