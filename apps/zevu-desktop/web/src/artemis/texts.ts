// Texts of the ActiveMQ Artemis pages.
import { defineTexts, type Translation } from '../i18n';

const ru = { menu: { broker: 'Брокер', addresses: 'Адреса', consumers: 'Потребители' } };

const en: Translation<typeof ru> = { menu: { broker: 'Broker', addresses: 'Addresses', consumers: 'Consumers' } };

export const artemisTexts = defineTexts('artemis', ru, en);
