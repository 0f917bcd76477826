// SQL in the editor engine: the completion of keywords (with their help as
// documentation, offered first) and of the snippets the typed word brings
// up, and the dialect formatter. Registered once, with the engine.
import type * as Monaco from 'monaco-editor';
import { registerFormatter } from './format';
import { formatSql, sqlCompletions } from './sql';

export function registerSql(monaco: typeof Monaco): void {
  monaco.languages.registerCompletionItemProvider('sql', {
    provideCompletionItems(model, position) {
      const word = model.getWordUntilPosition(position);
      const range = { startLineNumber: position.lineNumber, endLineNumber: position.lineNumber, startColumn: word.startColumn, endColumn: word.endColumn };
      return {
        suggestions: sqlCompletions(word.word).map((c) => ({
          label: c.label,
          kind: c.kind === 'keyword' ? monaco.languages.CompletionItemKind.Keyword : monaco.languages.CompletionItemKind.Snippet,
          filterText: c.filterText,
          insertText: c.insertText,
          insertTextRules: c.kind === 'snippet' ? monaco.languages.CompletionItemInsertTextRule.InsertAsSnippet : undefined,
          documentation: c.documentation,
          detail: c.documentation,
          sortText: c.sortText,
          range,
        })),
      };
    },
  });
  registerFormatter('sql', (text, { sqlDialect }) => formatSql(text, sqlDialect));
}
