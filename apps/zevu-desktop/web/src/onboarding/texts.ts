// Texts of the onboarding tours and the release notes.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  tour: {
    next: 'Далее',
    prev: 'Назад',
    finish: 'Завершить',
    close: 'Закрыть обучение',
    step: 'Шаг {{current}} из {{total}}',
  },
  steps: {
    dashboard: {
      sidebar: { title: 'Навигация', description: 'Здесь расположены доступные вам разделы приложения. Меню можно свернуть' },
      search: { title: 'Поиск', description: 'Быстрый поиск по брокерам, шаблонам и избранному' },
      notifications: { title: 'Уведомления', description: 'Здесь отображаются уведомления о событиях в системе' },
      user: { title: 'Профиль', description: 'Настройки профиля, выход из системы и повторный запуск обучения' },
      queues: { title: 'Избранные очереди', description: 'Быстрый доступ к очередям сообщений, добавленным в избранное. Карточку можно свернуть' },
      scenarios: { title: 'Избранные сценарии', description: 'Ваши избранные сценарии для быстрого запуска. Карточку можно свернуть' },
      templates: { title: 'Избранные шаблоны', description: 'Управление шаблонами сообщений. Можно создать новый шаблон кнопкой «+». Карточку можно свернуть' },
      collections: { title: 'Избранные коллекции', description: 'Ваши избранные коллекции REST-запросов для быстрого доступа. Карточку можно свернуть' },
    },
    brokers: {
      list: { title: 'Список брокеров', description: 'Все подключённые брокеры отображаются здесь. Выберите брокер для просмотра его содержимого' },
      item: { title: 'Брокер', description: 'Выберите брокер, чтобы увидеть его очереди, топики или ключи. Порядок брокеров можно менять перетаскиванием' },
      filter: { title: 'Фильтр', description: 'Используйте поиск для быстрого нахождения нужного брокера' },
      content: { title: 'Содержимое брокера', description: 'Здесь отображается содержимое выбранного брокера. Разделитель между панелями можно перетаскивать' },
    },
    scenarios: {
      monitoring: { title: 'Мониторинг', description: 'Отслеживание выполнения сценариев: графики, статистика и история запусков' },
      list: { title: 'Список сценариев', description: 'Все созданные сценарии. Можно переключать вид между сеткой и списком' },
      connections: { title: 'Подключения', description: 'Управление подключениями к базам данных для использования в сценариях' },
      create: { title: 'Создание сценария', description: 'Создайте новый сценарий для автоматизации работы' },
      import: { title: 'Импорт', description: 'Загрузите ранее экспортированный сценарий' },
      card: {
        title: 'Запуск сценария',
        description:
          'Запускайте сценарии кнопкой Play. В контекстном меню можно поделиться сценарием, настроить расписание, изменить его, посмотреть историю запусков и версии, скопировать, добавить в избранное или удалить',
      },
    },
    rest: {
      tree: { title: 'Коллекции', description: 'Иерархическая структура: коллекции → папки → запросы. Элементы можно перетаскивать для изменения порядка' },
      search: { title: 'Поиск запросов', description: 'Быстрый поиск по названию коллекции' },
      add: { title: 'Создание коллекции', description: 'Создайте коллекцию для организации REST-запросов по группам' },
      panel: { title: 'Редактор запросов', description: 'Выберите запрос из коллекции, чтобы открыть его здесь для редактирования и выполнения' },
    },
    management: {
      brokers: { title: 'Управление брокерами', description: 'Добавление, настройка и мониторинг подключений к брокерам сообщений' },
      add: { title: 'Добавление брокера', description: 'Подключите новый брокер: Kafka, RabbitMQ, Redis, NATS, Artemis, ETCD или Tarantool' },
      actions: { title: 'История действий', description: 'Журнал всех действий пользователей: кто, когда и что изменил' },
      groups: { title: 'Группы', description: 'Управление группами пользователей и их доступом к брокерам' },
      filter: { title: 'Фильтрация', description: 'Фильтруйте список брокеров по названию или типу' },
    },
  },
  notes: {
    whatsNew: 'Что нового?',
    latest: 'Последние версии',
    version: 'Версия {{version}}',
    close: 'Закрыть',
    empty: 'Описаний версий нет',
  },
};

const en: Translation<typeof ru> = {
  tour: {
    next: 'Next',
    prev: 'Back',
    finish: 'Finish',
    close: 'Close the tour',
    step: 'Step {{current}} of {{total}}',
  },
  steps: {
    dashboard: {
      sidebar: { title: 'Navigation', description: 'The sections of the application open to you are here. The menu can be collapsed' },
      search: { title: 'Search', description: 'Quick search through brokers, templates and favourites' },
      notifications: { title: 'Notifications', description: 'Notifications about events in the system are shown here' },
      user: { title: 'Profile', description: 'Profile settings, signing out and taking the tours again' },
      queues: { title: 'Favourite queues', description: 'Quick access to the message queues you added to your favourites. The card can be collapsed' },
      scenarios: { title: 'Favourite scenarios', description: 'Your favourite scenarios, ready to run. The card can be collapsed' },
      templates: { title: 'Favourite templates', description: 'Message templates at hand. A new template is made with the “+” button. The card can be collapsed' },
      collections: { title: 'Favourite collections', description: 'Your favourite REST request collections for quick access. The card can be collapsed' },
    },
    brokers: {
      list: { title: 'Brokers', description: 'Every connected broker is listed here. Choose one to see what it holds' },
      item: { title: 'Broker', description: 'Choose a broker to see its queues, topics or keys. Drag the brokers to change their order' },
      filter: { title: 'Filter', description: 'Search to find the broker you need quickly' },
      content: { title: 'Broker content', description: 'What the chosen broker holds is shown here. The divider between the panels can be dragged' },
    },
    scenarios: {
      monitoring: { title: 'Monitoring', description: 'Follow the scenarios as they run: charts, statistics and the history of runs' },
      list: { title: 'Scenarios', description: 'Every scenario made so far. The view switches between a grid and a list' },
      connections: { title: 'Connections', description: 'The database connections the scenarios use' },
      create: { title: 'New scenario', description: 'Make a new scenario to automate your work' },
      import: { title: 'Import', description: 'Load a scenario exported before' },
      card: {
        title: 'Running a scenario',
        description: 'Run a scenario with the Play button. Its menu shares it, schedules it, edits it, shows its runs and versions, copies it, adds it to your favourites or deletes it',
      },
    },
    rest: {
      tree: { title: 'Collections', description: 'Collections hold folders, folders hold requests. Drag the items to change their order' },
      search: { title: 'Search requests', description: 'Quick search by collection name' },
      add: { title: 'New collection', description: 'Make a collection to keep REST requests together' },
      panel: { title: 'Request editor', description: 'Choose a request of a collection to edit and send it here' },
    },
    management: {
      brokers: { title: 'Brokers', description: 'Add, set up and watch the connections to message brokers' },
      add: { title: 'Add a broker', description: 'Connect a new broker: Kafka, RabbitMQ, Redis, NATS, Artemis, ETCD or Tarantool' },
      actions: { title: 'Action history', description: 'The log of every user action: who changed what, and when' },
      groups: { title: 'Groups', description: 'User groups and their access to brokers' },
      filter: { title: 'Filter', description: 'Filter the brokers by name or type' },
    },
  },
  notes: {
    whatsNew: 'What’s new?',
    latest: 'Latest versions',
    version: 'Version {{version}}',
    close: 'Close',
    empty: 'No release notes',
  },
};

export const onboardingTexts = defineTexts('onboarding', ru, en);
