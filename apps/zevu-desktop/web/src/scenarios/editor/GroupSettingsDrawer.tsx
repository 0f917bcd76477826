// "Настройки подпроцесса": the time-out and error handling of a sub-process.
import { Drawer } from 'antd';
import { useTexts } from '../../i18n';
import { useFocusReturn } from '../../shared/focus';
import { StepSettings } from './StepSettings';
import { useEditor, type EditorStore } from './store';
import { editorTexts } from './texts';

export function GroupSettingsDrawer({ store, nodeId, readOnly, onClose }: { store: EditorStore; nodeId: string | null; readOnly: boolean; onClose: () => void }) {
  const t = useTexts(editorTexts);
  const node = useEditor(store, (s) => (nodeId ? s.graph.nodes.find((n) => n.id === nodeId) ?? null : null));
  useFocusReturn(!!node);
  if (!node) return null;
  return (
    <Drawer open onClose={onClose} title={t('groupSettings')} width={420} rootClassName="zevu-group-settings-drawer" destroyOnHidden>
      <StepSettings idPrefix={`group-${node.id}`} step={node.data} iterations={false} readOnly={readOnly} onChange={(step) => store.setStep(node.id, step)} />
    </Drawer>
  );
}
