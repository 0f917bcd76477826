// What a scenario tab shows until the scenario editor is built: the
// scenario's name and its state, read from the backend.
import { useQuery } from '@tanstack/react-query';
import { Typography } from 'antd';
import { getScenario } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { ReadState } from '../../shared/listParts';
import { scenariosKeys } from '../keys';
import type { EmbeddedEditorProps } from './editorTab';
import { listTexts } from './texts';

export default function EditorStandIn({ scenarioId }: EmbeddedEditorProps) {
  const t = useTexts(listTexts);
  const id = Number(scenarioId);
  const q = useQuery({ queryKey: scenariosKeys.one(id), queryFn: () => getScenario({ id }), enabled: Number.isInteger(id) });
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <section className="zevu-scn-editor-standin" data-screen="scenario-editor" data-scenario={id} aria-label={q.data?.name ?? scenarioId}>
        <Typography.Title level={4}>{q.data?.name}</Typography.Title>
        <Typography.Paragraph type="secondary">{t('editor.later')}</Typography.Paragraph>
      </section>
    </ReadState>
  );
}
