// What other areas use of the editor area (see README.md).
export { CodeEditor, preloadCodeEditor } from './CodeEditor';
export { ParamInput, type ParamInputProps } from './ParamInput';
export { PayloadViewer, type PayloadViewerProps } from './PayloadViewer';
export { MessageViewer, type MessageViewerProps } from './MessageViewer';
export { tooLargeToDraw, DRAW_LIMIT, guessFormat, type ViewFormat } from './messageFormat';
export { registerFormatter, formatByLanguage } from './format';
export { findPlaceholders, findInputRuns, placeholderNames, placeholderOf } from './placeholders';
export { looksLikeJson, formatJsonWithPlaceholders } from './jsonParams';
export type { CodeEditorProps, CursorReport, ExternalError, ParamTooltipProps, Snippet, SnippetsConfig } from './types';
export { sqlDialectOf, type SqlDialect } from './sql';
