// The message table every broker family's message tab uses (see ../README.md).
export { MessageTable, type MessageColumn, type MessageTableProps } from './MessageTable';
export { copyText } from '../clipboard';
export { loadingPercent } from './progress';
export { DEFAULT_COLUMNS, KEPT_TYPES, type KeptType } from './columns';
export { cutCell, CELL_LIMIT } from './preview';
export { BrokerMessagesTab, type BrokerMessagesTabProps, type MessagesTabTable, type MessageOrder, type TemplateNameDialogProps } from './BrokerMessagesTab';
export { StoredSharedMessage, type StoredSharedMessageProps } from './StoredSharedMessage';
export { messageOrderOf, sharedMessageNumber, storedMessageOrder, withStoredMessageOrder } from './address';
