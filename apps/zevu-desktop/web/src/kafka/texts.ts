// Texts of the Kafka pages.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  menu: {
    brokers: 'Брокеры',
    topics: 'Топики',
    consumers: 'Потребители',
    components: 'Компоненты',
    schemaRegistry: 'Schema Registry',
    kafkaConnect: 'Kafka Connect',
    ksqlDb: 'KsqlDB',
  },
};

const en: Translation<typeof ru> = {
  menu: {
    brokers: 'Brokers',
    topics: 'Topics',
    consumers: 'Consumers',
    components: 'Components',
    schemaRegistry: 'Schema Registry',
    kafkaConnect: 'Kafka Connect',
    ksqlDb: 'KsqlDB',
  },
};

export const kafkaTexts = defineTexts('kafka', ru, en);
