// The editor area's texts, Russian and English (namespace "editor").
import { defineTexts, type KeyOf, type Translation } from '../i18n';

const ru = {
  format: 'Отформатировать код',
  formatAction: 'Beautify preserving params',
  snippets: 'Сниппеты',
  chooseSnippet: 'Выберите сниппет',
  nothingFound: 'Ничего не найдено',
  readOnly: 'Невозможно редактировать в режиме только для чтения',
  loading: 'Загрузка редактора',
  loadFailed: 'Не удалось загрузить редактор',
  resize: 'Изменить высоту редактора',
  markers: {
    keyExpected: 'Ожидается ключ',
    keyExpectedDetail: 'Имя поля должно быть в двойных кавычках перед двоеточием. Проверьте запятые и синтаксис',
    trailing: 'Лишние символы после скобки',
    trailingDetail: 'После закрывающей фигурной или квадратной скобки не должно быть текста. Удалите лишние символы',
  },
  tooltip: {
    kind: { path: 'Переменная пути', query: 'Переменная запроса', local: 'Локальная' },
    openDrawer: 'Переменные запроса',
  },
  viewer: {
    cut: '... (файл обрезан, показано {{shownLines}} из {{totalLines}} строк)',
    jsonFailed: 'Ошибка при обработке JSON. Отображается исходный текст.',
    preparing: 'Подготовка текста',
  },
  message: {
    format: 'Формат',
    copy: 'Копировать',
    copied: 'Сообщение скопировано в буфер обмена!',
    tooLarge: 'Value is too large to display',
    copyValue: 'Copy value',
    empty: 'Пусто',
  },
};

const en: Translation<typeof ru> = {
  format: 'Format code',
  formatAction: 'Beautify preserving params',
  snippets: 'Snippets',
  chooseSnippet: 'Choose a snippet',
  nothingFound: 'Nothing found',
  readOnly: 'Cannot edit in read-only mode',
  loading: 'Loading the editor',
  loadFailed: 'The editor could not be loaded',
  resize: 'Resize the editor',
  markers: {
    keyExpected: 'Key expected',
    keyExpectedDetail: 'A field name must stand in double quotes before the colon. Check the commas and the syntax',
    trailing: 'Extra characters after the bracket',
    trailingDetail: 'No text may follow the closing curly or square bracket. Remove the extra characters',
  },
  tooltip: {
    kind: { path: 'Path variable', query: 'Query variable', local: 'Local' },
    openDrawer: 'Request variables',
  },
  viewer: {
    cut: '... (file cut, showing {{shownLines}} of {{totalLines}} lines)',
    jsonFailed: 'Error while processing JSON. The raw text is shown.',
    preparing: 'Preparing the text',
  },
  message: {
    format: 'Format',
    copy: 'Copy',
    copied: 'Message copied to the clipboard!',
    tooLarge: 'Value is too large to display',
    copyValue: 'Copy value',
    empty: 'Empty',
  },
};

export const editorTexts = defineTexts('editor', ru, en);
export type EditorKey = KeyOf<typeof editorTexts>;
