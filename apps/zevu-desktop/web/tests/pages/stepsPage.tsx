// Test-only page (never shipped): the task cards of one stored scenario,
// each drawn by the steps' registry as the canvas draws it, with the save
// through the backend's scenario operations, until the canvas exists.
//
//   ?scenario=N        the scenario's task steps, one card each, and "Сохранить сценарий"
//   &view=bench        also buttons that show a line of text (the reference) and the connections page, for bench/web
//   &theme=dark        the dark theme
//
// The cards sit in a grid; each card's box carries data-node (the step's id)
// and data-kind. The validation errors of every step are shown on its card.
import { QueryClientProvider } from '@tanstack/react-query';
import { App as AntApp, Button, ConfigProvider, Space, Typography } from 'antd';
import ruRU from 'antd/locale/ru_RU';
import { StrictMode, useEffect, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { getScenario, updateScenario } from '../../src/api/gen/operations';
import { AREAS } from '../../src/areas';
import { indexAreas, AreasProvider } from '../../src/frame/areaIndex';
import { kitThemeConfig } from '../../src/frame/App';
import { ConfirmHost } from '../../src/shared/confirm';
import { queryClient } from '../../src/frame/queryClient';
import { showFailure, showSuccess, ToastHost } from '../../src/shared/toast';
import { dropHandleEdges, toCanvas, type GlobalError, type Graph, type StepData } from '../../src/scenarios/editor/model';
import { scenarioRequest, validateScenarioNodes, type Scenario } from '../../src/scenarios/editor/save';
import ConnectionsPage from '../../src/scenarios/connections/ConnectionsPage';
import { hasTaskBody, renderTaskBody, type TaskChangeEffects } from '../../src/scenarios/steps/registry';
import '../../src/styles.css';

const q = new URLSearchParams(location.search);
const scenarioId = Number(q.get('scenario'));
const dark = q.get('theme') === 'dark';
const bench = q.get('view') === 'bench';
document.documentElement.dataset.theme = dark ? 'dark' : 'light';
const areas = indexAreas(AREAS);

declare global {
  interface Window {
    __steps: { saved: number; graph: Graph | null };
  }
}
window.__steps = { saved: 0, graph: null };
// What the benchmark forgets before each opening, so that the backend is asked each time.
(window as unknown as { __bench: unknown }).__bench = { forget: () => queryClient.removeQueries({ queryKey: ['scenarios', 'connections'] }) };
(window as unknown as { __monaco: () => Promise<unknown> }).__monaco = () => import('../../src/editor/monacoSetup').then((m) => m.monaco);

function Bench() {
  const [open, setOpen] = useState<string | null>(null);
  const toggle = (id: string) => setOpen((cur) => (cur === id ? null : id));
  return (
    <div style={{ padding: 16 }}>
      <Space>
        {['reference', 'connections'].map((id) => (
          <Button key={id} id={`open-${id}`} onClick={() => toggle(id)}>
            {id}
          </Button>
        ))}
      </Space>
      {open === 'reference' && <div className="bench-content">Текст</div>}
      {open === 'connections' && <ConnectionsPage />}
    </div>
  );
}

function Cards() {
  const [scenario, setScenario] = useState<Scenario | null>(null);
  const [graph, setGraph] = useState<Graph | null>(null);
  const [errors, setErrors] = useState<GlobalError[]>([]);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    void getScenario({ id: scenarioId }).then((s) => {
      const loaded = toCanvas(s.schema);
      setScenario(s);
      setGraph({ nodes: loaded.nodes, edges: loaded.edges });
      setErrors(loaded.errors);
    }, showFailure);
  }, []);
  window.__steps.graph = graph;
  const problems = useMemo(() => new Map(validateScenarioNodes(graph?.nodes ?? []).map((p) => [p.id, p.errors])), [graph]);
  if (!scenario || !graph) return <div role="status">Загрузка…</div>;
  const change = (id: string) => (record: StepData, effects?: TaskChangeEffects) =>
    setGraph((g) => {
      if (!g) return g;
      let next: Graph = { ...g, nodes: g.nodes.map((n) => (n.id === id ? { ...n, data: record } : n)) };
      for (const h of effects?.dropHandles ?? []) next = dropHandleEdges(next, id, h);
      return next;
    });
  const save = async () => {
    setSaving(true);
    try {
      await updateScenario({ force: true, scenarioDto: scenarioRequest(scenario, graph, errors) });
      window.__steps.saved += 1;
      showSuccess('Сценарий сохранён');
    } catch (e) {
      void showFailure(e);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div style={{ padding: 16 }}>
      <Space style={{ marginBottom: 12 }}>
        <Typography.Title level={4} style={{ margin: 0 }}>
          {scenario.name}
        </Typography.Title>
        <Button type="primary" id="save-scenario" loading={saving} onClick={() => void save()}>
          Сохранить сценарий
        </Button>
      </Space>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 16, alignItems: 'flex-start' }}>
        {graph.nodes
          .filter((n) => hasTaskBody(n.data.type))
          .map((n) => (
            <section key={n.id} data-node={n.id} data-kind={n.data.type} aria-label={String(n.data.name ?? n.id)}>
              {renderTaskBody({ kind: n.data.type, record: n.data, onChange: change(n.id), errors: problems.get(n.id) })}
            </section>
          ))}
      </div>
    </div>
  );
}

const router = createBrowserRouter([
  {
    path: '/tests/pages/steps.html',
    element: (
      <>
        {bench ? <Bench /> : null}
        <Cards />
      </>
    ),
  },
]);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <ConfigProvider theme={kitThemeConfig(dark)} locale={ruRU}>
        <AntApp>
          <ToastHost />
          <ConfirmHost />
          <AreasProvider index={areas}>
            <main>
              <RouterProvider router={router} />
            </main>
          </AreasProvider>
        </AntApp>
      </ConfigProvider>
    </QueryClientProvider>
  </StrictMode>,
);
