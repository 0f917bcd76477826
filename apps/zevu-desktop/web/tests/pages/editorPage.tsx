// Test-only page (never shipped): the code editor, the single-line input,
// the payload viewer and the parameter drawers in every mode, for the
// browser test and the opening-time benchmark. "?view=bench" shows only
// the buttons that open each screen.
import { QueryClientProvider } from '@tanstack/react-query';
import { App as AntApp, Button, ConfigProvider, Space } from 'antd';
import { StrictMode, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { CodeEditor, ParamInput, PayloadViewer, type CursorReport } from '../../src/editor';
import { kitThemeConfig } from '../../src/frame/App';
import { queryClient } from '../../src/frame/queryClient';
import { ToastHost } from '../../src/shared/toast';
import { GlobalParamsDrawer, insertParameter, paramLists, ParamsDrawer, paramTooltip, paramsKeys, parseTracked, renameTracked, trackedFields, useGlobalParams, useParamList, ValueDrawer } from '../../src/params';
import '../../src/styles.css';

declare global {
  interface Window {
    __page: { cursor: CursorReport | null; texts: Record<string, string>; saved: unknown[] };
  }
}
window.__page = { cursor: null, texts: {}, saved: [] };
// The engine, for the test's look at models and markers (the same module the editor loads).
(window as unknown as { __monaco: () => Promise<unknown> }).__monaco = () => import('../../src/editor/monacoSetup').then((m) => m.monaco);

const SNIPPETS = {
  groups: [
    { label: 'JSON', snippets: [{ id: 'obj', label: 'Объект', code: '{"snippet": true}' }, { id: 'arr', label: 'Массив', code: '[1, 2, 3]' }] },
  ],
};

function Section({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section id={id} style={{ margin: '12px 0' }}>
      <h3 style={{ margin: '4px 0' }}>{title}</h3>
      {children}
    </section>
  );
}

function useTracked() {
  const list = useParamList('request');
  const globals = useGlobalParams();
  const [form, setForm] = useState({ url: 'http://localhost/{{id}}/:name?q={{query}}', body: { content: '{"a": {{value}}, "n": 12345678901234567890}' } });
  const [cursor, setCursor] = useState<CursorReport | null>(null);
  const fields = trackedFields('HTTP');
  const edit = (path: 'url' | 'body.content', text: string) => {
    const next = path === 'url' ? { ...form, url: text } : { ...form, body: { content: text } };
    setForm(next);
    window.__page.texts[path] = text;
    paramLists.set('request', parseTracked({ url: next.url, 'body.content': next.body.content }, paramLists.get().request.list));
  };
  const onCursor = (c: CursorReport) => {
    setCursor(c);
    window.__page.cursor = c;
  };
  const insert = () => {
    const field = (cursor?.fieldName ?? 'body.content') as 'url' | 'body.content';
    const text = field === 'url' ? form.url : form.body.content;
    const r = insertParameter(text, cursor?.anchor, list.list, list.index);
    edit(field, r.text);
  };
  const rename = (renames: Map<string, string>) => {
    const next = renameTracked(form, fields, renames);
    setForm(next);
  };
  return { list, globals: globals.data ?? [], form, edit, onCursor, insert, rename };
}

function AllModes({ dark, setDark }: { dark: boolean; setDark: (d: boolean) => void }) {
  const tr = useTracked();
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const [valueOpen, setValueOpen] = useState(false);
  const [payload, setPayload] = useState<string | null>(null);
  const tooltip = paramTooltip({ localParams: tr.list.list, globalParams: tr.globals, onOpenParamsDrawer: () => setParamsOpen(true) });
  return (
    <div style={{ padding: 16, maxWidth: 1100 }}>
      <Space wrap>
        <Button onClick={() => setDark(!dark)}>{dark ? 'Светлая тема' : 'Тёмная тема'}</Button>
        <Button onClick={() => setParamsOpen(true)}>Параметры</Button>
        <Button onClick={() => setGlobalOpen(true)}>Глобальные параметры</Button>
        <Button onClick={() => setValueOpen(true)}>Изменить значение</Button>
        <Button onClick={tr.insert}>Вставить параметр</Button>
        <Button onClick={() => setPayload(bigPayload(10 * 1024 * 1024))}>Открыть 10 МБ</Button>
      </Space>
      <Section id="input" title="Адрес">
        <ParamInput aria-label="Адрес" value={tr.form.url} onChange={(v) => tr.edit('url', v)} anchorFieldName="url" setCursorParams={tr.onCursor} paramTooltipProps={tooltip} />
      </Section>
      <Section id="json" title="Тело">
        <CodeEditor
          value={tr.form.body.content}
          onChange={(v) => tr.edit('body.content', v)}
          language="json"
          anchorFieldName="body.content"
          setCursorParams={tr.onCursor}
          paramTooltipProps={tooltip}
          snippetsConfig={SNIPPETS}
          height={140}
          ariaLabel="Тело"
        />
      </Section>
      <Section id="triple" title="Тройные скобки">
        <CodeEditor defaultValue={'{"a": "{{{name}}}", "b": "{{ok}}"}'} language="json" height={60} ariaLabel="Тройные скобки" />
      </Section>
      <Section id="readonly" title="Только чтение">
        <CodeEditor value={'{"readOnly": true}'} language="json" readOnly height={60} ariaLabel="Только чтение" />
      </Section>
      <Section id="workers" title="Языки">
        <Space direction="vertical" style={{ width: '100%' }}>
          <CodeEditor defaultValue={'.a { color: red; }'} language="css" height={40} ariaLabel="CSS" showBeautifyButton={false} />
          <CodeEditor defaultValue={'<div><p>x</p></div>'} language="html" height={40} ariaLabel="HTML" />
          <CodeEditor defaultValue={'const f = (a) => { return {a:1} }'} language="javascript" height={40} ariaLabel="JavaScript" />
          <CodeEditor defaultValue={'<a><b>1</b></a>'} language="xml" height={40} ariaLabel="XML" />
        </Space>
      </Section>
      <Section id="sized" title="Высота">
        <CodeEditor defaultValue={'line\nline\nline'} isFixedHeight language="plaintext" ariaLabel="Фиксированная высота" showBeautifyButton={false} />
        <CodeEditor defaultValue={''} resizable language="plaintext" ariaLabel="Растягиваемый" showBeautifyButton={false} externalErrors={[{ lineNumber: 1, message: 'ошибка схемы' }]} />
      </Section>
      <Section id="viewer" title="Просмотр">
        <PayloadViewer text={payload ?? '{"id":12345678901234567890,"list":[1,2,3],"ok":true}'} height={200} ariaLabel="Сообщение" />
        <div id="viewer-broken">
          <PayloadViewer text={'{"broken": [1, 2'} schemaType="JSON" height={60} ariaLabel="Сломанное сообщение" />
        </div>
      </Section>
      <output id="params-out">{JSON.stringify(tr.list)}</output>
      <ParamsDrawer open={paramsOpen} onClose={() => setParamsOpen(false)} onSaved={(_l, renames) => tr.rename(renames)} />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
      <ValueDrawer
        open={valueOpen}
        paramKey="value"
        value={{ type: 'RANDOM_LONG', from: 1, to: 10 }}
        onClose={() => setValueOpen(false)}
        onSave={(v) => {
          window.__page.saved.push(v);
          setValueOpen(false);
        }}
      />
    </div>
  );
}

/** A JSON payload of about `bytes` bytes on one line (so the viewer prints and cuts it). */
function bigPayload(bytes: number): string {
  const item = '{"id":12345678901234567890,"name":"item","tags":["a","b"],"ok":true}';
  const n = Math.ceil(bytes / (item.length + 1));
  return `[${Array.from({ length: n }, () => item).join(',')}]`;
}

// ---- the benchmark's screens -------------------------------------------------

// The benchmark reads the global parameters from the backend at each opening.
(window as unknown as { __bench: unknown }).__bench = { forgetGlobal: () => queryClient.removeQueries({ queryKey: paramsKeys.global() }) };

function Bench() {
  const [open, setOpen] = useState<string | null>(null);
  const [payload] = useState(() => bigPayload(1024 * 1024));
  const [small] = useState(() => bigPayload(20 * 1024));
  const toggle = (id: string) => setOpen((cur) => (cur === id ? null : id));
  return (
    <div style={{ padding: 16 }}>
      <Space wrap>
        {['reference', 'editor', 'viewer', 'viewer-1mb', 'params', 'global', 'value'].map((id) => (
          <Button key={id} id={`open-${id}`} onClick={() => toggle(id)}>
            {id}
          </Button>
        ))}
      </Space>
      {open === 'reference' && <div className="bench-content">Текст</div>}
      {open === 'editor' && <CodeEditor defaultValue={'{"a": {{value}}, "b": [1, 2, 3]}'} language="json" height={300} ariaLabel="Тело" />}
      {open === 'viewer' && <PayloadViewer text={small} height={300} ariaLabel="Сообщение" />}
      {open === 'viewer-1mb' && <PayloadViewer text={payload} height={300} ariaLabel="Сообщение" />}
      <ParamsDrawer open={open === 'params'} onClose={() => setOpen(null)} />
      <GlobalParamsDrawer open={open === 'global'} onClose={() => setOpen(null)} />
      <ValueDrawer open={open === 'value'} paramKey="value" value={{ type: 'RANDOM_LONG', from: 1, to: 10 }} onClose={() => setOpen(null)} onSave={() => setOpen(null)} />
    </div>
  );
}

function Page() {
  const [dark, setDark] = useState(false);
  const bench = new URLSearchParams(location.search).get('view') === 'bench';
  const set = (d: boolean) => {
    document.documentElement.dataset.theme = d ? 'dark' : 'light';
    setDark(d);
  };
  return (
    <ConfigProvider theme={kitThemeConfig(dark)}>
      <AntApp>
        <ToastHost />
        {bench ? <Bench /> : <AllModes dark={dark} setDark={set} />}
      </AntApp>
    </ConfigProvider>
  );
}

paramLists.set('request', [
  { key: 'id', value: { type: 'STRING', value: '42' } },
  { key: 'query', value: { type: 'DEFAULT' } },
  { key: 'value', value: { type: 'RANDOM_LONG', from: 1, to: 10 } as never },
]);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <Page />
    </QueryClientProvider>
  </StrictMode>,
);
