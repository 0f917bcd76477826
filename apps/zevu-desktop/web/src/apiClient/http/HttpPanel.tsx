// The HTTP request panel: the header (name, parameter buttons, method and
// address, send mode, send, save, reset), the request tabs (sub-routes of
// the page) and the response below; a saved response shows its request in
// the reduced tab set.
import { DownOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Dropdown, Space, Switch, Tooltip } from 'antd';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useDefaultLayout } from 'react-resizable-panels';
import { useLocation, useNavigate } from 'react-router';
import { sendRequest, sendRequestMultiple, updateRequest } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../shared/auth';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { searchOf, useAddressNow } from '../../shared/addressNow';
import { AssistantButton } from '../../shared/assistant';
import { GlobalParamsDrawer, paramLists, paramsForStore, ParamsDrawer, renameTracked, trackedFields } from '../../params';
import { useSubmit } from '../../shared/dialogs';
import { refreshTree, useRequestRecord, useSavedResponse, useSaveResponse } from '../api';
import { dialogs } from '../dialogs';
import { httpFormOf, recordToSend, type HttpForm } from '../model';
import type { RequestPanelProps } from '../panels';
import { AddressInput, PanelHeader, PanelNotReady, RequestSplit, SaveAndReset, useSaveShortcut, withTrackedParams } from '../requestForm';
import { page, tabMemory, tabs, usePage } from '../state';
import { sameRecord, useFormTracking } from '../tracking';
import { addressFromRows } from './address';
import type { AssistantContext } from './assistant';
import { useRestAssistant } from './useRestAssistant';
import { bodyContentType, simpleAuthHeaders, storedRawFormat, type RawFormat } from './headers';
import { localRequest, sendLocal } from './local';
import { MultiSendDrawer } from './MultiSendView';
import { authProblems } from './RequestTabs';
import { HttpRequestTabs, MethodSelect, takeParam, useParamTooltip, withAddress, withParam } from './requestParts';
import { ResponseArea } from './ResponseArea';
import type { HttpResponse } from './response';
import { canSign, sigV4Headers, signedPayload, urlencodedPayload } from './sigv4';
import { httpTexts } from './texts';
import { apiClientTexts } from '../texts';
import './http.css';
import { apiClientPaths } from '../paths';

const TAB_KEYS = ['httpParams', 'authorization', 'headers', 'scripts', 'body', 'settings'] as const;
type TabKey = (typeof TAB_KEYS)[number];
const RESPONSE_TABS: readonly TabKey[] = ['httpParams', 'headers', 'body'];

function layoutStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/** The authorization headers shown and sent from the page (AWS signed here). */
function useAuthHeaders(form: HttpForm | null, contentType: string | null): { key: string; value: string }[] {
  const [aws, setAws] = useState<{ key: string; value: string }[]>([]);
  const a = form?.authorization;
  const simple = useMemo(() => simpleAuthHeaders(a), [a]);
  useEffect(() => {
    if (!form || a?.type !== 'AWS_SIGNATURE') return setAws([]);
    const input = { accessKey: a.accessKey ?? '', secretKey: a.secretKey ?? '', region: a.region ?? '', serviceName: a.serviceName ?? '' };
    if (!canSign(input)) return setAws([]);
    const method = form.method ?? 'GET';
    const body = form.body;
    const payload = signedPayload(method, body.type === 'RAW' ? (body.content ?? '') : body.type === 'FORM_URLENCODED' ? urlencodedPayload(body.params ?? []) : '');
    const user = (form.headers ?? []).filter((h) => h.enabled !== false && h.key).map((h) => ({ key: h.key ?? '', value: h.value ?? '' }));
    if (contentType && !user.some((h) => h.key.toLowerCase() === 'content-type')) user.push({ key: 'Content-Type', value: contentType });
    let live = true;
    void sigV4Headers({ ...input, url: addressFromRows(form.url ?? '', form.httpParams ?? []), method, payload, headers: user, sessionToken: a.SessionToken })
      .then((h) => live && setAws(h))
      .catch(() => live && setAws([]));
    return () => {
      live = false;
    };
  }, [form, a, contentType]);
  return a?.type === 'AWS_SIGNATURE' ? aws : simple;
}

/**
 * `embedded`: shown outside the API client page (a drawer), its request tabs kept in the panel instead of the address, without the multiple send.
 * `assistantContext`: whose conversation the assistant holds ("dashboard-send" in the dashboard's drawer).
 */
export default function HttpPanel({ tab, selection, embedded = false, assistantContext = 'page' }: RequestPanelProps & { embedded?: boolean; assistantContext?: AssistantContext }) {
  const t = useTexts(httpTexts);
  const ta = useTexts(apiClientTexts);
  const { can } = useRoles();
  const fail = useFailure();
  const qc = useQueryClient();
  const saveResponse = useSaveResponse();
  const loc = useLocation();
  const navigate = useNavigate();
  const isResponse = selection.type === 'RESPONSE';
  const isDraft = selection.id < 0;
  const stored = useRequestRecord(!isResponse && !isDraft ? selection.id : null);
  const saved = useSavedResponse(isResponse ? selection.id : null);
  const local = usePage((s) => s.local);
  const response = usePage((s) => s.responses[tab.id]);
  const [loaded, setLoaded] = useState<HttpForm | null>(null);
  const [form, setFormState] = useState<HttpForm | null>(null);
  const [format, setFormat] = useState<RawFormat>(storedRawFormat);
  const [sending, setSending] = useState(false);
  const { busy: saving, run } = useSubmit(fail);
  const { drawer, setDrawer, cursor, tooltip, setCursor, globals } = useParamTooltip<'multi'>();
  const layout = useDefaultLayout({ id: 'zevu-http-panel', storage: layoutStorage() ?? undefined });

  // Loading: the stored state, then the tab's remembered form over it.
  useEffect(() => {
    let base: HttpForm | null = null;
    if (isResponse) {
      if (!saved.data) return;
      const v = saved.data;
      const rec = typeof v === 'object' && v !== null && 'request' in v ? v.request : undefined;
      base = httpFormOf(rec);
      const res = typeof v === 'object' && v !== null && 'response' in v && typeof v.response === 'object' && v.response !== null ? (v.response as HttpResponse) : undefined;
      if (res && !page.get().responses[tab.id]) page.setResponse(tab.id, res);
    } else if (isDraft) {
      base = tabMemory.get(tab.id).loaded ?? { ...httpFormOf(undefined), name: tab.title };
    } else {
      if (!stored.data) return;
      base = httpFormOf(stored.data);
    }
    const memory = tabMemory.get(tab.id);
    tabMemory.setLoaded(tab.id, base);
    setLoaded(base);
    const shown = memory.form ?? base;
    setFormState(shown);
    paramLists.set('request', shown.params ?? []);
  }, [stored.data, saved.data, isResponse, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useFormTracking(tab.id, form, loaded, { draft: isDraft, setForm: tabMemory.setForm });

  const fields = useMemo(() => trackedFields('HTTP', form ?? undefined), [form]);
  const set = useCallback(
    (f: (form: HttpForm) => HttpForm) =>
      setFormState((old) => (old ? withTrackedParams('HTTP', f(old)) : old)),
    [],
  );

  const contentType = form ? bodyContentType(form.body, format) : null;
  const authHeaders = useAuthHeaders(form, contentType);

  // The request tab is the page's sub-route: "/ui/api-client/headers".
  const [ownTab, setOwnTab] = useState<string>('httpParams');
  const segment = embedded ? ownTab : loc.pathname.replace(/^\/ui\/api-client\/?/, '').split('/')[0];
  const allowed = isResponse ? RESPONSE_TABS : TAB_KEYS;
  const active: TabKey = allowed.find((k) => k === segment) ?? 'httpParams';
  // The query as the router has it now: a request chosen just before stays chosen.
  const queryNow = useAddressNow(new URLSearchParams(loc.search));
  const goTab = (k: string) => (embedded ? setOwnTab(k) : navigate({ pathname: apiClientPaths.tab(k), search: searchOf(queryNow()) }));

  const dirty = !!form && !!loaded && !sameRecord(form, loaded);
  const problems = form ? authProblems(form.authorization) : {};
  const valid = !!form && (form.url ?? '').trim() !== '' && Object.keys(problems).length === 0;

  const record = (f: HttpForm, forSave = false) => recordToSend({ ...f, params: paramsForStore(paramLists.get().request.list) }, { local, forSave });

  const save = useCallback(async () => {
    if (!form || !valid || saving) return;
    if (isDraft) {
      dialogs.open({
        kind: 'addToCollection',
        tabId: tab.id,
        onAdded: (rec) => {
          setLoaded(rec);
          setFormState(rec);
        },
      });
      return;
    }
    await run(async () => {
      await updateRequest({ requestDto: record(form, true) });
      showSuccess(ta('toast.requestSaved'));
      setLoaded(form);
      tabMemory.setLoaded(tab.id, form);
      tabMemory.setForm(tab.id, undefined);
      tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
      refreshTree(qc, [{ collectionId: selection.collectionId ?? 0, folderId: selection.parentFolderId }]);
    });
  }, [form, valid, saving, isDraft, tab.id, local]); // eslint-disable-line react-hooks/exhaustive-deps

  useSaveShortcut(tab.id, save);

  const reset = () => {
    if (!loaded) return;
    setFormState(loaded);
    paramLists.set('request', loaded.params ?? []);
    tabMemory.setForm(tab.id, undefined);
    tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
    page.setResponse(tab.id, undefined);
  };

  const send = async () => {
    if (!form || !valid || sending) return;
    setSending(true);
    try {
      let r: HttpResponse;
      if (local) {
        r = await sendLocal(localRequest(form, contentType, authHeaders));
      } else {
        const answer = await sendRequest({ requestDto: record(form) });
        r = { ...answer, url: form.url };
      }
      page.setResponse(tab.id, r);
      showSuccess(ta('toast.requestSent'));
    } catch (e) {
      fail(e);
    } finally {
      setSending(false);
    }
  };

  const sendMultiple = async (iterations: number, delay: string) => {
    if (!form) return;
    setSending(true);
    try {
      const results = await sendRequestMultiple({ iterations, delay: delay || undefined, requestDto: record(form) });
      const list: HttpResponse[] = (results ?? []).map((r) => ({ ...r, url: form.url }));
      page.setMulti({ tabId: tab.id, delay, results: list, request: form });
      if (list.length) page.setResponse(tab.id, list[list.length - 1]);
      showSuccess(ta('toast.requestSent'));
      page.select({ ...selection, type: 'MULTIREQUEST' });
    } catch (e) {
      fail(e);
    } finally {
      setSending(false);
    }
  };

  const saveShownResponse = async () => {
    if (!form || !response || isDraft || isResponse) return;
    try {
      const { url: _url, ...res } = response;
      await saveResponse({ id: selection.id, name: form.name }, (name): Model<'HttpRequestResponseDto'> => ({
        protocol: 'HTTP',
        type: 'RESPONSE',
        name,
        request: { protocol: 'HTTP', id: form.id, name: form.name, url: form.url, method: form.method, httpParams: form.httpParams, headers: form.headers, body: form.body, params: form.params },
        response: { ...res, protocol: 'HTTP' },
      }));
    } catch (e) {
      fail(e);
    }
  };

  const rename = async (name: string) => {
    if (!form || !name.trim() || name.trim() === (form.name ?? '')) return;
    if (isDraft) {
      set((f) => ({ ...f, name: name.trim() }));
      tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      return;
    }
    try {
      await updateRequest({ requestDto: { id: form.id, type: 'REQUEST', protocol: 'HTTP', name: name.trim() } });
      showSuccess(ta('toast.requestUpdated'));
      setFormState((f) => f && { ...f, name: name.trim() });
      setLoaded((f) => f && { ...f, name: name.trim() });
      tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      refreshTree(qc, [{ collectionId: selection.collectionId ?? 0, folderId: selection.parentFolderId }]);
    } catch (e) {
      fail(e);
    }
  };

  const insertParam = () => {
    if (!form) return;
    const r = takeParam(form, cursor.current);
    setFormState((f) => f && withParam(f, r));
  };

  // The assistant: "Применить к запросу" writes the reply's fields into the form.
  const chatAdapter = useRestAssistant({
    context: assistantContext,
    collectionId: selection.collectionId,
    requestId: isDraft ? null : selection.id,
    form,
    response,
    globals: globals.data,
    update: (f) => setFormState((old) => (old ? f(old) : old)),
    enabled: !isResponse && !!form,
  });

  const failed = isResponse ? saved.error : stored.error;
  if (failed || !form) return <PanelNotReady failed={failed} retry={() => void (isResponse ? saved.refetch() : stored.refetch())} />;

  const readOnly = isResponse;

  return (
    <section className="zevu-http-panel" aria-label={t('panel')} data-request={selection.id}>
      <PanelHeader
        name={form.name ?? ''}
        readOnly={readOnly}
        onRename={(n) => void rename(n)}
        onParams={() => setDrawer('params')}
        onInsert={insertParam}
        onGlobals={() => setDrawer('global')}
        buttons={<AssistantButton size="small" label={t('assistant')} sessionKey={chatAdapter.sessionKey} />}
      />
      <div className="zevu-http-line">
        <MethodSelect
          value={form.method}
          disabled={readOnly}
          onChange={(method) => {
            set((f) => ({ ...f, method }));
            tabs.dispatch({ type: 'update', id: tab.id, patch: { httpMethod: method } });
          }}
        />
        <AddressInput
          label={t('url')}
          placeholder={t('urlPlaceholder')}
          value={form.url}
          disabled={readOnly}
          tooltip={tooltip}
          setCursor={setCursor}
          onChange={(url) => set((f) => withAddress(f, url))}
          onEnter={() => void send()}
        />
        {!readOnly && (
          <>
            <Tooltip title={local ? t('localMode') : t('serverMode')}>
              <Switch aria-label={`${t('sendMode')}: ${local ? t('localMode') : t('serverMode')}`} checked={local} onChange={(v) => page.setLocal(v)} />
            </Tooltip>
            <Space.Compact>
              <Button type="primary" disabled={!valid || sending} loading={sending} onClick={() => void send()}>
                {t('send')}
              </Button>
              <Dropdown
                trigger={['click']}
                disabled={!valid || sending || isDraft || local || embedded}
                menu={{ items: [{ key: 'multi', label: t('multiSend') }], onClick: () => setDrawer('multi') }}
              >
                <Button type="primary" aria-label={t('sendMenu')} icon={<DownOutlined />} disabled={!valid || sending || isDraft || local || embedded} />
              </Dropdown>
            </Space.Compact>
            <SaveAndReset isDraft={isDraft} dirty={dirty} valid={valid} saving={saving} onSave={() => void save()} onReset={reset} />
          </>
        )}
      </div>
      <RequestSplit
        formSize={55}
        layout={{ defaultLayout: layout.defaultLayout, onLayoutChanged: layout.onLayoutChanged }}
        request={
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
            local={local}
            active={active}
            onChange={goTab}
            allowed={allowed}
          />
        }
        answer={<ResponseArea response={response} sending={sending} onSave={can('canSaveResponse') && !isDraft && !isResponse ? () => void saveShownResponse() : undefined} />}
      />
      <ParamsDrawer
        open={drawer === 'params'}
        onClose={() => setDrawer(null)}
        onSaved={(list, renames) => setFormState((f) => f && { ...renameTracked(f, fields, renames), params: list })}
      />
      <GlobalParamsDrawer open={drawer === 'global'} onClose={() => setDrawer(null)} />
      <MultiSendDrawer open={drawer === 'multi'} onClose={() => setDrawer(null)} canSend={valid && !sending} onSend={(n, d) => void sendMultiple(n, d)} />
    </section>
  );
}

