// The editor each scenario tab embeds, loaded when the first tab opens. It
// points at the workspace's stand-in until the scenario editor is built; then
// this one import changes to the editor's module.
import { lazy, type ComponentType } from 'react';

export interface EmbeddedEditorProps {
  scenarioId: string;
  embedded?: boolean;
  versionId?: string | number;
  /** told whenever the editor's unsaved state changes */
  onDirtyChange?: (dirty: boolean) => void;
}

export const ScenarioEditor = lazy<ComponentType<EmbeddedEditorProps>>(() => import('./EditorStandIn'));
