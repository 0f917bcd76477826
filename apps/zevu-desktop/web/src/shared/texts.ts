// Texts of the pieces that every area uses: common words, the status pages,
// toasts, the confirmation dialog, the savers, the unsaved-changes guard
// and the broker page's title.
import { defineTexts, type Translation } from '../i18n';

const ru = {
  common: {
    cancel: 'Отмена',
    close: 'Закрыть',
    search: 'Поиск',
    noData: 'Нет данных для отображения',
    edit: 'Изменить',
    delete: 'Удалить',
    actions: 'Действия',
    chooseBroker: 'Выберите брокера',
    required: 'Обязательное поле',
    yes: 'Да',
    no: 'Нет',
    name: 'Имя',
    value: 'Значение',
    pages: 'Страницы',
  },
  pages: {
    app: 'У вас нет необходимых прав для доступа к приложению',
    page: 'У вас нет необходимых прав для доступа к странице',
    hint: 'Попробуйте сменить учетную запись или обратитесь к администратору за получением доступа',
    toLogin: 'Назад к авторизации',
    toDesk: 'Назад на Рабочий стол',
  },
  broker: { title: 'Брокер {{brokerName}}', pageLater: 'Страница появится в следующих версиях', depth: 'Глубина' },
  load: { failed: 'Не удалось загрузить данные', retry: 'Повторить' },
  rating: { VARY_POOR: 'Очень плохо', POOR: 'Плохо', FAIR: 'Нормально', GOOD: 'Хорошо', EXCELLENT: 'Отлично' },
  share: { title: 'Поделиться сообщением', users: 'Пользователи', confirm: 'Подтвердить', sent: 'Cообщение отправлено' },
  toast: {
    error: 'Ошибка',
    info: 'Информация',
    success: 'Успешно',
    warning: 'Предупреждение',
    anErrorOccurred: 'Произошла ошибка',
  },
  confirm: { cancel: 'Отмена', confirm: 'Подтвердить', title: 'Подтверждение действия' },
  save: { noData: 'Данные не переданы для скачивания', prepareFailed: 'Не удалось подготовить данные для скачивания' },
  unsaved: {
    message: 'У вас есть несохраненные изменения.  Вы уверены, что хотите покинуть страницу?',
    setFailed: 'Ошибка при установке флага несохраненных изменений:',
    clearFailed: 'Ошибка при сбросе флага несохраненных изменений:',
  },
};

const en: Translation<typeof ru> = {
  common: {
    cancel: 'Cancel',
    close: 'Close',
    search: 'Search',
    noData: 'No data to display',
    edit: 'Edit',
    delete: 'Delete',
    actions: 'Actions',
    chooseBroker: 'Choose a broker',
    required: 'Required field',
    yes: 'Yes',
    no: 'No',
    name: 'Name',
    value: 'Value',
    pages: 'Pages',
  },
  pages: {
    app: 'You do not have the rights needed to use the application',
    page: 'You do not have the rights needed to open this page',
    hint: 'Try another account or ask your administrator for access',
    toLogin: 'Back to sign-in',
    toDesk: 'Back to the desktop',
  },
  broker: { title: 'Broker {{brokerName}}', pageLater: 'This page comes in a later version', depth: 'Depth' },
  load: { failed: 'Could not load the data', retry: 'Retry' },
  rating: { VARY_POOR: 'Very poor', POOR: 'Poor', FAIR: 'Fair', GOOD: 'Good', EXCELLENT: 'Excellent' },
  share: { title: 'Share the message', users: 'Users', confirm: 'Confirm', sent: 'Message sent' },
  toast: {
    error: 'Error',
    info: 'Information',
    success: 'Success',
    warning: 'Warning',
    anErrorOccurred: 'An error occurred',
  },
  confirm: { cancel: 'Cancel', confirm: 'Confirm', title: 'Confirm the action' },
  save: { noData: 'No data was given to download', prepareFailed: 'Could not prepare the data for download' },
  unsaved: {
    message: 'You have unsaved changes.  Are you sure you want to leave page?',
    setFailed: 'Ошибка при установке флага несохраненных изменений:',
    clearFailed: 'Ошибка при сбросе флага несохраненных изменений:',
  },
};

export const sharedTexts = defineTexts('shared', ru, en);
