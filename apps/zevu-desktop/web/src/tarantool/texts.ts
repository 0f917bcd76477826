// Texts of the Tarantool pages.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  menu: { broker: 'Брокер', spaces: 'Пространства', queues: 'Очереди' },
  common: {
    confirm: 'Подтвердить', cancel: 'Отмена', save: 'Сохранить', create: 'Создать', delete: 'Удалить', back: 'Назад', search: 'Поиск',
    actions: 'Действия', favorite: 'Избранное', onlyFavorites: 'Только избранные', noData: 'Нет данных для отображения',
    pager: 'Страницы', required: 'Обязательное поле', yes: 'Да', no: 'Нет', day: 'д', expand: 'Показать значения', collapse: 'Скрыть значения',
  },
  overview: {
    title: 'Обзор', status: 'Статус', version: 'Версия', uptime: 'Время работы', election: 'Состояние выборов',
    lsn: 'Номер последней записи', errors: 'Кол-во ошибок', spaces: 'Кол-во пространств', tuples: 'Всего кортежей',
    readOnly: 'Режим для чтения', leader: 'Является лидером', memory: 'Используемая память', arena: 'Размер арены',
    quota: 'Общий объём квоты', items: 'Кол-во объектов', config: 'Конфигурация', param: 'Параметр', value: 'Значение',
  },
  spaces: {
    table: 'Пространства', name: 'Имя', tuples: 'Количество кортежей', internal: 'Системные пространства',
    delete: 'Удалить пространство {{spaceName}}', deleteQuestion: 'Вы уверены, что хотите удалить пространство {{spaceName}}?',
    deleted: 'Пространство успешно удалено',
  },
  tuples: {
    table: 'Кортежи пространства {{spaceName}}', key: 'Ключ', value: 'Значение', add: 'Новый кортеж', title: 'Пространство {{spaceName}}',
    delete: 'Удалить кортеж {{tuple}}', deleteQuestion: 'Вы уверены, что хотите удалить кортеж {{tuple}}?', deleted: 'Кортеж успешно удален',
    created: 'Кортеж успешно создан', updated: 'Кортеж успешно обновлен', drawer: 'Новый кортеж', named: 'Значения по именам',
    fieldHint: '{{type}}', nullable: 'может быть пустым', system: 'Системное пространство: только чтение',
    problem: {
      required: 'Обязательное поле', number: 'Введите число', integer: 'Введите целое число', boolean: 'Введите true или false',
      json: 'Введите JSON нужного вида',
    },
  },
  queues: {
    table: 'Очереди', search: 'Поиск очередей', type: 'Тип', typeFilter: 'Тип очереди', choose: 'Выберите значение', id: 'ID', name: 'Имя',
    space: 'Название пространства', options: 'Опции', add: 'Новая очередь', delete: 'Удалить очередь {{queueName}}',
    deleteQuestion: 'Вы уверены, что хотите удалить очередь {{queueName}}?', deleted: 'Очередь успешно удалена',
  },
  create: {
    title: 'Создание очереди', name: 'Имя', type: 'Тип', options: 'Опции', created: 'Очередь успешно создана', hms: 'чч:мм:сс',
    badHms: 'Введите время как чч:мм:сс (минуты и секунды до 59)', badNumber: 'Введите целое число от 0',
    on_task_change: 'При изменении задачи', temporary: 'Временный', if_not_exists: 'if_not_exists', storage_mode: 'Режим хранения',
    capacity: 'Вместимость', priority: 'Приоритет', ttl: 'Время жизни', ttr: 'Время выполнения', delay: 'Задержка (сек)', timeout: 'Перерыв',
    tip: {
      on_task_change: 'Вызывать обработчик при каждом изменении состояния задачи',
      temporary: 'Очередь хранится только в памяти и пропадает при перезапуске сервера',
      if_not_exists: 'Не сообщать об ошибке, если очередь с таким именем уже есть',
    },
  },
  queue: {
    title: 'Очередь {{queueName}}', tabs: 'Разделы очереди', overview: 'Обзор', tasks: 'Задачи', taskCounts: 'Задачи', callCounts: 'Вызовы',
    total: 'Всего задач', ready: 'Готово', taken: 'В работе', delayed: 'Задержано', buried: 'Закрыто', done: 'Завершено',
    put: 'Добавленные', ack: 'Подтвержденные', take: 'Взятые в работу', kick: 'Восстановленные', bury: 'Отложенные', dlt: 'Удаленные',
  },
  tasks: {
    table: 'Задачи очереди {{queueName}}', id: 'ID', state: 'Статус', ttl: 'Время жизни', ttr: 'Время для решения', data: 'Данные',
    bury: 'Закрыть', buried: 'Задача успешно отменена', delete: 'Удалить', deleteQuestion: 'Вы уверены, что хотите удалить задачу {{taskId}}?',
    deleted: 'Задача успешно удалена', add: 'Новая задача', drawer: 'Создание задачи', payload: 'Полезные данные', options: 'Параметры задачи',
    created: 'Задача успешно создана', badJson: 'Полезные данные должны быть JSON',
    states: { READY: 'Готова', TAKEN: 'В работе', DELAYED: 'Задержана', BURIED: 'Закрыта', DONE: 'Завершена' },
  },
};

const en: Translation<typeof ru> = {
  menu: { broker: 'Broker', spaces: 'Spaces', queues: 'Queues' },
  common: {
    confirm: 'Confirm', cancel: 'Cancel', save: 'Save', create: 'Create', delete: 'Delete', back: 'Back', search: 'Search',
    actions: 'Actions', favorite: 'Favorite', onlyFavorites: 'Only favorites', noData: 'No data to display',
    pager: 'Pages', required: 'Required field', yes: 'Yes', no: 'No', day: 'd', expand: 'Show values', collapse: 'Hide values',
  },
  overview: {
    title: 'Overview', status: 'Status', version: 'Version', uptime: 'Uptime', election: 'Election state',
    lsn: 'Last record number', errors: 'Errors', spaces: 'Spaces', tuples: 'Tuples in all',
    readOnly: 'Read-only', leader: 'Is the leader', memory: 'Memory used', arena: 'Arena size',
    quota: 'Quota size', items: 'Objects', config: 'Configuration', param: 'Parameter', value: 'Value',
  },
  spaces: {
    table: 'Spaces', name: 'Name', tuples: 'Tuples', internal: 'System spaces',
    delete: 'Delete the space {{spaceName}}', deleteQuestion: 'Are you sure you want to delete the space {{spaceName}}?',
    deleted: 'Space deleted',
  },
  tuples: {
    table: 'Tuples of the space {{spaceName}}', key: 'Key', value: 'Value', add: 'New tuple', title: 'Space {{spaceName}}',
    delete: 'Delete the tuple {{tuple}}', deleteQuestion: 'Are you sure you want to delete the tuple {{tuple}}?', deleted: 'Tuple deleted',
    created: 'Tuple created', updated: 'Tuple updated', drawer: 'New tuple', named: 'Values by name',
    fieldHint: '{{type}}', nullable: 'may be empty', system: 'System space: read only',
    problem: {
      required: 'Required field', number: 'Enter a number', integer: 'Enter a whole number', boolean: 'Enter true or false',
      json: 'Enter JSON of the right kind',
    },
  },
  queues: {
    table: 'Queues', search: 'Search queues', type: 'Type', typeFilter: 'Queue type', choose: 'Choose a value', id: 'ID', name: 'Name',
    space: 'Space name', options: 'Options', add: 'New queue', delete: 'Delete the queue {{queueName}}',
    deleteQuestion: 'Are you sure you want to delete the queue {{queueName}}?', deleted: 'Queue deleted',
  },
  create: {
    title: 'New queue', name: 'Name', type: 'Type', options: 'Options', created: 'Queue created', hms: 'hh:mm:ss',
    badHms: 'Enter the time as hh:mm:ss (minutes and seconds up to 59)', badNumber: 'Enter a whole number from 0',
    on_task_change: 'On task change', temporary: 'Temporary', if_not_exists: 'if_not_exists', storage_mode: 'Storage mode',
    capacity: 'Capacity', priority: 'Priority', ttl: 'Time to live', ttr: 'Time to run', delay: 'Delay (s)', timeout: 'Timeout',
    tip: {
      on_task_change: 'Call the handler whenever a task changes its state',
      temporary: 'The queue lives in memory only and is gone when the server restarts',
      if_not_exists: 'No error when a queue of this name exists already',
    },
  },
  queue: {
    title: 'Queue {{queueName}}', tabs: 'Queue sections', overview: 'Overview', tasks: 'Tasks', taskCounts: 'Tasks', callCounts: 'Calls',
    total: 'Tasks in all', ready: 'Ready', taken: 'Taken', delayed: 'Delayed', buried: 'Buried', done: 'Done',
    put: 'Put', ack: 'Acknowledged', take: 'Taken', kick: 'Kicked', bury: 'Buried', dlt: 'Deleted',
  },
  tasks: {
    table: 'Tasks of the queue {{queueName}}', id: 'ID', state: 'Status', ttl: 'Time to live', ttr: 'Time to run', data: 'Data',
    bury: 'Bury', buried: 'Task buried', delete: 'Delete', deleteQuestion: 'Are you sure you want to delete the task {{taskId}}?',
    deleted: 'Task deleted', add: 'New task', drawer: 'New task', payload: 'Payload', options: 'Task options',
    created: 'Task created', badJson: 'The payload must be JSON',
    states: { READY: 'Ready', TAKEN: 'Taken', DELAYED: 'Delayed', BURIED: 'Buried', DONE: 'Done' },
  },
};

export const tarantoolTexts = defineTexts('tarantool', ru, en);
