// Texts of the NATS pages.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  menu: { broker: 'Брокер', streams: 'Потоки', consumers: 'Потребители' },
  streams: { favorite: 'Избранное', name: 'Имя', messages: 'Количество сообщений', subjects: 'Темы', size: 'Размер' },
};

const en: Translation<typeof ru> = {
  menu: { broker: 'Broker', streams: 'Streams', consumers: 'Consumers' },
  streams: { favorite: 'Favourite', name: 'Name', messages: 'Number of messages', subjects: 'Subjects', size: 'Size' },
};

export const natsTexts = defineTexts('nats', ru, en);
