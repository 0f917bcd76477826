// The scenario editor: one stored scenario (or one of its stored versions)
// as a graph on a canvas, with its toolbar (start variables, export,
// "Отмена", "Сохранить" or "Сделать актуальной"), the save's questions, the
// edge and sub-process drawers, undo and redo by keyboard, and the
// unsaved-changes guard of the full page. Embedded in a scenario tab, or
// the full page of "/ui/scenarios/list/:scenarioId" (ScenarioPage).
import { DownloadOutlined, ProfileOutlined, SaveOutlined } from '@ant-design/icons';
import { Breadcrumb, Button, Empty, Space, Spin, Tag, Tooltip } from 'antd';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { PageTitle } from '../../shared/PageTitle';
import { showSuccess, showToast } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useUnsavedChangesGuard } from '../../shared/unsaved';
import { useLang, useTexts } from '../../i18n';
import { AssistantButton, useChatAdapter } from '../../shared/assistant';
import { useSubmit } from '../../shared/dialogs';
import { LoadFailed } from '../../shared/LoadFailed';
import { dataSaver } from '../../shared/save';
import { exportReads, useEditorCalls, useShownScenario } from './api';
import { applyScenarioProposal, SCENARIO_CHAT_CONTEXT, scenarioAiChatAdapter } from './assistant';
import type { CanvasHandle } from './Canvas';
import { EditorContext, type EdgeTab, type EditorContextValue } from './context';
import { QuestionDialog, type Question } from './dialogs';
import { EdgeDrawer } from './EdgeDrawers';
import { exportFile, hasSecrets, resourceIds } from './exportFile';
import { GroupSettingsDrawer } from './GroupSettingsDrawer';
import { nodeCount, toCanvas } from './model';
import { runSave, scenarioRequest, validateScenarioNodes, type Scenario, type StartVariable } from './save';
import { StartVariablesDrawer } from './StartVariablesDrawer';
import { EditorStore, useEditor } from './store';
import { editorTexts } from './texts';
import './editor.css';
import { scenariosPaths } from '../paths';

const Canvas = lazy(() => import('./Canvas'));

export interface ScenarioEditorProps {
  /** the scenario's id, as the address holds it */
  scenarioId: string;
  /** inside a scenario tab (no header, no leave guard: the tab shows the unsaved state) */
  embedded?: boolean;
  /** a stored version to show instead of the current scenario */
  versionId?: number;
  /** told whenever the editor's unsaved state changes */
  onDirtyChange?: (dirty: boolean) => void;
  /** an embedded editor's tab closes itself through this (after "Сделать актуальной") */
  onCloseTab?: () => void;
  /** the shown version's time-out, as the versions list gave it (else the scenario's) */
  versionTimeout?: string;
}

/** A keystroke meant for a text field or the code editor rather than for the graph. */
function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || !!target.closest('input, textarea, select, [contenteditable="true"], .monaco-editor');
}

function VersionTag({ scenario, timeout }: { scenario: Scenario; timeout?: string }) {
  const t = useTexts(editorTexts);
  const v = scenario.version;
  if (!v) return null;
  const state = v.actual ? t('actual') : t('notActual');
  const time = timeout || scenario.timeout || t('none');
  return (
    <Tooltip title={<span className="zevu-pre-line">{`${state}\n${t('timeoutTip', { timeout: time })}`}</span>}>
      <Tag color={v.actual ? 'success' : 'default'} className="zevu-version-tag" data-actual={v.actual ? 'true' : 'false'} tabIndex={0}>
        {t('version', { version: (v.version ?? '').slice(-6) })} · {state}
      </Tag>
    </Tooltip>
  );
}

function Loading({ text }: { text: string }) {
  return (
    <div className="zevu-editor-loading" role="status">
      <Spin />
      <span>{text}</span>
    </div>
  );
}

export default function ScenarioEditor(props: ScenarioEditorProps) {
  // Another scenario or version is another editor: a fresh canvas, history and stores.
  return <EditorInstance key={`${props.scenarioId}:${props.versionId ?? 'actual'}`} {...props} />;
}

function EditorInstance({ scenarioId, embedded = false, versionId, onDirtyChange, onCloseTab, versionTimeout }: ScenarioEditorProps) {
  const t = useTexts(editorTexts);
  const navigate = useNavigate();
  const fail = useFailure();
  const id = Number(scenarioId);
  const validId = Number.isSafeInteger(id) && id > 0;
  const [store] = useState(() => new EditorStore());
  const query = useShownScenario(id, versionId);
  const calls = useEditorCalls(id);
  const scenario = query.data;
  const isVersion = versionId !== undefined;
  const readOnly = isVersion && scenario?.version?.actual === false;
  const canUndo = useEditor(store, (s) => s.history.undo.length > 0);
  const { busy: saving, run } = useSubmit(fail);
  const [exporting, setExporting] = useState(false);
  const [question, setQuestion] = useState<{ q: Question; resolve: (yes: boolean) => void } | null>(null);
  const [edge, setEdge] = useState<{ id: string; tab: EdgeTab } | null>(null);
  const [groupSettings, setGroupSettings] = useState<string | null>(null);
  const [variablesOpen, setVariablesOpen] = useState(false);
  const [variables, setVariables] = useState<StartVariable[] | undefined>(undefined);
  const [leave, setLeave] = useState(false);
  const canvas = useRef<CanvasHandle | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const edgeRecord = useEditor(store, (s) => (edge ? s.graph.edges.find((e) => e.id === edge.id) ?? null : null));

  // The canvas follows the stored graph whenever it changes (first read, after a save, another change of it).
  const loaded = useRef<string | null>(null);
  useEffect(() => {
    if (!scenario) return;
    const text = JSON.stringify(scenario.schema ?? null);
    if (text === loaded.current) return;
    loaded.current = text;
    store.load(toCanvas(scenario.schema));
  }, [scenario, store]);

  useEffect(() => onDirtyChange?.(canUndo), [canUndo, onDirtyChange]);
  useUnsavedChangesGuard(t('leave'), !embedded && canUndo);
  // After a forced save of an invalid scenario the app goes to the scenario list, once the guard has seen the saved state.
  useEffect(() => {
    if (leave && !canUndo) navigate(scenariosPaths.root);
  }, [leave, canUndo, navigate]);

  // Ctrl (or Cmd) with Z, or with "я" in the Russian layout, undoes; with Shift it redoes. Only the shown editor listens.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const key = e.key.toLowerCase();
      if (key !== 'z' && key !== 'я') return;
      const el = root.current;
      if (!el || el.offsetParent === null || typingIn(e.target) || readOnly) return;
      e.preventDefault();
      if (e.shiftKey) store.redo();
      else store.undo();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [store, readOnly]);

  const ask = useCallback((q: Question) => new Promise<boolean>((resolve) => setQuestion({ q, resolve })), []);
  const answer = (yes: boolean) => {
    question?.resolve(yes);
    setQuestion(null);
  };

  const currentVariables = useCallback(async (): Promise<StartVariable[] | undefined> => {
    if (!isVersion) return scenario?.startVariables;
    return (await calls.current()).startVariables;
  }, [isVersion, scenario, calls]);

  /** One save: validation, the questions, UpdateScenario; the history is emptied only once it is stored. */
  const save = useCallback(async (startVariables?: StartVariable[]): Promise<boolean> => {
    if (!scenario) return false;
    const stored = await run(async () => {
      const graph = store.getState().graph;
      const problems = validateScenarioNodes(graph.nodes);
      store.setProblems(problems);
      const vars = startVariables ?? (await currentVariables());
      const request = scenarioRequest({ ...scenario, startVariables: vars }, graph, store.getState().globalErrors);
      const outcome = await runSave(problems, {
        update: (force) => calls.save(request, force),
        confirmInvalid: (p) => ask({ kind: 'invalid', problems: p }),
        confirmForce: () => ask({ kind: 'force' }),
        saved: (_answer, forcedInvalid) => {
          // edits made while the save was on their way stay unsaved
          if (store.getState().graph === graph) store.clearHistory();
          showSuccess(t('saved'));
          void calls.refresh();
          if (forcedInvalid) setLeave(true);
        },
      });
      return outcome !== 'cancelled';
    });
    return stored === true;
  }, [scenario, store, currentVariables, calls, ask, t, run]);

  const makeCurrent = async () => {
    if (versionId === undefined) return;
    await run(async () => {
      await calls.makeCurrent(versionId);
      showSuccess(t('madeActual'));
      void calls.refresh();
      if (embedded) onCloseTab?.();
      else navigate(scenariosPaths.versions(id));
    });
  };

  const exportScenario = async () => {
    if (!scenario) return;
    if (scenario.validated === false && !(await ask({ kind: 'exportInvalid' }))) return;
    setExporting(true);
    try {
      const ids = resourceIds(scenario.schema);
      const requests = await Promise.all(ids.requests.map((r) => exportReads.request(r)));
      const templates = new Map(await Promise.all(ids.templates.map(async (tid) => [tid, await exportReads.template(tid)] as const)));
      const withSecrets = requests.some(hasSecrets) ? await ask({ kind: 'exportSecrets' }) : false;
      const file = exportFile(scenario, await currentVariables(), requests, templates, withSecrets);
      await dataSaver(scenario.name || 'scenario', file).saveJSONFile();
    } catch (e) {
      fail(e);
    } finally {
      setExporting(false);
    }
  };

  const openVariables = async () => {
    try {
      setVariables(await currentVariables());
      setVariablesOpen(true);
    } catch (e) {
      fail(e);
    }
  };

  const context = useMemo<EditorContextValue>(() => ({
    store,
    readOnly,
    openEdge: (edgeId: string, tab: EdgeTab = 'script') => setEdge({ id: edgeId, tab }),
    openGroupSettings: (nodeId: string) => setGroupSettings(nodeId),
    t,
  }), [store, readOnly, t]);
  // The assistant: told about the canvas as it is when it asks; an applied
  // proposal is added as one undoable change, laid out and fitted.
  const lang = useLang();
  const chatAdapter = useMemo(() => {
    if (!scenario || readOnly || !validId) return null;
    const a = scenarioAiChatAdapter(
      id,
      () => store.getState().graph,
      (proposal) => {
        const next = applyScenarioProposal(store.getState().graph, proposal);
        if (!next) {
          showToast({ kind: 'error', description: t('cycle') });
          return false;
        }
        store.change(() => next);
        requestAnimationFrame(() => canvas.current?.fit());
        return true;
      },
      {
        emptyStateTitle: t('chat.emptyTitle'),
        emptyStateText: t('chat.emptyText'),
        inputPlaceholder: t('chat.placeholder'),
        apply: (n) => `${t('chat.apply')} (${nodeCount(n, lang)})`,
      },
    );
    return { ...a, contextId: SCENARIO_CHAT_CONTEXT };
  }, [scenario ? 1 : 0, readOnly, validId, id, store, t, lang]); // eslint-disable-line react-hooks/exhaustive-deps
  useChatAdapter(chatAdapter);

  const onCanvasReady = useCallback((h: CanvasHandle) => {
    canvas.current = h;
  }, []);

  const header = !embedded ? (
    <PageTitle>
      <div className="zevu-editor-header">
        <Breadcrumb items={[{ title: <Link to={scenariosPaths.root}>{t('breadcrumb')}</Link> }]} />
        <h2 className="zevu-page-title zevu-editor-title">{scenario?.name ?? ''}</h2>
        {scenario && isVersion ? <VersionTag scenario={scenario} timeout={versionTimeout} /> : null}
      </div>
    </PageTitle>
  ) : null;

  let body;
  if (!validId) body = <Empty className="zevu-editor-state" description={t('notFound')} />;
  else if (query.isError) body = <div className="zevu-editor-state"><LoadFailed error={query.error} onRetry={() => void query.refetch()} /></div>;
  else if (!scenario) body = <Loading text={t('loading')} />;
  else body = (
    <Suspense fallback={<Loading text={t('loadingCanvas')} />}>
      <Canvas onReady={onCanvasReady} />
    </Suspense>
  );

  return (
    <EditorContext.Provider value={context}>
      <div className={`zevu-scenario-editor${embedded ? ' zevu-scenario-editor-embedded' : ''}`} ref={root} data-scenario={scenarioId} data-version={versionId ?? 'actual'}>
        {header}
        <div className="zevu-editor-toolbar" role="toolbar" aria-label={t('toolbar')}>
          {embedded && scenario && isVersion ? <VersionTag scenario={scenario} timeout={versionTimeout} /> : null}
          <Space className="zevu-editor-actions">
            {!readOnly ? (
              <Button icon={<ProfileOutlined />} onClick={() => void openVariables()} disabled={!scenario} className="zevu-start-variables-open">{t('startVariables')}</Button>
            ) : null}
            <Button icon={<DownloadOutlined />} onClick={() => void exportScenario()} disabled={!scenario} loading={exporting} className="zevu-export">{t('export')}</Button>
            {chatAdapter ? <AssistantButton label={t('chat.button')} sessionKey={chatAdapter.sessionKey} /> : null}
            {!readOnly ? (
              <Button onClick={() => store.revert()} disabled={saving || !canUndo} className="zevu-revert">{t('cancel')}</Button>
            ) : null}
            {readOnly ? (
              <Button type="primary" onClick={() => void makeCurrent()} disabled={saving} loading={saving} className="zevu-make-actual">{t('makeActual')}</Button>
            ) : (
              <Button type="primary" icon={<SaveOutlined />} onClick={() => void save()} disabled={saving || !canUndo || !scenario} loading={saving} className="zevu-save">{t('save')}</Button>
            )}
          </Space>
        </div>
        <div className="zevu-editor-body">{body}</div>
        <EdgeDrawer store={store} edge={edgeRecord} tab={edge?.tab ?? 'script'} readOnly={readOnly} onClose={() => setEdge(null)} />
        <GroupSettingsDrawer store={store} nodeId={groupSettings} readOnly={readOnly} onClose={() => setGroupSettings(null)} />
        <StartVariablesDrawer open={variablesOpen} variables={variables} saving={saving} onClose={() => setVariablesOpen(false)} onSave={(list) => save(list)} />
        <QuestionDialog question={question?.q ?? null} onAnswer={answer} />
      </div>
    </EditorContext.Provider>
  );
}
