// The HTTP request editor lent to other areas (the scenario's REST step):
// the parameter buttons, method and address, and the request tabs over one
// request, without sending or saving; every change goes to the caller as the
// whole request with its parameters.
import { Button, Select, Space, Tabs } from 'antd';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Model } from '../../api/models';
import { ParamInput, type CursorReport } from '../../editor';
import { useTexts } from '../../i18n';
import { AssistantButton } from '../../shared/assistant';
import { fieldTexts, getPath, GlobalParamsDrawer, insertParameter, paramLists, ParamsDrawer, paramsForStore, parseTracked, renameTracked, setPath, trackedFields, useGlobalParams, useParamList } from '../../params';
import type { HttpRequestEditorProps } from '../../frame/manifest';
import { httpFormOf, METHODS, type HttpForm, type HttpMethod } from '../model';
import { addressFromRows, rowsFromAddress } from './address';
import { bodyContentType, simpleAuthHeaders, storedRawFormat, type RawFormat } from './headers';
import { AuthTab, BodyTab, HeadersTab, ScriptsTab, SettingsTab } from './RequestTabs';
import { RowsTable } from './RowsTable';
import { useRestAssistant } from './useRestAssistant';
import { httpTexts } from './texts';
import './http.css';

export default function RequestEditorPiece({ value, onChange, readOnly = false, assistant }: HttpRequestEditorProps) {
  const t = useTexts(httpTexts);
  const [form, setForm] = useState<HttpForm>(() => httpFormOf(value));
  const [format, setFormat] = useState<RawFormat>(storedRawFormat);
  const [tab, setTab] = useState('httpParams');
  const [drawer, setDrawer] = useState<'params' | 'global' | null>(null);
  const cursor = useRef<CursorReport | null>(null);
  const requestParams = useParamList('request');
  const globals = useGlobalParams();
  const latest = useRef(onChange);
  latest.current = onChange;

  // A change of the user's goes to the caller; a new request (another id) starts the editor over.
  const touched = useRef(false);
  useEffect(() => {
    touched.current = false;
    const next = httpFormOf(value);
    setForm(next);
    paramLists.set('request', next.params ?? []);
  }, [value.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!touched.current) return;
    latest.current({ ...form, protocol: 'HTTP', type: 'REQUEST', params: paramsForStore(paramLists.get().request.list) });
  }, [form]);
  const change = useCallback((next: HttpForm) => {
    touched.current = true;
    setForm(next);
  }, []);

  const set = useCallback(
    (f: (form: HttpForm) => HttpForm) => {
      touched.current = true;
      setForm((old) => {
        const next = f(old);
        paramLists.set('request', parseTracked(fieldTexts(next, trackedFields('HTTP', next)), paramLists.get().request.list));
        return { ...next, params: paramLists.get().request.list };
      });
    },
    [],
  );

  // The assistant over the request, when the caller names its conversation.
  const chatAdapter = useRestAssistant({
    context: assistant?.context ?? 'scenario-edit',
    collectionId: assistant?.collectionId,
    requestId: value.id,
    form,
    globals: globals.data,
    update: (f) => {
      touched.current = true;
      setForm(f);
    },
    enabled: !!assistant && !readOnly,
  });

  const fields = useMemo(() => trackedFields('HTTP', form), [form]);
  const contentType = bodyContentType(form.body, format);
  const authHeaders = useMemo(() => simpleAuthHeaders(form.authorization), [form.authorization]);
  const tooltip = useMemo(
    () => ({ localParams: requestParams.list, globalParams: globals.data ?? [], onOpenParamsDrawer: () => setDrawer('params') }),
    [requestParams.list, globals.data],
  );
  const setCursor = useCallback((c: CursorReport) => (cursor.current = c), []);

  const insertParam = () => {
    const at = cursor.current;
    const fieldName = at?.fieldName ?? 'url';
    const { list, index } = paramLists.get().request;
    const r = insertParameter(getPath(form, fieldName) as string | undefined, at?.anchor, list, index);
    paramLists.set('request', r.params);
    let next = setPath(form, fieldName, r.text);
    if (fieldName === 'url') next = { ...next, httpParams: rowsFromAddress(r.text, next.httpParams ?? []) };
    change({ ...next, params: r.params });
  };

  const setUrl = (url: string) => set((f) => ({ ...f, url, httpParams: rowsFromAddress(url, f.httpParams ?? []) }));
  const setRows = (httpParams: Model<'HttpParam'>[]) => set((f) => ({ ...f, httpParams, url: addressFromRows(f.url ?? '', httpParams) }));
  const props = { form, set, tooltip, setCursor, readOnly };

  const items = [
    {
      key: 'httpParams',
      label: t('tabs.httpParams'),
      children: <RowsTable id="httpParams" field="httpParams" rows={form.httpParams ?? []} onChange={setRows} readOnly={readOnly} tooltip={tooltip} setCursor={setCursor} />,
    },
    { key: 'authorization', label: t('tabs.authorization'), children: <AuthTab {...props} /> },
    { key: 'headers', label: t('tabs.headers'), children: <HeadersTab {...props} authHeaders={authHeaders} contentType={contentType} /> },
    { key: 'scripts', label: t('tabs.scripts'), children: <ScriptsTab form={form} set={set} readOnly={readOnly} /> },
    { key: 'body', label: t('tabs.body'), children: <BodyTab {...props} format={format} setFormat={setFormat} /> },
    { key: 'settings', label: t('tabs.settings'), children: <SettingsTab form={form} set={set} local={false} /> },
  ];

  return (
    <section className="zevu-http-panel zevu-http-piece" aria-label={t('panel')} data-request={form.id}>
      {!readOnly && (
        <Space size={4} className="zevu-http-param-buttons">
          <Button size="small" onClick={() => setDrawer('params')}>{t('params')}</Button>
          <Button size="small" onClick={insertParam}>{t('insertParam')}</Button>
          <Button size="small" onClick={() => setDrawer('global')}>{t('globalParams')}</Button>
          {assistant ? <AssistantButton size="small" label={t('assistant')} sessionKey={chatAdapter.sessionKey} /> : null}
        </Space>
      )}
      <div className="zevu-http-line">
        <Select
          aria-label={t('method')}
          className={`zevu-http-method zevu-method-${(form.method ?? 'GET').toLowerCase()}`}
          popupClassName="zevu-select-http-method"
          value={form.method ?? 'GET'}
          disabled={readOnly}
          options={METHODS.map((m) => ({ value: m, title: m, label: <span className={`zevu-method-text zevu-method-${m.toLowerCase()}`}>{m}</span> }))}
          onChange={(method: HttpMethod) => set((f) => ({ ...f, method }))}
        />
        <ParamInput
          className="zevu-http-url"
          aria-label={t('url')}
          placeholder={t('urlPlaceholder')}
          value={form.url ?? ''}
          disabled={readOnly}
          anchorFieldName="url"
          setCursorParams={setCursor}
          paramTooltipProps={tooltip}
          onChange={setUrl}
        />
      </div>
      <Tabs className="zevu-http-tabs" activeKey={tab} onChange={setTab} items={items} />
      <ParamsDrawer
        open={drawer === 'params'}
        onClose={() => setDrawer(null)}
        onSaved={(list, renames) => {
          change({ ...renameTracked(form, fields, renames), params: list });
        }}
      />
      <GlobalParamsDrawer open={drawer === 'global'} onClose={() => setDrawer(null)} />
    </section>
  );
}
