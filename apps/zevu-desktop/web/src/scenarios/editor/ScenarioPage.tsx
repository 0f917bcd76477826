// The full page of one scenario ("/ui/scenarios/list/:scenarioId"): the
// editor with its header; the navigation state may name a stored version
// (`versionId`, with its `timeout`) to show instead of the current graph.
import { useLocation, useParams } from 'react-router';
import ScenarioEditor from './ScenarioEditor';

function versionState(state: unknown): { versionId?: number; timeout?: string } {
  if (typeof state !== 'object' || state === null) return {};
  const v = Reflect.get(state, 'versionId');
  const timeout = Reflect.get(state, 'timeout');
  const id = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return {
    versionId: Number.isSafeInteger(id) ? id : undefined,
    timeout: typeof timeout === 'string' ? timeout : undefined,
  };
}

export default function ScenarioPage() {
  const { scenarioId = '' } = useParams();
  const location = useLocation();
  const { versionId, timeout } = versionState(location.state);
  return <ScenarioEditor scenarioId={scenarioId} versionId={versionId} versionTimeout={timeout} />;
}
