// What the canvas's nodes and edges reach of their editor.
import { createContext, useContext } from 'react';
import type { TextFn } from '../../i18n';
import type { EditorStore } from './store';
import type { editorTexts } from './texts';

export type EdgeTab = 'script' | 'errors' | 'condition';

export interface EditorContextValue {
  store: EditorStore;
  /** a stored version that is not the current one: nothing can be changed */
  readOnly: boolean;
  /** opens the drawer of an edge's "+" button, on a tab of it */
  openEdge(edgeId: string, tab?: EdgeTab): void;
  /** opens "Настройки подпроцесса" */
  openGroupSettings(nodeId: string): void;
  /** the editor's texts, read once for all the cards of the canvas */
  t: TextFn<(typeof editorTexts)['ru']>;
}

export const EditorContext = createContext<EditorContextValue | null>(null);

export function useEditorContext(): EditorContextValue {
  const v = useContext(EditorContext);
  if (!v) throw new Error('a canvas part outside its editor');
  return v;
}
