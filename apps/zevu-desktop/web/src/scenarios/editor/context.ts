// What the canvas's nodes and edges reach of their editor.
import { createContext, useContext } from 'react';
import type { EditorStore } from './store';

export type EdgeTab = 'script' | 'errors' | 'condition';

export interface EditorContextValue {
  store: EditorStore;
  /** a stored version that is not the current one: nothing can be changed */
  readOnly: boolean;
  /** opens the drawer of an edge's "+" button, on a tab of it */
  openEdge(edgeId: string, tab?: EdgeTab): void;
  /** opens "Настройки подпроцесса" */
  openGroupSettings(nodeId: string): void;
}

export const EditorContext = createContext<EditorContextValue | null>(null);

export function useEditorContext(): EditorContextValue {
  const v = useContext(EditorContext);
  if (!v) throw new Error('a canvas part outside its editor');
  return v;
}
