// The interface's text tables, Russian (the default and the fallback) and
// English. "{{name}}" marks a value put into a text.
export const ru = {
  translation: {
    app: { loading: 'Загрузка приложения', version: 'ZeVu v{{version}}' },
    toast: {
      error: 'Ошибка',
      info: 'Информация',
      success: 'Успешно',
      warning: 'Предупреждение',
      notification: 'Уведомление',
      anErrorOccurred: 'Произошла ошибка',
    },
    menu: {
      dashboard: 'Рабочий стол',
      scenarios: 'Сценарии',
      apiClient: 'API клиент',
      brokers: 'Брокеры',
      management: 'Управление',
      aiProviders: 'AI провайдеры',
    },
    header: { search: 'Поиск', faq: 'Вопросы и ответы', notifications: 'Уведомления' },
    search: {
      all: 'Все',
      users: 'Пользователи',
      templates: 'Шаблоны',
      favorites: 'Избранное',
      nothingFound: 'Ничего не найдено',
      inFavorites: 'Хотите поискать сообщение по слову "{{searchName}}" в вашем <1>избранном</1>?',
    },
    userMenu: {
      logs: 'Логи',
      theme: 'Тема',
      lightTheme: 'Светлая тема',
      darkTheme: 'Тёмная тема',
      language: 'Язык',
      profile: 'Профиль',
      logout: 'Выйти',
    },
    lang: { ru: 'Русский', en: 'Английский' },
    confirm: { cancel: 'Отмена', confirm: 'Подтвердить' },
    unsaved: {
      message: 'У вас есть несохраненные изменения.  Вы уверены, что хотите покинуть страницу?',
      setFailed: 'Ошибка при установке флага несохраненных изменений:',
      clearFailed: 'Ошибка при сбросе флага несохраненных изменений:',
    },
    errorPage: { error: 'Ошибка', reload: 'Перезагрузить страницу' },
    pages: {
      notFound: 'Страница не найдена',
      forbidden: 'Доступ запрещён',
      accessDenied: 'Недостаточно прав для просмотра страницы',
      toMain: 'На главную',
    },
    brokers: { title: 'Брокеры', empty: 'Брокеры не зарегистрированы' },
    files: { all: 'Все файлы' },
    notifications: {
      subtype: {
        SCENARIO_STARTED: { title: 'Сценарий запущен', message: 'Сценарий {{scenarioName}} был запущен' },
        SCENARIO_DONE: { title: 'Сценарий успешно завершен', message: 'Сценарий {{scenarioName}} был успешно завершен' },
        SCENARIO_CANCELED: { title: 'Сценарий отменён', message: 'Сценарий {{scenarioName}} был отменен' },
        SCENARIO_FAILED: {
          title: 'Сценарий завершился с ошибкой',
          message: 'Сценарий {{scenarioName}} завершился c ошибкой. Ошибка: {{errors}}.',
        },
        BROKER_STATUS_CHANGED: {
          title: 'Статус брокера изменился',
          message: 'Статус брокера {{brokerName}}({{brokerType}}) был изменён на {{status}}',
        },
        BROKER_AUTO_DISABLED: {
          title: 'Брокер автоматически отключён',
          message: 'Брокер {{brokerName}}({{brokerType}}) был автоматически отключен',
        },
      },
    },
  },
  actions: {},
  validation: {},
  ai: {},
};

export type Texts = typeof ru;

export const en: Texts = {
  translation: {
    app: { loading: 'Loading the application', version: 'ZeVu v{{version}}' },
    toast: {
      error: 'Error',
      info: 'Information',
      success: 'Success',
      warning: 'Warning',
      notification: 'Notification',
      anErrorOccurred: 'An error occurred',
    },
    menu: {
      dashboard: 'Dashboard',
      scenarios: 'Scenarios',
      apiClient: 'API Client',
      brokers: 'Brokers',
      management: 'Management',
      aiProviders: 'AI providers',
    },
    header: { search: 'Search', faq: 'Questions and answers', notifications: 'Notifications' },
    search: {
      all: 'All',
      users: 'Users',
      templates: 'Templates',
      favorites: 'Favorites',
      nothingFound: 'Nothing found',
      inFavorites: 'Would you like to search for a message with the word "{{searchName}}" in your <1>favorites</1>?',
    },
    userMenu: {
      logs: 'Logs',
      theme: 'Theme',
      lightTheme: 'Light theme',
      darkTheme: 'Dark theme',
      language: 'Language',
      profile: 'Profile',
      logout: 'Log out',
    },
    lang: { ru: 'Russian', en: 'English' },
    confirm: { cancel: 'Cancel', confirm: 'Confirm' },
    unsaved: {
      message: 'You have unsaved changes.  Are you sure you want to leave page?',
      setFailed: 'Ошибка при установке флага несохраненных изменений:',
      clearFailed: 'Ошибка при сбросе флага несохраненных изменений:',
    },
    errorPage: { error: 'Error', reload: 'Reload page' },
    pages: {
      notFound: 'Page not found',
      forbidden: 'Access forbidden',
      accessDenied: 'You are not allowed to view this page',
      toMain: 'To the main page',
    },
    brokers: { title: 'Brokers', empty: 'No brokers registered' },
    files: { all: 'Все файлы' },
    notifications: {
      subtype: {
        SCENARIO_STARTED: { title: 'Scenario has been started', message: 'Scenario {{scenarioName}} has been started' },
        SCENARIO_DONE: {
          title: 'Scenario has been successfully finished',
          message: 'Scenario {{scenarioName}} has been successfully finished',
        },
        SCENARIO_CANCELED: { title: 'Scenario has been canceled', message: 'Scenario {{scenarioName}} has been canceled' },
        SCENARIO_FAILED: { title: 'Scenario failed', message: 'Scenario {{scenarioName}} failed. Error: {{errors}}.' },
        BROKER_STATUS_CHANGED: {
          title: 'Status of broker has been changed',
          message: 'Status of broker {{brokerName}}({{brokerType}}) has been changed to {{status}}',
        },
        BROKER_AUTO_DISABLED: {
          title: 'Broker has been automatically disabled',
          message: 'Broker {{brokerName}}({{brokerType}}) has been automatically disabled',
        },
      },
    },
  },
  actions: {},
  validation: {},
  ai: {},
};
