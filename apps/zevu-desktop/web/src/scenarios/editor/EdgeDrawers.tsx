// The drawers of an edge's "+" button: the script of a plain or time-out
// edge, the error handling (with the global errors) and script of an error
// edge, and the script and transition condition of a gateway edge.
import { Alert, Button, Drawer, Form, Input, Select, Space, Tabs } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { CodeEditor } from '../../editor';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { useFocusReturn } from '../../shared/focus';
import type { EdgeTab } from './context';
import { globalErrorId, type EdgeData, type GlobalError, type StepEdge } from './model';
import { useEditor, type EditorStore } from './store';
import { editorTexts } from './texts';

export interface EdgeDrawerProps {
  store: EditorStore;
  edge: StepEdge | null;
  tab: EdgeTab;
  readOnly: boolean;
  onClose: () => void;
}

const EL_OPERATORS = 'https://jakarta.ee/specifications/expression-language/4.0/jakarta-expression-language-spec-4.0#operators';

function ScriptField({ id, value, onChange, readOnly }: { id: string; value: string; onChange: (v: string) => void; readOnly: boolean }) {
  const t = useTexts(editorTexts);
  return (
    <div className="zevu-edge-script" data-field={id}>
      <CodeEditor value={value} onChange={onChange} language="javascript" height={400} readOnly={readOnly} ariaLabel={t('script')} />
    </div>
  );
}

function Footer({ onSave, disabled, onClear }: { onSave: () => void; disabled: boolean; onClear?: () => void }) {
  const t = useTexts(editorTexts);
  return (
    <Space className="zevu-edge-footer">
      {onClear ? <Button onClick={onClear}>{t('clear')}</Button> : null}
      <Button type="primary" onClick={onSave} disabled={disabled} className="zevu-edge-save">{t('save')}</Button>
    </Space>
  );
}

/** "Изменить скрипт соединения": the script of a plain or time-out edge. */
function ScriptDrawer({ store, edge, readOnly, onClose }: EdgeDrawerProps & { edge: StepEdge }) {
  const t = useTexts(editorTexts);
  const [script, setScript] = useState(edge.data?.script ?? '');
  return (
    <Drawer open onClose={onClose} title={t('scriptEdgeTitle')} width={720} rootClassName="zevu-edge-drawer zevu-script-drawer" destroyOnHidden
      footer={readOnly ? null : <Footer disabled={script === (edge.data?.script ?? '')} onSave={() => {
        store.setEdgeData(edge.id, withText(edge.data, 'script', script));
        onClose();
      }} />}
    >
      <ScriptField id="script" value={script} onChange={setScript} readOnly={readOnly} />
    </Drawer>
  );
}

/** The data with a text member set, or removed when empty. */
function withText(data: EdgeData | undefined, key: 'script' | 'conditionExpression', value: string): EdgeData {
  const next: EdgeData = { ...data };
  if (value) next[key] = value;
  else delete next[key];
  return next;
}

function ConditionHelp() {
  const t = useTexts(editorTexts);
  return (
    <Alert
      type="info"
      className="zevu-condition-help"
      message={t('tabCondition')}
      description={
        <div>
          <p>{t('conditionHelp.intro')}</p>
          <p><a href={EL_OPERATORS} target="_blank" rel="noreferrer">{t('conditionHelp.link')}</a></p>
          <ul>
            <li>{t('conditionHelp.parallel')}</li>
            <li>{t('conditionHelp.exclusive')}</li>
            <li>{t('conditionHelp.inclusive')}</li>
            <li>{t('conditionHelp.parallelFlows')}</li>
          </ul>
        </div>
      }
    />
  );
}

/** "Изменить соединение": the script and the transition condition of a gateway edge. */
function GatewayDrawer({ store, edge, tab, readOnly, onClose }: EdgeDrawerProps & { edge: StepEdge }) {
  const t = useTexts(editorTexts);
  const [active, setActive] = useState<string>(tab === 'condition' ? 'condition' : 'script');
  const [script, setScript] = useState(edge.data?.script ?? '');
  const [condition, setCondition] = useState(edge.data?.conditionExpression ?? '');
  const changed = script !== (edge.data?.script ?? '') || condition !== (edge.data?.conditionExpression ?? '');
  return (
    <Drawer open onClose={onClose} title={t('gatewayEdgeTitle')} width={720} rootClassName="zevu-edge-drawer zevu-gateway-drawer" destroyOnHidden
      footer={readOnly ? null : <Footer disabled={!changed} onSave={() => {
        store.setEdgeData(edge.id, withText(withText(edge.data, 'script', script), 'conditionExpression', condition));
        onClose();
      }} />}
    >
      <Tabs
        activeKey={active}
        onChange={setActive}
        items={[
          { key: 'script', label: t('tabScript'), children: <ScriptField id="script" value={script} onChange={setScript} readOnly={readOnly} /> },
          {
            key: 'condition',
            label: t('tabCondition'),
            children: (
              <Form layout="vertical" component="div">
                <FieldRow id={`edge-${edge.id}-condition`} label={t('condition')}>
                  <Input.TextArea
                    id={`edge-${edge.id}-condition`}
                    value={condition}
                    onChange={(e) => setCondition(e.target.value)}
                    autoSize={{ minRows: 3, maxRows: 10 }}
                    placeholder="${const_var == 1}"
                    disabled={readOnly}
                    className="zevu-code"
                  />
                </FieldRow>
                <ConditionHelp />
              </Form>
            ),
          },
        ]}
      />
    </Drawer>
  );
}

const EMPTY_ERROR = (id: string, label: string): GlobalError => ({
  refToGlobalVariable: { label, value: id }, code: '', message: '', variableCode: '', variableMessage: '', name: id,
});

const ERROR_FIELDS = ['code', 'message', 'variableCode', 'variableMessage'] as const;

/** "Изменение соединения": the error handling and the script of an error edge. */
function ErrorDrawer({ store, edge, tab, readOnly, onClose }: EdgeDrawerProps & { edge: StepEdge }) {
  const t = useTexts(editorTexts);
  const errors = useEditor(store, (s) => s.globalErrors);
  const opened = useMemo(() => ({ ref: edge.data?.refToGlobalVariable ?? '', script: edge.data?.script ?? '' }), [edge]);
  const [ref, setRef] = useState(opened.ref);
  const [script, setScript] = useState(opened.script);
  const [typed, setTyped] = useState('');
  const [active, setActive] = useState<string>(tab === 'script' ? 'script' : 'errors');
  // An edge loaded with an error the store lacks (its data carries the fields) puts it there, so that its form opens with it.
  useEffect(() => {
    const d = edge.data;
    if (!d?.refToGlobalVariable || errors.some((e) => e.refToGlobalVariable.value === d.refToGlobalVariable)) return;
    store.putGlobalError({
      refToGlobalVariable: { label: d.refToGlobalVariable, value: d.refToGlobalVariable },
      name: d.name ?? d.refToGlobalVariable, code: d.code ?? '', message: d.message ?? '', variableCode: d.variableCode ?? '', variableMessage: d.variableMessage ?? '',
    });
  }, [edge, errors, store]);

  const chosen = errors.find((e) => e.refToGlobalVariable.value === ref) ?? null;
  const newId = globalErrorId(typed);
  const options = [
    { value: '', label: t('notSet') },
    ...errors.map((e) => ({ value: e.refToGlobalVariable.value, label: e.refToGlobalVariable.label })),
    ...(typed && newId && !errors.some((e) => e.refToGlobalVariable.label === typed || e.refToGlobalVariable.value === newId)
      ? [{ value: `new:${newId}`, label: typed }]
      : []),
  ];
  const choose = (value: string) => {
    setTyped('');
    if (value.startsWith('new:')) {
      const id = value.slice(4);
      if (!errors.some((e) => e.refToGlobalVariable.value === id)) store.putGlobalError(EMPTY_ERROR(id, typed));
      setRef(id);
      return;
    }
    setRef(value);
  };
  const missing = (f: (typeof ERROR_FIELDS)[number]) => !!chosen && !(chosen[f] ?? '').trim();
  const valid = !chosen || ERROR_FIELDS.every((f) => !missing(f));
  const d = edge.data ?? {};
  const changed = ref !== opened.ref || script !== opened.script
    || (!!chosen && ERROR_FIELDS.some((f) => (chosen[f] ?? '') !== (d[f] ?? '')));

  const save = () => {
    const next: EdgeData = withText(edge.data, 'script', script);
    for (const k of ['refToGlobalVariable', 'name', ...ERROR_FIELDS] as const) delete next[k];
    if (chosen) {
      next.refToGlobalVariable = chosen.refToGlobalVariable.value;
      next.name = chosen.name ?? chosen.refToGlobalVariable.value;
      for (const f of ERROR_FIELDS) if (chosen[f]) next[f] = chosen[f];
    }
    store.setEdgeData(edge.id, next);
    onClose();
  };

  const field = (f: (typeof ERROR_FIELDS)[number], label: string) => (
    <FieldRow key={f} id={`edge-${edge.id}-${f}`} label={label} required help={missing(f) ? t('required') : undefined}>
      <Input
        id={`edge-${edge.id}-${f}`}
        value={chosen?.[f] ?? ''}
        disabled={readOnly}
        onChange={(e) => chosen && store.putGlobalError({ ...chosen, [f]: e.target.value })}
      />
    </FieldRow>
  );

  return (
    <Drawer open onClose={onClose} title={t('errorEdgeTitle')} width={720} rootClassName="zevu-edge-drawer zevu-error-drawer" destroyOnHidden
      footer={readOnly ? null : <Footer disabled={!valid || !changed} onSave={save} onClear={() => { setRef(opened.ref); setScript(opened.script); setTyped(''); }} />}
    >
      <Tabs
        activeKey={active}
        onChange={setActive}
        items={[
          {
            key: 'errors',
            label: t('tabErrors'),
            children: (
              <Form layout="vertical" component="div">
                <FieldRow id={`edge-${edge.id}-ref`} label={t('globalRef')}>
                  <Select
                    id={`edge-${edge.id}-ref`}
                    showSearch
                    value={ref}
                    options={options}
                    disabled={readOnly}
                    filterOption={(input, o) => String(o?.label ?? '').toLowerCase().includes(input.toLowerCase()) || String(o?.value ?? '').startsWith('new:')}
                    searchValue={typed}
                    onSearch={setTyped}
                    onChange={choose}
                  />
                </FieldRow>
                {chosen ? (
                  <>
                    {field('code', t('code'))}
                    {field('message', t('message'))}
                    {field('variableCode', t('variableCode'))}
                    {field('variableMessage', t('variableMessage'))}
                  </>
                ) : null}
                <Alert type="info" className="zevu-error-help" message={t('errorHelp')} />
              </Form>
            ),
          },
          { key: 'script', label: t('tabScript'), children: <ScriptField id="script" value={script} onChange={setScript} readOnly={readOnly} /> },
        ]}
      />
    </Drawer>
  );
}

export function EdgeDrawer(props: EdgeDrawerProps) {
  useFocusReturn(!!props.edge);
  const { edge } = props;
  if (!edge) return null;
  const kind = edge.type ?? 'DEFAULT';
  if (kind === 'ERROR_BOUNDARY_EVENT') return <ErrorDrawer {...props} edge={edge} />;
  if (kind === 'GATEWAY') return <GatewayDrawer {...props} edge={edge} />;
  return <ScriptDrawer {...props} edge={edge} />;
}
