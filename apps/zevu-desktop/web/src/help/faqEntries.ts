// The help page's entries, in display order. A step is a line of text or a
// line with nested steps. Inside a line, "[plus]" and the other names of
// FAQ_ICONS draw that button's picture, and "[[Создать]]" draws a button
// caption as a small button.
import type { Role } from '../shared/roles';

export type FaqStep = string | { text: string; steps: FaqStep[] };

export interface FaqPart {
  question: string;
  steps: FaqStep[];
}

export interface FaqEntry {
  id: number;
  permRoles?: Role[];
  ru?: FaqPart;
  en?: FaqPart;
}

export const FAQ_ICONS = ['plus', 'bin', 'star', 'pencil', 'dots', 'tick', 'clear', 'down', 'info', 'user'] as const;
export type FaqIcon = (typeof FAQ_ICONS)[number];

const admin: Role[] = ['admin'];

export const FAQ_ENTRIES: FaqEntry[] = [
  {
    id: 1,
    ru: { question: 'Как сменить язык интерфейса?', steps: ['Нажмите на значок пользователя [user] в правом верхнем углу.', 'Выберите пункт «Язык» и нужный язык.'] },
    en: { question: 'How do I change the interface language?', steps: ['Click the user icon [user] in the top right corner.', 'Choose "Language" and the language you want.'] },
  },
  {
    id: 2,
    ru: { question: 'Как сменить тему оформления?', steps: ['Нажмите на значок пользователя [user] в правом верхнем углу.', 'Переключите тему: светлая или тёмная.'] },
    en: { question: 'How do I change the theme?', steps: ['Click the user icon [user] in the top right corner.', 'Switch the theme: light or dark.'] },
  },
  {
    id: 3,
    ru: {
      question: 'Как создать топик?',
      steps: [
        'Откройте кластер Kafka и вкладку «Топики».',
        'Нажмите [[Создать топик]].',
        { text: 'Заполните форму:', steps: ['Имя топика (изменить его потом нельзя).', 'Количество партиций.', 'Дополнительные настройки, если нужны.'] },
        'Нажмите [[Создать]].',
      ],
    },
    en: {
      question: 'How do I create a topic?',
      steps: [
        'Open a Kafka cluster and its "Topics" tab.',
        'Click [[Create topic]].',
        { text: 'Fill in the form:', steps: ['The topic name (it cannot be changed later).', 'The number of partitions.', 'Optional settings, when needed.'] },
        'Click [[Create]].',
      ],
    },
  },
  {
    id: 4,
    ru: {
      question: 'Как отправить сообщение в топик?',
      steps: [
        'Откройте топик и нажмите [[Отправить сообщение]].',
        { text: 'Заполните поля:', steps: ['Партиция.', 'Тип ключа и тип значения.', 'Ключ и значение.', 'Заголовки [plus].'] },
        'Нажмите [[Отправить]].',
      ],
    },
    en: {
      question: 'How do I send a message to a topic?',
      steps: [
        'Open the topic and click [[Send message]].',
        { text: 'Fill in the fields:', steps: ['Partition.', 'Key type and value type.', 'Key and value.', 'Headers [plus].'] },
        'Click [[Send]].',
      ],
    },
  },
  {
    id: 5,
    ru: { question: 'Как отправить сообщение, не открывая топик?', steps: ['В списке топиков нажмите [dots] в строке топика.', 'Выберите «Отправить сообщение» и заполните форму.', 'Нажмите [[Отправить]].'] },
    en: { question: 'How do I send a message without opening the topic?', steps: ['In the topic list click [dots] in the topic\'s row.', 'Choose "Send message" and fill in the form.', 'Click [[Send]].'] },
  },
  {
    id: 6,
    ru: { question: 'Как отправить сообщение по шаблону?', steps: ['Откройте вкладку «Шаблоны» топика.', 'Нажмите [dots] в строке шаблона и выберите «Отправить».', 'Проверьте поля и нажмите [[Отправить]].'] },
    en: { question: 'How do I send a message from a template?', steps: ['Open the topic\'s "Templates" tab.', 'Click [dots] in the template\'s row and choose "Send".', 'Check the fields and click [[Send]].'] },
  },
  {
    id: 7,
    ru: {
      question: 'Как найти и посмотреть отправленное сообщение?',
      steps: ['Откройте вкладку «Сообщения» топика.', { text: 'Задайте фильтр:', steps: ['Партиция и смещение или время.', 'Текст для поиска в ключе или значении.'] }, 'Нажмите на строку сообщения, чтобы раскрыть его [down].'],
    },
    en: {
      question: 'How do I find and view a sent message?',
      steps: ['Open the topic\'s "Messages" tab.', { text: 'Set the filter:', steps: ['Partition and offset or time.', 'A text to search for in the key or value.'] }, 'Click the message\'s row to expand it [down].'],
    },
  },
  {
    id: 8,
    ru: { question: 'Как посмотреть потребителей топика?', steps: ['Откройте топик.', 'Перейдите на вкладку «Потребители».'] },
    en: { question: 'How do I see a topic\'s consumers?', steps: ['Open the topic.', 'Go to the "Consumers" tab.'] },
  },
  {
    id: 9,
    ru: { question: 'Как посмотреть настройки топика?', steps: ['Откройте топик.', 'Перейдите на вкладку «Настройки»; значок [info] поясняет настройку.'] },
    en: { question: 'How do I view a topic\'s settings?', steps: ['Open the topic.', 'Go to the "Settings" tab; the [info] mark explains a setting.'] },
  },
  {
    id: 10,
    ru: { question: 'Как добавить топик в избранное?', steps: ['Нажмите на звезду [star] рядом с именем топика.', 'Избранные топики стоят в списке первыми.'] },
    en: { question: 'How do I add a topic to favourites?', steps: ['Click the star [star] beside the topic\'s name.', 'Favourite topics come first in the list.'] },
  },
  {
    id: 11,
    ru: { question: 'Как очистить сообщения топика?', steps: ['В строке топика нажмите [dots] и выберите «Очистить».', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I clear a topic\'s messages?', steps: ['Click [dots] in the topic\'s row and choose "Clear".', 'Confirm: [[Yes]].'] },
  },
  {
    id: 12,
    ru: { question: 'Как очистить отдельные партиции?', steps: ['Откройте вкладку «Обзор» топика.', 'Отметьте партиции [tick].', 'Нажмите [[Очистить]] и подтвердите.'] },
    en: { question: 'How do I clear single partitions?', steps: ['Open the topic\'s "Overview" tab.', 'Tick the partitions [tick].', 'Click [[Clear]] and confirm.'] },
  },
  {
    id: 13,
    ru: {
      question: 'Как пересоздать топик?',
      steps: ['Пересоздание сбрасывает смещения и удаляет потребителей.', 'В строке топика нажмите [dots] и выберите «Пересоздать».', 'Подтвердите действие: [[Да]].'],
    },
    en: {
      question: 'How do I re-create a topic?',
      steps: ['Re-creating resets the offsets and drops the consumers.', 'Click [dots] in the topic\'s row and choose "Re-create".', 'Confirm: [[Yes]].'],
    },
  },
  {
    id: 19,
    permRoles: admin,
    ru: {
      question: 'Как добавить брокер?',
      steps: ['В боковом меню откройте список брокеров.', 'Нажмите [[Добавить]] [plus].', 'Заполните обязательные поля и подтвердите: [[Сохранить]].'],
    },
    en: {
      question: 'How do I add a broker?',
      steps: ['Open the broker list from the side menu.', 'Click [[Add]] [plus].', 'Fill in the required fields and confirm: [[Save]].'],
    },
  },
  {
    id: 22,
    permRoles: admin,
    ru: { question: 'Как включить или выключить брокер?', steps: ['Откройте список брокеров.', 'Переключите выключатель в строке брокера.'] },
    en: { question: 'How do I switch a broker on or off?', steps: ['Open the broker list.', 'Flip the switch in the broker\'s row.'] },
  },
  {
    id: 23,
    permRoles: admin,
    ru: { question: 'Как посмотреть атрибуты брокера?', steps: ['Откройте список брокеров.', 'Нажмите на имя брокера или [info] в его строке.'] },
    en: { question: 'How do I view a broker\'s attributes?', steps: ['Open the broker list.', 'Click the broker\'s name or [info] in its row.'] },
  },
  {
    id: 14,
    ru: { question: 'Как удалить топик?', steps: ['В строке топика нажмите [dots] и выберите «Удалить» [bin].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I delete a topic?', steps: ['Click [dots] in the topic\'s row and choose "Delete" [bin].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 15,
    ru: { question: 'Как создать шаблон сообщения?', steps: ['Откройте вкладку «Шаблоны» топика.', 'Нажмите [[Создать шаблон]] [plus].', 'Задайте имя, ключ, значение и заголовки, затем [[Сохранить]].'] },
    en: { question: 'How do I create a message template?', steps: ['Open the topic\'s "Templates" tab.', 'Click [[Create template]] [plus].', 'Give the name, key, value and headers, then [[Save]].'] },
  },
  {
    id: 16,
    ru: {
      question: 'Как изменить шаблон сообщения?',
      steps: ['Во вкладке «Шаблоны» нажмите [pencil] в строке шаблона.', { text: 'Измените поля:', steps: ['Типы ключа и значения.', 'Ключ и значение.', 'Заголовки.'] }, 'Нажмите [[Сохранить]].'],
    },
    en: {
      question: 'How do I change a message template?',
      steps: ['On the "Templates" tab click [pencil] in the template\'s row.', { text: 'Change the fields:', steps: ['Key and value types.', 'Key and value.', 'Headers.'] }, 'Click [[Save]].'],
    },
  },
  {
    id: 17,
    ru: { question: 'Как поделиться шаблоном?', steps: ['Во вкладке «Шаблоны» нажмите [dots] в строке шаблона и выберите «Поделиться».', 'Выберите пользователей [down] и нажмите [[Поделиться]].'] },
    en: { question: 'How do I share a template?', steps: ['On the "Templates" tab click [dots] in the template\'s row and choose "Share".', 'Choose the users [down] and click [[Share]].'] },
  },
  {
    id: 18,
    ru: {
      question: 'Как настроить предпросмотр поля в таблице сообщений?',
      steps: [
        'Во вкладке «Сообщения» откройте настройки предпросмотра.',
        'Задайте отображаемое имя и путь JSON вида parentField.parentField.[...].field.',
        'В каждой строке таблицы появится имя, ": " и значение по этому пути.',
      ],
    },
    en: {
      question: 'How do I preview a field in the messages table?',
      steps: [
        'On the "Messages" tab open the preview settings.',
        'Give a display name and a JSON path such as parentField.parentField.[...].field.',
        'Every row of the table then shows the name, ": " and the value at that path.',
      ],
    },
  },
  {
    id: 21,
    permRoles: admin,
    ru: { question: 'Как изменить брокер?', steps: ['В списке брокеров нажмите [dots] в строке брокера и выберите «Изменить» [pencil].', 'Измените поля и подтвердите: [[Сохранить]].'] },
    en: { question: 'How do I change a broker?', steps: ['In the broker list click [dots] in the broker\'s row and choose "Edit" [pencil].', 'Change the fields and confirm: [[Save]].'] },
  },
  {
    id: 20,
    permRoles: admin,
    ru: { question: 'Как удалить брокер?', steps: ['В списке брокеров нажмите [dots] в строке брокера и выберите «Удалить» [bin].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I delete a broker?', steps: ['In the broker list click [dots] in the broker\'s row and choose "Delete" [bin].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 24,
    ru: {
      question: 'Как создать очередь RabbitMQ?',
      steps: ['Откройте брокер RabbitMQ и вкладку «Очереди».', 'Нажмите [[Создать]] [plus].', { text: 'Задайте:', steps: ['Имя (изменить его потом нельзя).', 'Тип: Classic, Quorum или Stream.'] }, 'Нажмите [[Создать]].'],
    },
    en: {
      question: 'How do I create a RabbitMQ queue?',
      steps: ['Open a RabbitMQ broker and its "Queues" tab.', 'Click [[Create]] [plus].', { text: 'Give:', steps: ['The name (it cannot be changed later).', 'The type: Classic, Quorum or Stream.'] }, 'Click [[Create]].'],
    },
  },
  {
    id: 25,
    ru: {
      question: 'Как создать адрес ActiveMQ Artemis?',
      steps: ['Откройте брокер ActiveMQ Artemis и вкладку «Адреса».', 'Нажмите [[Создать]] [plus].', 'Задайте имя (изменить его потом нельзя) и тип маршрутизации [down].', 'Нажмите [[Создать]].'],
    },
    en: {
      question: 'How do I create an ActiveMQ Artemis address?',
      steps: ['Open an ActiveMQ Artemis broker and its "Addresses" tab.', 'Click [[Create]] [plus].', 'Give the name (it cannot be changed later) and the routing type [down].', 'Click [[Create]].'],
    },
  },
  {
    id: 26,
    ru: {
      question: 'Как создать обменник RabbitMQ?',
      steps: ['Откройте брокер RabbitMQ и вкладку «Обменники».', 'Нажмите [[Создать]] [plus].', 'Задайте имя (изменить его потом нельзя) и тип [down].', 'Нажмите [[Создать]].'],
    },
    en: {
      question: 'How do I create a RabbitMQ exchange?',
      steps: ['Open a RabbitMQ broker and its "Exchanges" tab.', 'Click [[Create]] [plus].', 'Give the name (it cannot be changed later) and the type [down].', 'Click [[Create]].'],
    },
  },
  {
    id: 27,
    ru: {
      question: 'Как создать глобальный параметр?',
      steps: [
        { text: 'Откройте глобальные параметры одним из способов:', steps: ['Меню пользователя [user] → «Глобальные параметры».', 'Кнопка настроек в окне отправки сообщения.'] },
        'Нажмите [plus], задайте имя, тип и значение.',
        'Нажмите [[Сохранить]].',
      ],
    },
    en: {
      question: 'How do I create a global parameter?',
      steps: [
        { text: 'Open the global parameters in one of two ways:', steps: ['The user menu [user] → "Global parameters".', 'The settings button of the send-message dialog.'] },
        'Click [plus], give the name, type and value.',
        'Click [[Save]].',
      ],
    },
  },
  {
    id: 28,
    ru: { question: 'Как посмотреть настройки очереди?', steps: ['Откройте очередь ActiveMQ Artemis или RabbitMQ.', 'Перейдите на вкладку «Настройки».'] },
    en: { question: 'How do I view a queue\'s settings?', steps: ['Open an ActiveMQ Artemis or RabbitMQ queue.', 'Go to the "Settings" tab.'] },
  },
  {
    id: 29,
    ru: {
      question: 'Как удалить глобальный параметр?',
      steps: [
        { text: 'Откройте глобальные параметры одним из способов:', steps: ['Меню пользователя [user] → «Глобальные параметры».', 'Кнопка настроек в окне отправки сообщения.'] },
        'Нажмите [bin] в строке параметра и подтвердите.',
      ],
    },
    en: {
      question: 'How do I delete a global parameter?',
      steps: [
        { text: 'Open the global parameters in one of two ways:', steps: ['The user menu [user] → "Global parameters".', 'The settings button of the send-message dialog.'] },
        'Click [bin] in the parameter\'s row and confirm.',
      ],
    },
  },
  {
    id: 30,
    ru: { question: 'Как добавить адрес ActiveMQ Artemis в избранное?', steps: ['В строке адреса нажмите [dots].', 'Выберите «В избранное» [star].'] },
    en: { question: 'How do I add an ActiveMQ Artemis address to favourites?', steps: ['Click [dots] in the address\'s row.', 'Choose "Add to favourites" [star].'] },
  },
  {
    id: 31,
    ru: { question: 'Как убрать адрес ActiveMQ Artemis из избранного?', steps: ['В строке адреса нажмите [dots].', 'Выберите «Убрать из избранного».'] },
    en: { question: 'How do I remove an ActiveMQ Artemis address from favourites?', steps: ['Click [dots] in the address\'s row.', 'Choose "Remove from favourites".'] },
  },
  {
    id: 32,
    ru: { question: 'Как удалить адрес ActiveMQ Artemis?', steps: ['В строке адреса нажмите [dots] и выберите «Удалить» [bin].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I delete an ActiveMQ Artemis address?', steps: ['Click [dots] in the address\'s row and choose "Delete" [bin].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 33,
    ru: { question: 'Как приостановить адрес ActiveMQ Artemis?', steps: ['В строке адреса нажмите [dots].', 'Выберите «Приостановить».'] },
    en: { question: 'How do I pause an ActiveMQ Artemis address?', steps: ['Click [dots] in the address\'s row.', 'Choose "Pause".'] },
  },
  {
    id: 34,
    ru: { question: 'Как возобновить адрес ActiveMQ Artemis?', steps: ['В строке адреса нажмите [dots].', 'Выберите «Возобновить».'] },
    en: { question: 'How do I resume an ActiveMQ Artemis address?', steps: ['Click [dots] in the address\'s row.', 'Choose "Resume".'] },
  },
  {
    id: 35,
    ru: { question: 'Как очистить адрес ActiveMQ Artemis?', steps: ['В строке адреса нажмите [dots] и выберите «Очистить» [clear].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I clear an ActiveMQ Artemis address?', steps: ['Click [dots] in the address\'s row and choose "Clear" [clear].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 36,
    ru: { question: 'Как выключить очередь в адресе ActiveMQ Artemis?', steps: ['Откройте адрес и вкладку «Очереди».', 'В строке очереди нажмите [dots] и выберите «Выключить».'] },
    en: { question: 'How do I switch off a queue of an ActiveMQ Artemis address?', steps: ['Open the address and its "Queues" tab.', 'Click [dots] in the queue\'s row and choose "Switch off".'] },
  },
  {
    id: 37,
    ru: { question: 'Как включить очередь в адресе ActiveMQ Artemis?', steps: ['Откройте адрес и вкладку «Очереди».', 'В строке очереди нажмите [dots] и выберите «Включить».'] },
    en: { question: 'How do I switch on a queue of an ActiveMQ Artemis address?', steps: ['Open the address and its "Queues" tab.', 'Click [dots] in the queue\'s row and choose "Switch on".'] },
  },
  {
    id: 38,
    ru: { question: 'Как приостановить очередь в адресе ActiveMQ Artemis?', steps: ['Откройте адрес и вкладку «Очереди».', 'В строке очереди нажмите [dots] и выберите «Приостановить».'] },
    en: { question: 'How do I pause a queue of an ActiveMQ Artemis address?', steps: ['Open the address and its "Queues" tab.', 'Click [dots] in the queue\'s row and choose "Pause".'] },
  },
  {
    id: 39,
    ru: { question: 'Как возобновить очередь в адресе ActiveMQ Artemis?', steps: ['Откройте адрес и вкладку «Очереди».', 'В строке очереди нажмите [dots] и выберите «Возобновить».'] },
    en: { question: 'How do I resume a queue of an ActiveMQ Artemis address?', steps: ['Open the address and its "Queues" tab.', 'Click [dots] in the queue\'s row and choose "Resume".'] },
  },
  {
    id: 40,
    ru: { question: 'Как добавить очередь в избранное?', steps: ['Откройте список очередей ActiveMQ Artemis или RabbitMQ.', 'Нажмите на звезду [star] в строке очереди.'] },
    en: { question: 'How do I add a queue to favourites?', steps: ['Open the queue list of ActiveMQ Artemis or RabbitMQ.', 'Click the star [star] in the queue\'s row.'] },
  },
  {
    id: 41,
    ru: { question: 'Как убрать очередь из избранного?', steps: ['Откройте список очередей ActiveMQ Artemis или RabbitMQ.', 'Нажмите на закрашенную звезду [star] в строке очереди.'] },
    en: { question: 'How do I remove a queue from favourites?', steps: ['Open the queue list of ActiveMQ Artemis or RabbitMQ.', 'Click the filled star [star] in the queue\'s row.'] },
  },
  {
    id: 42,
    ru: { question: 'Как очистить очередь RabbitMQ?', steps: ['В строке очереди нажмите [dots] и выберите «Очистить» [clear].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I purge a RabbitMQ queue?', steps: ['Click [dots] in the queue\'s row and choose "Purge" [clear].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 43,
    ru: { question: 'Как удалить очередь RabbitMQ?', steps: ['В строке очереди нажмите [dots] и выберите «Удалить» [bin].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I delete a RabbitMQ queue?', steps: ['Click [dots] in the queue\'s row and choose "Delete" [bin].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 44,
    ru: { question: 'Как удалить обменник RabbitMQ?', steps: ['В строке обменника нажмите [dots] и выберите «Удалить» [bin].', 'Подтвердите действие: [[Да]].'] },
    en: { question: 'How do I delete a RabbitMQ exchange?', steps: ['Click [dots] in the exchange\'s row and choose "Delete" [bin].', 'Confirm: [[Yes]].'] },
  },
  {
    id: 45,
    ru: {
      question: 'Как отправить сообщение в очередь?',
      steps: [
        'Откройте очередь и нажмите [[Отправить сообщение]].',
        { text: 'ActiveMQ Artemis:', steps: ['Тело сообщения.', 'Заголовки [plus].'] },
        { text: 'RabbitMQ:', steps: ['Режим доставки и кодировка содержимого [down].', 'Тело сообщения.', 'Свойства сообщения и заголовки [plus].'] },
        'Нажмите [[Отправить]].',
      ],
    },
    en: {
      question: 'How do I send a message to a queue?',
      steps: [
        'Open the queue and click [[Send message]].',
        { text: 'ActiveMQ Artemis:', steps: ['The body.', 'Headers [plus].'] },
        { text: 'RabbitMQ:', steps: ['Delivery mode and payload encoding [down].', 'The body.', 'Message properties and headers [plus].'] },
        'Click [[Send]].',
      ],
    },
  },
];
