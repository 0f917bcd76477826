// The texts of every recorded action: its title, what the user did
// ("Вы …") and the same seen by an administrator ("Пользователь {{login}} …").
// The {{name}} places are the action's arguments, as the backend records
// them where it records the action (brokers, templates, message sends); the
// others name what such an action would carry.
import type { Model } from '../api/models';

/** Every action code the interface has texts for: the backend's, and one it may still record. */
export type ActionCode = Model<'ActionEnum'> | 'REDISMQ_UPDATE_STREAM';

export type ActionText = {
  title: string;
  comment: string;
  commentAdmin: string;
};

// [title, verb for "Вы", verb for "Пользователь", what]
type Ru = readonly [string, string, string, string];
// [title, verb, what]
type En = readonly [string, string, string];

const ADD = ['добавили', 'добавил'] as const;
const CREATE = ['создали', 'создал'] as const;
const DELETE = ['удалили', 'удалил'] as const;
const UPDATE = ['изменили', 'изменил'] as const;
const CLOSE = ['закрыли', 'закрыл'] as const;
const PURGE = ['очистили', 'очистил'] as const;
const SEND = ['отправили', 'отправил'] as const;
const SHARE = ['поделились', 'поделился'] as const;
const ENABLE = ['включили', 'включил'] as const;
const DISABLE = ['отключили', 'отключил'] as const;
const LAUNCH = ['запустили', 'запустил'] as const;
const STOP = ['остановили', 'остановил'] as const;

const ARTEMIS_QUEUE = 'очередь {{queueName}} адреса {{addressName}} в брокере {{brokerName}}';
const ARTEMIS_ADDRESS = 'адрес {{addressName}} в брокере {{brokerName}}';
const TOPIC = 'топик {{topicName}} в кластере {{brokerName}}';
const NATS_STREAM = 'стрим {{streamName}} в брокере {{brokerName}}';
const RABBIT_QUEUE = 'очередь {{queueName}} в брокере {{brokerName}}';
const RABBIT_EXCHANGE = 'обменник {{exchangeName}} в брокере {{brokerName}}';
const REDIS_STREAM = 'стрим {{streamName}} в брокере {{brokerName}}';
const REDIS_GROUP = 'группу {{groupName}} стрима {{streamName}} в брокере {{brokerName}}';
const REDIS_CONSUMER = 'потребителя {{consumerName}} группы {{groupName}} стрима {{streamName}} в брокере {{brokerName}}';
const REDIS_KEY = 'ключ {{keyName}} в брокере {{brokerName}}';
const ETCD_KEY = 'ключ {{keyName}} в ETCD {{brokerName}}';
const ETCD_WATCHER = 'наблюдателя {{watcherName}} в ETCD {{brokerName}}';
const TEMPLATE = 'шаблон {{templateName}} для {{queueName}} в брокере {{brokerName}}';
const SCHEDULE = 'расписание {{scheduleName}} сценария {{scenarioName}}';

const RU: Record<Exclude<ActionCode, 'SEND_FEEDBACK' | 'SHARE_MESSAGES'>, Ru> = {
  ADD_SCENARIO: ['Добавление сценария', ...ADD, 'сценарий {{scenarioName}}'],
  ADD_SCENARIO_SCHEDULE: ['Добавление расписания сценария', ...ADD, SCHEDULE],
  ARTEMIS_CLOSE_CONNECTION: ['Закрытие соединения', ...CLOSE, 'соединение {{connectionId}} в брокере {{brokerName}}'],
  ARTEMIS_CLOSE_CONSUMER: ['Закрытие потребителя', ...CLOSE, 'потребителя {{consumerId}} в брокере {{brokerName}}'],
  ARTEMIS_CLOSE_SESSION: ['Закрытие сессии', ...CLOSE, 'сессию {{sessionId}} в брокере {{brokerName}}'],
  ARTEMIS_CREATE_ADDRESS: ['Создание адреса', ...CREATE, ARTEMIS_ADDRESS],
  ARTEMIS_CREATE_QUEUE: ['Создание очереди', ...CREATE, ARTEMIS_QUEUE],
  ARTEMIS_DELETE_ADDRESS: ['Удаление адреса', ...DELETE, ARTEMIS_ADDRESS],
  ARTEMIS_DELETE_QUEUE: ['Удаление очереди', ...DELETE, ARTEMIS_QUEUE],
  ARTEMIS_DISABLE_QUEUE: ['Отключение очереди', ...DISABLE, ARTEMIS_QUEUE],
  ARTEMIS_ENABLE_QUEUE: ['Включение очереди', ...ENABLE, ARTEMIS_QUEUE],
  ARTEMIS_PAUSE_ADDRESS: ['Приостановка адреса', 'приостановили', 'приостановил', ARTEMIS_ADDRESS],
  ARTEMIS_PAUSE_QUEUE: ['Приостановка очереди', 'приостановили', 'приостановил', ARTEMIS_QUEUE],
  ARTEMIS_PURGE_ADDRESS: ['Очистка адреса', ...PURGE, ARTEMIS_ADDRESS],
  ARTEMIS_PURGE_QUEUE: ['Очистка очереди', ...PURGE, ARTEMIS_QUEUE],
  ARTEMIS_RESUME_ADDRESS: ['Возобновление адреса', 'возобновили', 'возобновил', ARTEMIS_ADDRESS],
  ARTEMIS_RESUME_QUEUE: ['Возобновление очереди', 'возобновили', 'возобновил', ARTEMIS_QUEUE],
  ARTEMIS_UPDATE_ADDRESS: ['Изменение адреса', ...UPDATE, ARTEMIS_ADDRESS],
  ARTEMIS_UPDATE_QUEUE: ['Изменение очереди', ...UPDATE, ARTEMIS_QUEUE],
  COPY_BROKER: ['Копирование брокера', 'скопировали', 'скопировал', 'брокер под именем {{brokerName}}'],
  COPY_TEMPLATE: ['Копирование шаблона', 'скопировали', 'скопировал', 'шаблон {{templateName}} в {{queueName}} брокера {{brokerName}}'],
  CREATE_BROKER: ['Добавление брокера', ...ADD, 'брокер {{brokerName}}'],
  CREATE_COLLECTION: ['Создание коллекции', ...CREATE, 'коллекцию {{collectionName}}'],
  CREATE_TEMPLATE: ['Создание шаблона', ...CREATE, TEMPLATE],
  DELETE_BROKER: ['Удаление брокера', ...DELETE, 'брокер {{brokerName}}'],
  DELETE_COLLECTION: ['Удаление коллекции', ...DELETE, 'коллекцию {{collectionName}}'],
  DELETE_SCENARIO: ['Удаление сценария', ...DELETE, 'сценарий {{scenarioName}}'],
  DELETE_SCENARIO_SCHEDULE: ['Удаление расписания сценария', ...DELETE, SCHEDULE],
  DELETE_TEMPLATE: ['Удаление шаблона', ...DELETE, TEMPLATE],
  DISABLE_BROKER: ['Отключение брокера', ...DISABLE, 'брокер {{brokerName}}'],
  ENABLE_BROKER: ['Включение брокера', ...ENABLE, 'брокер {{brokerName}}'],
  ETCD_CREATE_KEY: ['Создание ключа', ...CREATE, ETCD_KEY],
  ETCD_CREATE_WATCHER: ['Создание наблюдателя', ...CREATE, ETCD_WATCHER],
  ETCD_DELETE_KEY: ['Удаление ключа', ...DELETE, ETCD_KEY],
  ETCD_DELETE_WATCHER: ['Удаление наблюдателя', ...DELETE, ETCD_WATCHER],
  ETCD_UPDATE_KEY: ['Изменение ключа', ...UPDATE, ETCD_KEY],
  ETCD_UPDATE_WATCHER: ['Изменение наблюдателя', ...UPDATE, ETCD_WATCHER],
  EXPORT_BROKERS: ['Экспорт брокеров', 'экспортировали', 'экспортировал', 'брокеры, количество: {{count}}'],
  EXPORT_COLLECTION: ['Экспорт коллекции', 'экспортировали', 'экспортировал', 'коллекцию {{collectionName}}'],
  IMPORT_BROKERS: [
    'Импорт брокеров', 'импортировали', 'импортировал',
    'брокеры: создано {{created}}, перезаписано {{overwritten}}, пропущено {{skipped}}, с ошибкой {{failed}}',
  ],
  IMPORT_COLLECTION: ['Импорт коллекции', 'импортировали', 'импортировал', 'коллекцию {{collectionName}}'],
  KAFKA_ANALYZE_TOPIC: ['Анализ топика', ...LAUNCH, 'анализ топика {{topicName}} в кластере {{brokerName}}'],
  KAFKA_CANCEL_TOPIC_ANALYSIS: ['Отмена анализа топика', 'отменили', 'отменил', 'анализ топика {{topicName}} в кластере {{brokerName}}'],
  KAFKA_CHANGE_REPLICATION_FACTOR: [
    'Изменение фактора репликации', ...UPDATE, 'фактор репликации топика {{topicName}} в кластере {{brokerName}} на {{replicationFactor}}',
  ],
  KAFKA_CLONE_TOPIC: ['Клонирование топика', 'клонировали', 'клонировал', 'топик {{topicName}} в кластере {{brokerName}} под именем {{newTopicName}}'],
  KAFKA_CREATE_TOPIC: ['Создание топика', ...CREATE, TOPIC],
  KAFKA_DELETE_MESSAGES: ['Удаление сообщений', ...DELETE, 'сообщения топика {{topicName}} в кластере {{brokerName}}'],
  KAFKA_DELETE_TOPIC: ['Удаление топика', ...DELETE, TOPIC],
  KAFKA_INCREASE_TOPIC_PARTITIONS: [
    'Увеличение числа партиций', 'увеличили', 'увеличил', 'число партиций топика {{topicName}} в кластере {{brokerName}} до {{partitions}}',
  ],
  KAFKA_RECREATE_TOPIC: ['Пересоздание топика', 'пересоздали', 'пересоздал', TOPIC],
  KAFKA_UPDATE_TOPIC: ['Изменение топика', ...UPDATE, 'настройки топика {{topicName}} в кластере {{brokerName}}'],
  LAUNCH_SCENARIO: ['Запуск сценария', ...LAUNCH, 'сценарий {{scenarioName}}'],
  LAUNCH_SCENARIO_SCHEDULE: ['Запуск расписания сценария', ...ENABLE, SCHEDULE],
  NATS_CREATE_STREAM: ['Создание стрима', ...CREATE, NATS_STREAM],
  NATS_DELETE_STREAM: ['Удаление стрима', ...DELETE, NATS_STREAM],
  NATS_PURGE_STREAM: ['Очистка стрима', ...PURGE, NATS_STREAM],
  NATS_UPDATE_STREAM: ['Изменение стрима', ...UPDATE, NATS_STREAM],
  RABBITMQ_ADD_EXCHANGE: ['Создание обменника', ...CREATE, RABBIT_EXCHANGE],
  RABBITMQ_CREATE_QUEUE: ['Создание очереди', ...CREATE, RABBIT_QUEUE],
  RABBITMQ_DELETE_EXCHANGE: ['Удаление обменника', ...DELETE, RABBIT_EXCHANGE],
  RABBITMQ_DELETE_QUEUE: ['Удаление очереди', ...DELETE, RABBIT_QUEUE],
  RABBITMQ_PURGE_QUEUE: ['Очистка очереди', ...PURGE, RABBIT_QUEUE],
  REDISMQ_CREATE_CONSUMER: ['Создание потребителя', ...CREATE, REDIS_CONSUMER],
  REDISMQ_CREATE_GROUP: ['Создание группы', ...CREATE, REDIS_GROUP],
  REDISMQ_CREATE_STREAM: ['Создание стрима', ...CREATE, REDIS_STREAM],
  REDISMQ_DELETE_CONSUMER: ['Удаление потребителя', ...DELETE, REDIS_CONSUMER],
  REDISMQ_DELETE_GROUP: ['Удаление группы', ...DELETE, REDIS_GROUP],
  REDISMQ_DELETE_STREAM: ['Удаление стрима', ...DELETE, REDIS_STREAM],
  REDISMQ_UPDATE_STREAM: ['Изменение стрима', ...UPDATE, REDIS_STREAM],
  REDIS_CREATE_KEY: ['Создание ключа', ...CREATE, REDIS_KEY],
  REDIS_DELETE_KEY: ['Удаление ключа', ...DELETE, REDIS_KEY],
  REDIS_UPDATE_KEY: ['Изменение ключа', ...UPDATE, REDIS_KEY],
  SCENARIO_SHARED: ['Обмен сценарием', ...SHARE, 'сценарием {{scenarioName}} с пользователями: {{recipientLogins}}'],
  SEND_ARTEMIS_MESSAGE: ['Отправка сообщения', ...SEND, 'сообщение в очередь {{queueName}} адреса {{addressName}} в брокере {{brokerName}}'],
  SEND_COLLECTION: ['Отправка коллекции', ...SEND, 'копию коллекции {{collectionName}} пользователям: {{recipientLogins}}'],
  SEND_KAFKA_MESSAGE: ['Отправка сообщения', ...SEND, 'сообщение в топик {{topicName}} кластера {{brokerName}}'],
  SEND_NATS_MESSAGE: ['Отправка сообщения', ...SEND, 'сообщение в стрим {{streamName}} (субъект {{subjectName}}) в брокере {{brokerName}}'],
  SEND_RABBIT_MESSAGE: [
    'Отправка сообщения', ...SEND, 'сообщение в брокер {{brokerName}}: обменник {{exchangeName}}, ключ маршрутизации {{routingKey}}, количество {{count}}',
  ],
  SEND_REDIS_MESSAGE: ['Отправка сообщения', ...SEND, 'сообщение в стрим {{streamName}} в брокере {{brokerName}}'],
  SHARE_COLLECTION: ['Обмен коллекцией', ...SHARE, 'коллекцией {{collectionName}} с пользователями: {{recipientLogins}}'],
  SHARE_CREDENTIALS: ['Обмен соединением', ...SHARE, 'соединением {{credentialName}} с пользователями: {{recipientLogins}}'],
  SHARE_TEMPLATE: ['Обмен шаблоном', ...SHARE, 'шаблоном {{templateName}} для {{queueName}} в брокере {{brokerName}} с пользователями: {{recipientLogins}}'],
  SHARE_TEMPLATES_WITH_USER: ['Обмен шаблонами', ...SHARE, 'шаблонами {{templateNames}} с пользователем {{recipientLogin}}'],
  STOP_SCENARIO: ['Остановка сценария', ...STOP, 'сценарий {{scenarioName}}'],
  STOP_SCENARIO_SCHEDULE: ['Остановка расписания сценария', ...DISABLE, SCHEDULE],
  UPDATE_BROKER: ['Изменение брокера', ...UPDATE, 'брокер {{brokerName}}'],
  UPDATE_COLLECTION: ['Изменение коллекции', ...UPDATE, 'коллекцию {{collectionName}}'],
  UPDATE_PARAMETERS: ['Изменение параметров', ...UPDATE, 'глобальные параметры'],
  UPDATE_PROFILE: ['Изменение профиля', ...UPDATE, 'профиль'],
  UPDATE_SCENARIO: ['Изменение сценария', ...UPDATE, 'сценарий {{scenarioName}}'],
  UPDATE_SCENARIO_SCHEDULE: ['Изменение расписания сценария', ...UPDATE, SCHEDULE],
  UPDATE_TEMPLATE: ['Изменение шаблона', ...UPDATE, TEMPLATE],
};

const EN_ARTEMIS_QUEUE = 'queue {{queueName}} of address {{addressName}} on broker {{brokerName}}';
const EN_ARTEMIS_ADDRESS = 'address {{addressName}} on broker {{brokerName}}';
const EN_TOPIC = 'topic {{topicName}} on cluster {{brokerName}}';
const EN_STREAM = 'stream {{streamName}} on broker {{brokerName}}';
const EN_RABBIT_QUEUE = 'queue {{queueName}} on broker {{brokerName}}';
const EN_RABBIT_EXCHANGE = 'exchange {{exchangeName}} on broker {{brokerName}}';
const EN_REDIS_GROUP = 'group {{groupName}} of stream {{streamName}} on broker {{brokerName}}';
const EN_REDIS_CONSUMER = 'consumer {{consumerName}} of group {{groupName}}, stream {{streamName}} on broker {{brokerName}}';
const EN_REDIS_KEY = 'key {{keyName}} on broker {{brokerName}}';
const EN_ETCD_KEY = 'key {{keyName}} in ETCD {{brokerName}}';
const EN_ETCD_WATCHER = 'watcher {{watcherName}} in ETCD {{brokerName}}';
const EN_TEMPLATE = 'template {{templateName}} for {{queueName}} on broker {{brokerName}}';
const EN_SCHEDULE = 'schedule {{scheduleName}} of scenario {{scenarioName}}';

const EN: Record<keyof typeof RU, En> = {
  ADD_SCENARIO: ['Scenario added', 'added', 'scenario {{scenarioName}}'],
  ADD_SCENARIO_SCHEDULE: ['Scenario schedule added', 'added', EN_SCHEDULE],
  ARTEMIS_CLOSE_CONNECTION: ['Connection closed', 'closed', 'connection {{connectionId}} on broker {{brokerName}}'],
  ARTEMIS_CLOSE_CONSUMER: ['Consumer closed', 'closed', 'consumer {{consumerId}} on broker {{brokerName}}'],
  ARTEMIS_CLOSE_SESSION: ['Session closed', 'closed', 'session {{sessionId}} on broker {{brokerName}}'],
  ARTEMIS_CREATE_ADDRESS: ['Address created', 'created', EN_ARTEMIS_ADDRESS],
  ARTEMIS_CREATE_QUEUE: ['Queue created', 'created', EN_ARTEMIS_QUEUE],
  ARTEMIS_DELETE_ADDRESS: ['Address deleted', 'deleted', EN_ARTEMIS_ADDRESS],
  ARTEMIS_DELETE_QUEUE: ['Queue deleted', 'deleted', EN_ARTEMIS_QUEUE],
  ARTEMIS_DISABLE_QUEUE: ['Queue disabled', 'disabled', EN_ARTEMIS_QUEUE],
  ARTEMIS_ENABLE_QUEUE: ['Queue enabled', 'enabled', EN_ARTEMIS_QUEUE],
  ARTEMIS_PAUSE_ADDRESS: ['Address paused', 'paused', EN_ARTEMIS_ADDRESS],
  ARTEMIS_PAUSE_QUEUE: ['Queue paused', 'paused', EN_ARTEMIS_QUEUE],
  ARTEMIS_PURGE_ADDRESS: ['Address purged', 'purged', EN_ARTEMIS_ADDRESS],
  ARTEMIS_PURGE_QUEUE: ['Queue purged', 'purged', EN_ARTEMIS_QUEUE],
  ARTEMIS_RESUME_ADDRESS: ['Address resumed', 'resumed', EN_ARTEMIS_ADDRESS],
  ARTEMIS_RESUME_QUEUE: ['Queue resumed', 'resumed', EN_ARTEMIS_QUEUE],
  ARTEMIS_UPDATE_ADDRESS: ['Address updated', 'updated', EN_ARTEMIS_ADDRESS],
  ARTEMIS_UPDATE_QUEUE: ['Queue updated', 'updated', EN_ARTEMIS_QUEUE],
  COPY_BROKER: ['Broker copied', 'copied', 'a broker as {{brokerName}}'],
  COPY_TEMPLATE: ['Template copied', 'copied', 'template {{templateName}} to {{queueName}} on broker {{brokerName}}'],
  CREATE_BROKER: ['Broker added', 'added', 'broker {{brokerName}}'],
  CREATE_COLLECTION: ['Collection created', 'created', 'collection {{collectionName}}'],
  CREATE_TEMPLATE: ['Template created', 'created', EN_TEMPLATE],
  DELETE_BROKER: ['Broker deleted', 'deleted', 'broker {{brokerName}}'],
  DELETE_COLLECTION: ['Collection deleted', 'deleted', 'collection {{collectionName}}'],
  DELETE_SCENARIO: ['Scenario deleted', 'deleted', 'scenario {{scenarioName}}'],
  DELETE_SCENARIO_SCHEDULE: ['Scenario schedule deleted', 'deleted', EN_SCHEDULE],
  DELETE_TEMPLATE: ['Template deleted', 'deleted', EN_TEMPLATE],
  DISABLE_BROKER: ['Broker disabled', 'disabled', 'broker {{brokerName}}'],
  ENABLE_BROKER: ['Broker enabled', 'enabled', 'broker {{brokerName}}'],
  ETCD_CREATE_KEY: ['Key created', 'created', EN_ETCD_KEY],
  ETCD_CREATE_WATCHER: ['Watcher created', 'created', EN_ETCD_WATCHER],
  ETCD_DELETE_KEY: ['Key deleted', 'deleted', EN_ETCD_KEY],
  ETCD_DELETE_WATCHER: ['Watcher deleted', 'deleted', EN_ETCD_WATCHER],
  ETCD_UPDATE_KEY: ['Key updated', 'updated', EN_ETCD_KEY],
  ETCD_UPDATE_WATCHER: ['Watcher updated', 'updated', EN_ETCD_WATCHER],
  EXPORT_BROKERS: ['Brokers exported', 'exported', 'brokers, count: {{count}}'],
  EXPORT_COLLECTION: ['Collection exported', 'exported', 'collection {{collectionName}}'],
  IMPORT_BROKERS: ['Brokers imported', 'imported', 'brokers: {{created}} created, {{overwritten}} overwritten, {{skipped}} skipped, {{failed}} failed'],
  IMPORT_COLLECTION: ['Collection imported', 'imported', 'collection {{collectionName}}'],
  KAFKA_ANALYZE_TOPIC: ['Topic analysis', 'started', 'the analysis of topic {{topicName}} on cluster {{brokerName}}'],
  KAFKA_CANCEL_TOPIC_ANALYSIS: ['Topic analysis canceled', 'canceled', 'the analysis of topic {{topicName}} on cluster {{brokerName}}'],
  KAFKA_CHANGE_REPLICATION_FACTOR: ['Replication factor changed', 'changed', 'the replication factor of topic {{topicName}} on cluster {{brokerName}} to {{replicationFactor}}'],
  KAFKA_CLONE_TOPIC: ['Topic cloned', 'cloned', 'topic {{topicName}} on cluster {{brokerName}} as {{newTopicName}}'],
  KAFKA_CREATE_TOPIC: ['Topic created', 'created', EN_TOPIC],
  KAFKA_DELETE_MESSAGES: ['Messages deleted', 'deleted', 'the messages of topic {{topicName}} on cluster {{brokerName}}'],
  KAFKA_DELETE_TOPIC: ['Topic deleted', 'deleted', EN_TOPIC],
  KAFKA_INCREASE_TOPIC_PARTITIONS: ['Partitions increased', 'increased', 'the partitions of topic {{topicName}} on cluster {{brokerName}} to {{partitions}}'],
  KAFKA_RECREATE_TOPIC: ['Topic recreated', 'recreated', EN_TOPIC],
  KAFKA_UPDATE_TOPIC: ['Topic updated', 'updated', 'the settings of topic {{topicName}} on cluster {{brokerName}}'],
  LAUNCH_SCENARIO: ['Scenario launched', 'launched', 'scenario {{scenarioName}}'],
  LAUNCH_SCENARIO_SCHEDULE: ['Scenario schedule started', 'enabled', EN_SCHEDULE],
  NATS_CREATE_STREAM: ['Stream created', 'created', EN_STREAM],
  NATS_DELETE_STREAM: ['Stream deleted', 'deleted', EN_STREAM],
  NATS_PURGE_STREAM: ['Stream purged', 'purged', EN_STREAM],
  NATS_UPDATE_STREAM: ['Stream updated', 'updated', EN_STREAM],
  RABBITMQ_ADD_EXCHANGE: ['Exchange created', 'created', EN_RABBIT_EXCHANGE],
  RABBITMQ_CREATE_QUEUE: ['Queue created', 'created', EN_RABBIT_QUEUE],
  RABBITMQ_DELETE_EXCHANGE: ['Exchange deleted', 'deleted', EN_RABBIT_EXCHANGE],
  RABBITMQ_DELETE_QUEUE: ['Queue deleted', 'deleted', EN_RABBIT_QUEUE],
  RABBITMQ_PURGE_QUEUE: ['Queue purged', 'purged', EN_RABBIT_QUEUE],
  REDISMQ_CREATE_CONSUMER: ['Consumer created', 'created', EN_REDIS_CONSUMER],
  REDISMQ_CREATE_GROUP: ['Group created', 'created', EN_REDIS_GROUP],
  REDISMQ_CREATE_STREAM: ['Stream created', 'created', EN_STREAM],
  REDISMQ_DELETE_CONSUMER: ['Consumer deleted', 'deleted', EN_REDIS_CONSUMER],
  REDISMQ_DELETE_GROUP: ['Group deleted', 'deleted', EN_REDIS_GROUP],
  REDISMQ_DELETE_STREAM: ['Stream deleted', 'deleted', EN_STREAM],
  REDISMQ_UPDATE_STREAM: ['Stream updated', 'updated', EN_STREAM],
  REDIS_CREATE_KEY: ['Key created', 'created', EN_REDIS_KEY],
  REDIS_DELETE_KEY: ['Key deleted', 'deleted', EN_REDIS_KEY],
  REDIS_UPDATE_KEY: ['Key updated', 'updated', EN_REDIS_KEY],
  SCENARIO_SHARED: ['Scenario shared', 'shared', 'scenario {{scenarioName}} with the users: {{recipientLogins}}'],
  SEND_ARTEMIS_MESSAGE: ['Message sent', 'sent', 'a message to queue {{queueName}} of address {{addressName}} on broker {{brokerName}}'],
  SEND_COLLECTION: ['Collection sent', 'sent', 'a copy of collection {{collectionName}} to the users: {{recipientLogins}}'],
  SEND_KAFKA_MESSAGE: ['Message sent', 'sent', 'a message to topic {{topicName}} on cluster {{brokerName}}'],
  SEND_NATS_MESSAGE: ['Message sent', 'sent', 'a message to stream {{streamName}} (subject {{subjectName}}) on broker {{brokerName}}'],
  SEND_RABBIT_MESSAGE: ['Message sent', 'sent', 'a message to broker {{brokerName}}: exchange {{exchangeName}}, routing key {{routingKey}}, count {{count}}'],
  SEND_REDIS_MESSAGE: ['Message sent', 'sent', 'a message to stream {{streamName}} on broker {{brokerName}}'],
  SHARE_COLLECTION: ['Collection shared', 'shared', 'collection {{collectionName}} with the users: {{recipientLogins}}'],
  SHARE_CREDENTIALS: ['Connection shared', 'shared', 'connection {{credentialName}} with the users: {{recipientLogins}}'],
  SHARE_TEMPLATE: ['Template shared', 'shared', 'template {{templateName}} for {{queueName}} on broker {{brokerName}} with the users: {{recipientLogins}}'],
  SHARE_TEMPLATES_WITH_USER: ['Templates shared', 'shared', 'templates {{templateNames}} with the user {{recipientLogin}}'],
  STOP_SCENARIO: ['Scenario stopped', 'stopped', 'scenario {{scenarioName}}'],
  STOP_SCENARIO_SCHEDULE: ['Scenario schedule stopped', 'disabled', EN_SCHEDULE],
  UPDATE_BROKER: ['Broker updated', 'updated', 'broker {{brokerName}}'],
  UPDATE_COLLECTION: ['Collection updated', 'updated', 'collection {{collectionName}}'],
  UPDATE_PARAMETERS: ['Parameters updated', 'updated', 'the global parameters'],
  UPDATE_PROFILE: ['Profile updated', 'updated', 'the profile'],
  UPDATE_SCENARIO: ['Scenario updated', 'updated', 'scenario {{scenarioName}}'],
  UPDATE_SCENARIO_SCHEDULE: ['Scenario schedule updated', 'updated', EN_SCHEDULE],
  UPDATE_TEMPLATE: ['Template updated', 'updated', EN_TEMPLATE],
};

function built<K extends string>(rows: Record<K, ActionText>): Record<K, ActionText> {
  return rows;
}

const ruSpecial = {
  SEND_FEEDBACK: {
    title: 'Создание отзыва',
    comment: 'Вы отправили отзыв. Оценка: {{rating}}. Комментарий: {{comment}}',
    commentAdmin: 'Пользователь {{login}} отправил отзыв. Оценка: {{rating}}. Комментарий: {{comment}}',
  },
  // One login, then several; <0>…</0> is the link of the shared message.
  SHARE_MESSAGES: {
    title: 'Обмен сообщением',
    comment: 'Вы поделились <0>сообщением</0> с пользователем {{logins}}',
    commentAdmin: 'Пользователь {{login}} поделился <0>сообщением</0> с пользователем {{logins}}',
  },
};

const enSpecial: typeof ruSpecial = {
  SEND_FEEDBACK: {
    title: 'Feedback sent',
    comment: 'You sent feedback. Rating: {{rating}}. Comment: {{comment}}',
    commentAdmin: 'User {{login}} sent feedback. Rating: {{rating}}. Comment: {{comment}}',
  },
  SHARE_MESSAGES: {
    title: 'Message shared',
    comment: 'You shared a <0>message</0> with the user {{logins}}',
    commentAdmin: 'User {{login}} shared a <0>message</0> with the user {{logins}}',
  },
};

export const ruActions: Record<ActionCode, ActionText> = built({
  ...(Object.fromEntries(
    Object.entries<Ru>(RU).map(([code, [title, you, they, what]]) => [
      code,
      { title, comment: `Вы ${you} ${what}`, commentAdmin: `Пользователь {{login}} ${they} ${what}` },
    ]),
  ) as Record<keyof typeof RU, ActionText>),
  ...ruSpecial,
});

export const enActions: Record<ActionCode, ActionText> = built({
  ...(Object.fromEntries(
    Object.entries<En>(EN).map(([code, [title, verb, what]]) => [code, { title, comment: `You ${verb} ${what}`, commentAdmin: `User {{login}} ${verb} ${what}` }]),
  ) as Record<keyof typeof RU, ActionText>),
  ...enSpecial,
});

/** The "many users" forms of SHARE_MESSAGES. */
export const ruShareMany = {
  comment: 'Вы поделились <0>сообщением</0> с пользователями: {{logins}}',
  commentAdmin: 'Пользователь {{login}} поделился <0>сообщением</0> с пользователями: {{logins}}',
};
export const enShareMany: typeof ruShareMany = {
  comment: 'You shared a <0>message</0> with the users: {{logins}}',
  commentAdmin: 'User {{login}} shared a <0>message</0> with the users: {{logins}}',
};
