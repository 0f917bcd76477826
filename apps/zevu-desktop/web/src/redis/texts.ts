// Texts of the Redis pages.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  /** the toast of a send from the send form */
  sent: 'Сообщение успешно отправлено',
  menu: { broker: 'Брокер', streams: 'Потоки', consumers: 'Потребители', keys: 'Ключи' },
  common: {
    confirm: 'Подтвердить', cancel: 'Отмена', apply: 'Применить', reset: 'Сбросить', delete: 'Удалить', name: 'Имя',
    actions: 'Действия', rowActions: 'Действия: {{name}}', favorite: 'Избранное', search: 'Поиск', onlyFavorites: 'Только избранные',
    noData: 'Нет данных для отображения', day: 'д', copy: 'Копировать', copied: 'Скопировано', pager: 'Страницы',
    send: 'Отправить сообщение', required: 'Обязательное поле', tooLong: 'Не более {{max}} символов',
  },
  overview: {
    title: 'Обзор', config: 'Конфигурация', clusterEnabled: 'Запущен', id: 'ID', mode: 'Режим', version: 'Версия', uptime: 'Время работы',
    totalSystemMemory: 'Общая системная память', cpuSys: 'Системное процессорное время', cpuUser: 'Пользовательское процессорное время',
    usedMemory: 'Используемая память', dataSet: 'Размер базы данных', dataSetPerc: 'Процент используемой базы данных',
    maxClients: 'Максимальное количество клиентов', clients: 'Количество клиентских соединений', expiredKeys: 'Истекшие ключи',
    errorStat: 'Статистика ошибок', yes: 'Да', no: 'Нет', param: 'Параметр', value: 'Значение', sections: 'Разделы конфигурации',
  },
  keys: {
    search: 'Поиск ключей', tree: 'Ключи', add: 'Добавить ключ', settings: 'Настройки отображения', sortAsc: 'По алфавиту (А–Я)',
    sortDesc: 'По алфавиту (Я–А)', sort: 'Сортировка', perPage: 'Отображать по', range: 'Значение должно быть от {{min}} до {{max}}',
    deep: 'Глубокий поиск', expand: 'Раскрыть {{name}}', collapse: 'Свернуть {{name}}', menu: 'Действия с ключом {{name}}',
    deleteQuestion: 'Вы уверены, что хотите удалить ключ {{keyName}}?', deleted: 'Ключ успешно удален', none: 'Ключей нет',
    loadingMore: 'Загрузка…',
  },
  value: {
    choose: 'Выберите ключ для просмотра детальной информации', ttl: 'Время жизни', ttlPlaceholder: 'TTL в секундах',
    unknown: 'Неизвестно', unlimited: 'Неограниченно', underHour: '<1 часа',
    hours: { one: 'час', few: 'часа', many: 'часов' }, minutes: { one: 'минута', few: 'минуты', many: 'минут' },
    seconds: { one: 'секунда', few: 'секунды', many: 'секунд' },
    ttlUpdated: 'TTL ключа успешно обновлён', ttlZero: 'Время жизни 0 удалит ключ {{keyName}} сразу. Продолжить?',
    editTtl: 'Изменить время жизни', copyName: 'Копировать имя ключа', type: 'Тип',
    value: 'Значение', field: 'Поле', deleteValue: 'Удалить значение', valueDeleted: 'Значение успешно удалено',
    addValue: 'Добавить значение', addField: 'Добавить поле', editString: 'Изменить значение', enterValue: 'Введите значение', enterField: 'Введите поле',
    added: 'Значение успешно добалено', updated: 'Значение успешно обновлено', deleteKey: 'Удалить ключ', showJson: 'Показать JSON',
    values: 'Значения ключа',
  },
  create: {
    title: 'Создать ключ', name: 'Дайте имя вашему ключу, который будет создан', type: 'Выберите тип', expiry: 'Введите срок действия',
    hours: 'Часы', minutes: 'Минуты', seconds: 'Секунды', field: 'Поле', value: 'Введите значение', created: 'Ключ успешно создан',
  },
  streams: {
    add: 'Добавить поток', create: 'Создать поток', name: 'Имя', entries: 'Добавленные записи', groups: 'Количество групп',
    pending: 'Сообщений в ожидании', delete: 'Удалить поток', deleteQuestion: 'Вы уверены, что хотите удалить поток ',
    withGroups: 'Удалить поток содержащий группы', deleted: 'Поток успешно удален', created: 'Поток успешно создан',
    addFavorite: 'Добавить в избранное', removeFavorite: 'Удалить из избранного', table: 'Потоки',
  },
  groups: {
    add: 'Добавить группу', create: 'Создать группу', name: 'Имя', consumers: 'Потребители', pending: 'Сообщений в ожидании',
    delete: 'Удалить группу', deleteQuestion: 'Вы уверены, что хотите удалить группу ', withMessages: 'Удалить группу содержащую сообщения',
    deleted: 'Группа успешно удалена', created: 'Группа успешно создана', table: 'Группы потока {{stream}}', back: 'Назад',
  },
  group: {
    messages: 'Сообщения', consumers: 'Потребители', templates: 'Шаблоны', tabs: 'Разделы группы', title: 'Группа {{group}}',
  },
  messages: {
    search: 'Поиск сообщений', order: 'Порядок сортировки', newest: 'Сначала новые', oldest: 'Сначала старые', filter: 'Фильтр',
    from: 'От', to: 'До', readonly: 'Только чтение', download: 'Скачать', id: 'ID', date: 'Дата', read: 'Прочитан', yes: 'Да', no: 'Нет',
    payload: 'Полезная нагрузка', headers: 'Заголовки', readMessage: 'Прочитать сообщение', wasRead: 'Сообщение успешно прочитано',
    addTemplate: 'Добавить как шаблон', copy: 'Копировать', save: 'Сохранить', table: 'Сообщения группы', none: 'Сообщений нет',
    templateCreated: 'Шаблон успешно создан', menu: 'Действия с сообщением {{id}}', badRange: 'Дата «От» позже даты «До»',
    prev: 'Назад', next: 'Вперёд',
  },
  consumers: {
    name: 'Имя', pending: 'В ожидании', idle: 'Время с последнего обращения', delete: 'Удалить потребителя',
    deleteQuestion: 'Вы уверены, что хотите удалить потребителя?', deleted: 'Потребитель успешно удален', create: 'Создать потребителя',
    consumerName: 'Имя потребителя', created: 'Потребитель успешно создан', group: 'Группа', stream: 'Поток', table: 'Потребители',
  },
};

const en: Translation<typeof ru> = {
  sent: 'Message sent successfully',
  menu: { broker: 'Broker', streams: 'Streams', consumers: 'Consumers', keys: 'Keys' },
  common: {
    confirm: 'Confirm', cancel: 'Cancel', apply: 'Apply', reset: 'Reset', delete: 'Delete', name: 'Name',
    actions: 'Actions', rowActions: 'Actions: {{name}}', favorite: 'Favourite', search: 'Search', onlyFavorites: 'Favourites only',
    noData: 'No data to show', day: 'd', copy: 'Copy', copied: 'Copied', pager: 'Pages',
    send: 'Send message', required: 'Required field', tooLong: 'At most {{max}} characters',
  },
  overview: {
    title: 'Overview', config: 'Configuration', clusterEnabled: 'Cluster enabled', id: 'ID', mode: 'Mode', version: 'Version', uptime: 'Uptime',
    totalSystemMemory: 'Total system memory', cpuSys: 'System CPU time', cpuUser: 'User CPU time',
    usedMemory: 'Used memory', dataSet: 'Data set size', dataSetPerc: 'Data set share of memory',
    maxClients: 'Maximum clients', clients: 'Client connections', expiredKeys: 'Expired keys',
    errorStat: 'Error statistics', yes: 'Yes', no: 'No', param: 'Parameter', value: 'Value', sections: 'Configuration sections',
  },
  keys: {
    search: 'Search keys', tree: 'Keys', add: 'Add key', settings: 'Display settings', sortAsc: 'Alphabetical (A–Z)',
    sortDesc: 'Alphabetical (Z–A)', sort: 'Sorting', perPage: 'Show by', range: 'The value must be from {{min}} to {{max}}',
    deep: 'Deep search', expand: 'Expand {{name}}', collapse: 'Collapse {{name}}', menu: 'Actions of key {{name}}',
    deleteQuestion: 'Are you sure you want to delete the key {{keyName}}?', deleted: 'Key deleted', none: 'No keys',
    loadingMore: 'Loading…',
  },
  value: {
    choose: 'Choose a key to see its details', ttl: 'Time to live', ttlPlaceholder: 'TTL in seconds',
    unknown: 'Unknown', unlimited: 'Unlimited', underHour: '<1 hour',
    hours: { one: 'hour', few: 'hours', many: 'hours' }, minutes: { one: 'minute', few: 'minutes', many: 'minutes' },
    seconds: { one: 'second', few: 'seconds', many: 'seconds' },
    ttlUpdated: 'Key TTL updated', ttlZero: 'A time to live of 0 deletes the key {{keyName}} at once. Go on?',
    editTtl: 'Change time to live', copyName: 'Copy the key name', type: 'Type',
    value: 'Value', field: 'Field', deleteValue: 'Delete value', valueDeleted: 'Value deleted',
    addValue: 'Add value', addField: 'Add field', editString: 'Change value', enterValue: 'Enter a value', enterField: 'Enter a field',
    added: 'Value added', updated: 'Value updated', deleteKey: 'Delete key', showJson: 'Show JSON',
    values: 'Values of the key',
  },
  create: {
    title: 'Create key', name: 'Name the key to create', type: 'Choose a type', expiry: 'Enter the expiry',
    hours: 'Hours', minutes: 'Minutes', seconds: 'Seconds', field: 'Field', value: 'Enter a value', created: 'Key created',
  },
  streams: {
    add: 'Add stream', create: 'Create stream', name: 'Name', entries: 'Entries added', groups: 'Groups',
    pending: 'Pending messages', delete: 'Delete stream', deleteQuestion: 'Are you sure you want to delete the stream ',
    withGroups: 'Delete a stream that has groups', deleted: 'Stream deleted', created: 'Stream created',
    addFavorite: 'Add to favourites', removeFavorite: 'Remove from favourites', table: 'Streams',
  },
  groups: {
    add: 'Add group', create: 'Create group', name: 'Name', consumers: 'Consumers', pending: 'Pending messages',
    delete: 'Delete group', deleteQuestion: 'Are you sure you want to delete the group ', withMessages: 'Delete a group that holds messages',
    deleted: 'Group deleted', created: 'Group created', table: 'Groups of the stream {{stream}}', back: 'Back',
  },
  group: { messages: 'Messages', consumers: 'Consumers', templates: 'Templates', tabs: 'Group sections', title: 'Group {{group}}' },
  messages: {
    search: 'Search messages', order: 'Sort order', newest: 'Newest first', oldest: 'Oldest first', filter: 'Filter',
    from: 'From', to: 'To', readonly: 'Read only', download: 'Download', id: 'ID', date: 'Date', read: 'Read', yes: 'Yes', no: 'No',
    payload: 'Payload', headers: 'Headers', readMessage: 'Read message', wasRead: 'Message read',
    addTemplate: 'Add as template', copy: 'Copy', save: 'Save', table: 'Messages of the group', none: 'No messages',
    templateCreated: 'Template created', menu: 'Actions of message {{id}}', badRange: '"From" is after "To"',
    prev: 'Previous', next: 'Next',
  },
  consumers: {
    name: 'Name', pending: 'Pending', idle: 'Idle time', delete: 'Delete consumer',
    deleteQuestion: 'Are you sure you want to delete the consumer?', deleted: 'Consumer deleted', create: 'Create consumer',
    consumerName: 'Consumer name', created: 'Consumer created', group: 'Group', stream: 'Stream', table: 'Consumers',
  },
};

export const redisTexts = defineTexts('redis', ru, en);
