// The GraphQL request panel: the HTTP panel's frame (header with name,
// parameter buttons, address, send, save and reset; request tabs as
// sub-routes; the response below) with the schema's status line, the
// explorer beside the query and variables editors, and the send's log.
// Queries and mutations go through the backend over HTTP; a subscription
// is a live session on a connection of its own, ended when the panel goes.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Alert, Button, Empty, Form, InputNumber, Select, Spin, Switch, Tabs, Typography } from 'antd';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { liveEndpoint } from '../../api/address';
import { getGraphQLSchema, sendGraphQLRequest } from '../../api/gen/operations';
import { CodeEditor } from '../../editor';
import { useRoles } from '../../shared/auth';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { FieldRow } from '../../shared/form';
import { withBackendText } from '../api';
import { simpleAuthHeaders } from '../http/headers';
import { AuthTab, HeadersTab, ScriptsTab, TLS_LABEL } from '../http/RequestTabs';
import { HeadersTable, useLogTexts } from '../http/ResponseArea';
import { hasLogs, scriptLogText, statusTone } from '../http/response';
import { httpTexts } from '../http/texts';
import { apiClientKeys } from '../keys';
import { sessionFile } from '../live/log';
import { LiveSession, type SessionState } from '../live/session';
import { SessionLog } from '../live/SessionLog';
import { useLiveLog } from '../live/useLiveForm';
import { TLS, type HttpForm } from '../model';
import type { RequestPanelProps } from '../panels';
import { AddressInput, PanelHeader, PanelNotReady, RequestSplit, SaveAndReset, usePanelSetUp } from '../requestForm';
import { apiClientTexts } from '../texts';
import { Explorer } from './Explorer';
import { noChecks, readQuery, writeQuery, type Checks } from './explorer';
import { LocalSchemaDrawer } from './LocalSchemaDrawer';
import {
  asHttp, defaultGqlRequest, fromHttp, gqlEntry, gqlFormOf, gqlRecord, operationOf, problemsOf, readAck, readEvent, requestBody, savedGqlResponse, sessionRequest, shownOf, shownOfSaved,
  subscriptionStart, type GqlForm, type GqlShown,
} from './model';
import { localSchemaStore, readLocalSchema, schemaKey, schemaOf, typeCount } from './schema';
import { graphqlTexts } from './texts';
import '../http/http.css';
import '../live/live.css';
import './graphql.css';

const TAB_KEYS = ['query', 'authorization', 'headers', 'scripts', 'settings'] as const;
type TabKey = (typeof TAB_KEYS)[number];
const RESPONSE_TABS: readonly TabKey[] = ['query', 'headers'];
const DESTINATION = '/user/queue/graphql';

const SPEC = {
  protocol: 'GRAPHQL' as const,
  defaults: defaultGqlRequest,
  read: gqlFormOf,
  record: gqlRecord,
  valid: (f: GqlForm) => Object.keys(problemsOf(f)).length === 0,
  tabs: TAB_KEYS,
  responseTabs: RESPONSE_TABS,
  shownByTab: new Map<string, GqlShown>(),
  shownOfSaved,
  savedResponse: savedGqlResponse,
};

export default function GraphQlPanel(props: RequestPanelProps) {
  const { tab, selection } = props;
  const t = useTexts(graphqlTexts);
  const th = useTexts(httpTexts);
  const ta = useTexts(apiClientTexts);
  const fail = useFailure();
  const { can } = useRoles();
  const { log, add, clear, session } = useLiveLog(tab.id);
  const { form, set, dirty, saving, save, rename, reset, isDraft, isResponse, failed, retry, params, tools, shown, setShown, saveShown, allowed, active, goTab } = usePanelSetUp(
    props,
    SPEC,
    (s) => {
      clear();
      add(gqlEntry('response', s.body, ''));
    },
  );
  const [sending, setSending] = useState(false);
  const [state, setState] = useState<SessionState>('disconnected');
  const [error, setError] = useState<string | null>(null);
  const [checks, setChecks] = useState<Checks>(noChecks);
  const [localOpen, setLocalOpen] = useState(false);
  const requestId = isResponse ? undefined : selection.id;
  const [localText, setLocalText] = useState(() => localSchemaStore.text(requestId));
  const [localOn, setLocalOn] = useState(() => localSchemaStore.enabled(requestId) && localSchemaStore.text(requestId).trim() !== '');
  const generated = useRef<string | null>(null);

  // ---- the schema ----
  const url = form?.url ?? '';
  const headersJson = JSON.stringify(form?.headers ?? []);
  const authJson = JSON.stringify(form?.authorization ?? { type: 'NO_AUTH' });
  const [target, setTarget] = useState<{ url: string; headers: string; auth: string } | null>(null);
  // The request's own address is asked at once; a change 300 ms after the last keystroke.
  useEffect(() => {
    if (!form) return;
    const next = { url: url.trim(), headers: headersJson, auth: authJson };
    if (!target) return setTarget(next);
    const timer = setTimeout(() => setTarget(next), 300);
    return () => clearTimeout(timer);
  }, [url, headersJson, authJson, !!form]); // eslint-disable-line react-hooks/exhaustive-deps
  const key = target ? schemaKey(target.url, JSON.parse(target.headers), JSON.parse(target.auth)) : '';
  const remote = useQuery({
    queryKey: [...apiClientKeys.all(), 'graphql-schema', key],
    queryFn: async () => {
      if (!target) throw new Error('no address');
      return withBackendText(
        getGraphQLSchema({ graphQlIntrospectionRequestDto: { url: target.url, headers: JSON.parse(target.headers), authorization: JSON.parse(target.auth), ...(requestId && requestId > 0 ? { requestId } : {}) } }),
      );
    },
    enabled: !!target?.url && !localOn,
    staleTime: 5 * 60_000,
    gcTime: 30 * 60_000,
    retry: false,
    placeholderData: keepPreviousData,
  });
  const localSchema = useMemo(() => (localOn ? readLocalSchema(localText) : null), [localOn, localText]);
  const remoteSchema = useMemo(() => (remote.data?.valid ? schemaOf(remote.data.schema) : null), [remote.data]);
  const schema = localOn ? localSchema : url.trim() ? remoteSchema : null;
  const loadingSchema = !localOn && !!url.trim() && (remote.isFetching || (!target && !remote.data));
  const refreshSchema = () => {
    if (!localOn && target?.url) void remote.refetch();
  };

  const statusLine = (() => {
    if (localOn) return localSchema ? t('schema.loaded', { count: typeCount(localSchema) }) : t('schema.failed');
    if (!url.trim()) return t('schema.noUrl');
    if (loadingSchema) return t('schema.loading');
    if (remote.error) return t('schema.failedWith', { reason: remote.error.message });
    if (remote.data && !remote.data.valid) {
      const reason = remote.data.errors?.[0]?.message;
      return reason ? t('schema.failedWith', { reason }) : t('schema.failed');
    }
    if (remoteSchema) return t('schema.loaded', { count: typeCount(remoteSchema) });
    return t('schema.failed');
  })();

  // The query text changed by hand is read back into the explorer's checks.
  const query = form?.body.query ?? '';
  useEffect(() => {
    if (!schema || query === generated.current) return;
    const back = readQuery(schema, query);
    if (back) setChecks((c) => ({ checked: back.checked, values: new Map([...c.values, ...back.values]) }));
  }, [query, schema]);

  const onChecks = (c: Checks) => {
    setChecks(c);
    if (!schema) return;
    const text = writeQuery(schema, c);
    generated.current = text;
    set((f) => ({ ...f, body: { ...f.body, query: text } }));
  };

  if (failed || !form) return <PanelNotReady failed={failed} retry={retry} />;

  const readOnly = isResponse;
  const problems = problemsOf(form);
  const valid = Object.keys(problems).length === 0;
  const running = state !== 'disconnected';

  // ---- sending ----
  const endQuietly = (s: LiveSession) => {
    if (session.current !== s) return;
    session.current = null;
    void s.stop();
    setState('disconnected');
  };

  const stop = async () => {
    const s = session.current;
    session.current = null;
    if (s) await s.stop();
    setState('disconnected');
  };

  const subscribe = (f: GqlForm) => {
    void session.current?.stop();
    const s = new LiveSession({ url: liveEndpoint() });
    session.current = s;
    const onEvent = (body: string): string | void => {
      const r = readEvent(body, t('log.completed'));
      if ('error' in r) return r.error;
      add(r.entry);
      if (r.end) queueMicrotask(() => endQuietly(s));
    };
    s.start({
      replyQueue: DESTINATION,
      startDestination: DESTINATION,
      startBody: subscriptionStart(f, params()),
      onReply: (body) => {
        const r = readAck(body);
        if ('event' in r) {
          const end = onEvent(r.event);
          return typeof end === 'string' ? { error: end } : { ignore: true };
        }
        return r;
      },
      onEvent,
      onState: (st) => {
        if (session.current === s) setState(st);
      },
      onError: (text) => {
        if (session.current !== s) return;
        session.current = null;
        setState('disconnected');
        add(gqlEntry('response', { error: text }, ''));
        setError(text);
      },
    });
  };

  const send = async () => {
    if (running) return void stop();
    if (!valid || sending) return;
    setError(null);
    clear();
    setShown(undefined);
    add(gqlEntry('request', requestBody(form), ''));
    if (operationOf(form).operationType === 'SUBSCRIPTION') return subscribe(form);
    setSending(true);
    try {
      const answer = await sendGraphQLRequest({ graphQlRequestDto: gqlRecord(form, params()) });
      const s = shownOf(answer, form.url);
      setShown(s);
      add(gqlEntry('response', s.body, ''));
      showSuccess(ta('toast.requestSent'));
    } catch (e) {
      fail(e);
    } finally {
      setSending(false);
    }
  };

  const setLocal = (on: boolean) => {
    if (on && !localText.trim()) return setLocalOpen(true);
    localSchemaStore.setEnabled(requestId, on);
    setLocalOn(on);
  };

  // ---- the tabs ----
  const setHttp = (g: (h: HttpForm) => HttpForm) => set((f) => fromHttp(f, g(asHttp(f))));
  const http = asHttp(form);
  const tabProps = { form: http, set: setHttp, tooltip: tools.tooltip, setCursor: tools.setCursor, readOnly };

  const queryTab = (
    <div className="zevu-gql-query">
      <Explorer schema={schema} loading={loadingSchema} checks={checks} onChange={onChecks} onRefresh={refreshSchema} readOnly={readOnly} />
      <div className="zevu-gql-editors">
        <div className="zevu-gql-editor-title">{t('editor')}</div>
        <CodeEditor
          value={form.body.query}
          onChange={(q) => set((f) => ({ ...f, body: { ...f.body, query: q } }))}
          language="graphql"
          height={190}
          resizable
          minHeight={120}
          maxHeight={700}
          readOnly={readOnly}
          anchorFieldName="body.query"
          setCursorParams={tools.setCursor}
          paramTooltipProps={tools.tooltip}
          ariaLabel={t('editor')}
        />
        <div className="zevu-gql-editor-title">{t('variables')}</div>
        <CodeEditor
          value={form.body.variables}
          onChange={(v) => set((f) => ({ ...f, body: { ...f.body, variables: v } }))}
          language="json"
          height={90}
          resizable
          minHeight={60}
          maxHeight={400}
          readOnly={readOnly}
          anchorFieldName="body.variables"
          setCursorParams={tools.setCursor}
          paramTooltipProps={tools.tooltip}
          ariaLabel={t('variables')}
        />
      </div>
    </div>
  );

  const tabItems = [
    { key: 'query', label: t('tabs.query'), children: queryTab },
    { key: 'authorization', label: t('tabs.authorization'), children: <AuthTab {...tabProps} /> },
    { key: 'headers', label: t('tabs.headers'), children: <HeadersTab {...tabProps} authHeaders={simpleAuthHeaders(form.authorization)} contentType="application/json" /> },
    { key: 'scripts', label: t('tabs.scripts'), children: <ScriptsTab form={http} set={setHttp} readOnly={readOnly} /> },
    { key: 'settings', label: t('tabs.settings'), children: <SettingsForm form={form} set={set} /> },
  ].filter((i) => allowed.some((k) => k === i.key));

  return (
    <section className="zevu-http-panel zevu-gql-panel" aria-label={t('panel')} data-request={selection.id} data-state={state}>
      <PanelHeader
        name={form.name ?? ''}
        readOnly={readOnly}
        onRename={(n) => void rename(n)}
        onParams={() => tools.openDrawer('params')}
        onInsert={tools.insert}
        onGlobals={() => tools.openDrawer('global')}
        extra={running ? <Typography.Text className="zevu-gql-running">{t('subscribed')}</Typography.Text> : undefined}
      />
      <div className="zevu-http-line">
        <AddressInput
          label={th('url')}
          placeholder={th('urlPlaceholder')}
          value={form.url}
          disabled={readOnly}
          tooltip={tools.tooltip}
          setCursor={tools.setCursor}
          onChange={(u) => set((f) => ({ ...f, url: u }))}
          onEnter={() => void send()}
        />
        {!readOnly && (
          <>
            <Button type="primary" danger={running} disabled={!running && (!valid || sending)} loading={sending || state === 'connecting'} onClick={() => void send()}>
              {running ? t('stop') : th('send')}
            </Button>
            <SaveAndReset isDraft={isDraft} dirty={dirty} valid={valid} saving={saving} onSave={() => void save()} onReset={reset} />
          </>
        )}
      </div>
      <div className="zevu-gql-status">
        <span className="zevu-gql-status-text" role="status" data-loaded={!!schema}>{statusLine}</span>
        {!readOnly && (
          <>
            <label className="zevu-gql-local">
              <Switch size="small" aria-label={t('schema.local')} checked={localOn} onChange={setLocal} /> {t('schema.local')}
            </label>
            <Button size="small" onClick={() => setLocalOpen(true)}>{t('local.title')}</Button>
          </>
        )}
      </div>
      {error && <Alert type="error" showIcon message={error} closable onClose={() => setError(null)} />}
      <RequestSplit
        formSize={60}
        request={<Tabs className="zevu-http-tabs" activeKey={active} onChange={goTab} items={tabItems} />}
        answer={
          <Answer
            shown={shown}
            sending={sending}
            onSave={can('canSaveResponse') && !isDraft && !isResponse && shown ? () => void saveShown() : undefined}
            log={
              <SessionLog
                kind="graphql"
                log={log}
                url={form.url ?? ''}
                onClear={clear}
                requestId={isDraft ? undefined : form.id}
                sessionText={isDraft || isResponse ? null : (secrets) => sessionFile(log.entries, { url: form.url ?? '', request: sessionRequest(form, params(), secrets), secrets })}
                filters={[{ value: 'all', label: t('log.all') }, { value: 'incoming', label: t('log.responses') }, { value: 'outgoing', label: t('log.requests') }]}
                tagOf={(e) => (e.type === 'outgoing' ? t('log.request') : e.type === 'incoming' ? t('log.response') : t('log.completedTag'))}
              />
            }
            empty={log.entries.length === 0}
          />
        }
      />
      {tools.drawers}
      <LocalSchemaDrawer
        open={localOpen}
        text={localText}
        onClose={() => setLocalOpen(false)}
        onSave={(text) => {
          localSchemaStore.save(requestId, text);
          setLocalText(text);
          setLocalOn(true);
          setLocalOpen(false);
        }}
      />
    </section>
  );
}

/** The response area: status, duration, size and the save button; the log as "Тело", the headers, the script logs. */
function Answer({ shown, sending, onSave, log, empty }: { shown: GqlShown | undefined; sending: boolean; onSave?: () => void; log: ReactNode; empty: boolean }) {
  const t = useTexts(httpTexts);
  const logTexts = useLogTexts();
  if (empty && !sending) return <Empty className="zevu-http-response-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('response.empty')} />;
  const items = [
    { key: 'body', label: t('response.body'), children: log },
    { key: 'headers', label: t('response.headers'), children: <HeadersTable headers={shown?.headers ?? {}} label={t('response.headers')} /> },
  ];
  if (shown && hasLogs({ scripts: shown.scripts })) {
    items.push({
      key: 'logs',
      label: t('response.logs'),
      children: (
        <Tabs
          size="small"
          items={[
            { key: 'pre', label: t('response.pre'), children: <pre className="zevu-http-log">{scriptLogText(shown.scripts?.pre, logTexts)}</pre> },
            { key: 'post', label: t('response.post'), children: <pre className="zevu-http-log">{scriptLogText(shown.scripts?.post, logTexts)}</pre> },
          ]}
        />
      ),
    });
  }
  return (
    <section className="zevu-http-response zevu-gql-response" aria-label={t('response.area')}>
      {(shown || sending) && (
        <div className="zevu-http-summary">
          <span>
            {t('response.status')}: <b className={`zevu-status-tone zevu-tone-${statusTone(shown?.status)}`} data-status={shown?.status}>{shown?.status ?? '—'}</b>
          </span>
          <span>
            {t('response.duration')}: <b>{t('response.ms', { value: shown?.duration ?? 0 })}</b>
          </span>
          <span>
            {t('response.size')}: <b>{formatBytes(shown?.size ?? 0)}</b>
          </span>
          {onSave && (
            <Button size="small" onClick={onSave}>{t('response.saveResponse')}</Button>
          )}
          {sending && <Spin size="small" aria-label={t('response.sending')} />}
        </div>
      )}
      <Tabs className="zevu-http-response-tabs zevu-gql-response-tabs" items={items} />
    </section>
  );
}

/** "Настройки": the HTTP settings a GraphQL request has (no redirects). */
function SettingsForm({ form, set }: { form: GqlForm; set: (f: (form: GqlForm) => GqlForm) => void }) {
  const t = useTexts(httpTexts);
  const s = form.settings;
  const ssl = s.ssl ?? {};
  const put = (patch: Partial<GqlForm['settings']>) => set((f) => ({ ...f, settings: { ...f.settings, ...patch } }));
  const sw = (id: string, label: string, checked: boolean | undefined, on: (v: boolean) => void) => (
    <FieldRow id={id} label={label}>
      <Switch id={id} checked={checked === true} onChange={on} />
    </FieldRow>
  );
  return (
    <Form layout="horizontal" className="zevu-http-settings" labelCol={{ span: 10 }} labelAlign="left">
      {sw('gql-set-ssl', t('settings.ssl'), ssl.SSLEnabled, (v) => put({ ssl: { ...ssl, SSLEnabled: v } }))}
      {sw('gql-set-ciphers-server', t('settings.serverCiphers'), ssl.useServerCipherSuite, (v) => put({ ssl: { ...ssl, useServerCipherSuite: v } }))}
      <FieldRow id="gql-set-protocols" label={t('settings.protocolsDisabled')}>
        <Select
          id="gql-set-protocols"
          mode="multiple"
          value={ssl.protocolsDisabled ?? []}
          options={TLS.map((x) => ({ value: x, label: TLS_LABEL[x] }))}
          onChange={(v: (typeof TLS)[number][]) => put({ ssl: { ...ssl, protocolsDisabled: v } })}
        />
      </FieldRow>
      {sw('gql-set-url-encoding', t('settings.urlEncoding'), s.urlEncodingEnabled, (v) => put({ urlEncodingEnabled: v }))}
      <FieldRow id="gql-set-timeout" label={t('settings.timeout')}>
        <InputNumber id="gql-set-timeout" min={0} value={s.requestTimeout ?? 0} onChange={(v) => put({ requestTimeout: v ?? 0 })} />
      </FieldRow>
      {sw('gql-set-strict', t('settings.strictParser'), s.enableStrictHttpParser, (v) => put({ enableStrictHttpParser: v }))}
    </Form>
  );
}
