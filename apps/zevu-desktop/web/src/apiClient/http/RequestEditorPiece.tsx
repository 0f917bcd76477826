// The HTTP request editor lent to other areas (the scenario's REST step):
// the parameter buttons, method and address, and the request tabs over one
// request, without sending or saving; every change goes to the caller as the
// whole request with its parameters.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTexts } from '../../i18n';
import { AssistantButton } from '../../shared/assistant';
import { GlobalParamsDrawer, paramLists, ParamsDrawer, paramsForStore, renameTracked, trackedFields } from '../../params';
import type { HttpRequestEditorProps } from '../../frame/manifest';
import { httpFormOf, type HttpForm } from '../model';
import { AddressInput, ParamButtons, withTrackedParams } from '../requestForm';
import { bodyContentType, simpleAuthHeaders, storedRawFormat, type RawFormat } from './headers';
import { HttpRequestTabs, MethodSelect, takeParam, useParamTooltip, withAddress, withParam } from './requestParts';
import { useRestAssistant } from './useRestAssistant';
import { httpTexts } from './texts';
import './http.css';

export default function RequestEditorPiece({ value, onChange, readOnly = false, assistant }: HttpRequestEditorProps) {
  const t = useTexts(httpTexts);
  const [form, setForm] = useState<HttpForm>(() => httpFormOf(value));
  const [format, setFormat] = useState<RawFormat>(storedRawFormat);
  const [tab, setTab] = useState('httpParams');
  const { drawer, setDrawer, cursor, tooltip, setCursor, globals } = useParamTooltip();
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
      setForm((old) => withTrackedParams('HTTP', f(old)));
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

  const insertParam = () => change(withParam(form, takeParam(form, cursor.current)));

  return (
    <section className="zevu-http-panel zevu-http-piece" aria-label={t('panel')} data-request={form.id}>
      {!readOnly && (
        <ParamButtons onParams={() => setDrawer('params')} onInsert={insertParam} onGlobals={() => setDrawer('global')}>
          {assistant ? <AssistantButton size="small" label={t('assistant')} sessionKey={chatAdapter.sessionKey} /> : null}
        </ParamButtons>
      )}
      <div className="zevu-http-line">
        <MethodSelect value={form.method} disabled={readOnly} onChange={(method) => set((f) => ({ ...f, method }))} />
        <AddressInput
          label={t('url')}
          placeholder={t('urlPlaceholder')}
          value={form.url}
          disabled={readOnly}
          tooltip={tooltip}
          setCursor={setCursor}
          onChange={(url) => set((f) => withAddress(f, url))}
        />
      </div>
      <HttpRequestTabs
        form={form}
        set={set}
        tooltip={tooltip}
        setCursor={setCursor}
        readOnly={readOnly}
        authHeaders={authHeaders}
        contentType={contentType}
        format={format}
        setFormat={setFormat}
        local={false}
        active={tab}
        onChange={setTab}
      />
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
