// The gRPC request panel: the HTTP panel's frame (name, parameter buttons,
// address with the TLS lock, the method, invoke, save and reset; request
// tabs as sub-routes; the response below). The ".proto" switch chooses an
// uploaded definition or server reflection on the address. Unary and
// server-streaming calls go over HTTP; a client stream queues its messages
// in the page until "Завершить стриминг"; a bidirectional stream is a live
// session on a connection of its own, ended when the panel goes.
import { ArrowRightOutlined, DeleteOutlined, DownloadOutlined, LockOutlined, SwapOutlined, UnlockOutlined, UploadOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Alert, Button, Checkbox, Form, Input, InputNumber, Select, Switch, Tabs, Tooltip, Typography } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { liveEndpoint } from '../../api/address';
import { getGrpcMethods, sendGrpcRequest } from '../../api/gen/operations';
import { CodeEditor } from '../../editor';
import { useRoles } from '../../shared/auth';
import { showSuccess, showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { withBackendText } from '../api';
import { AuthTab } from '../http/RequestTabs';
import { RowsTable } from '../http/RowsTable';
import { apiClientKeys } from '../keys';
import { frameBatcher } from '../live/memory';
import { LiveSession } from '../live/session';
import { defaultHttpRequest, type HttpForm } from '../model';
import type { RequestPanelProps } from '../panels';
import { AddressInput, PanelHeader, PanelNotReady, RequestSplit, SaveAndReset, usePanelSetUp } from '../requestForm';
import { apiClientTexts } from '../texts';
import { GrpcAnswer } from './GrpcAnswer';
import {
  addEvents, defaultGrpcRequest, emptyEvents, grpcFormOf, grpcProblems, grpcRecord, groupMethods, invokable, keyProblem, methodKey, methodOf, readConnectReply, readStreamEvent,
  savedGrpcResponse, shownOfResult, shownOfSaved, shownOfStream, type EventList, type GrpcEvent, type GrpcForm, type GrpcMessage, type GrpcSettings, type GrpcShown, type MethodType,
} from './model';
import { ProtoDrawer, type ProtoChoice } from './ProtoDrawer';
import { grpcTexts } from './texts';
import '../http/http.css';
import '../live/live.css';
import './grpc.css';

const TAB_KEYS = ['message', 'authorization', 'metadata', 'settings'] as const;
type TabKey = (typeof TAB_KEYS)[number];
const RESPONSE_TABS: readonly TabKey[] = ['message', 'metadata', 'authorization', 'settings'];
const REPLY = '/user/queue/grpc-connect-response';
const CONNECT = '/app/grpc/connect';

const SPEC = {
  protocol: 'GRPC' as const,
  defaults: defaultGrpcRequest,
  read: grpcFormOf,
  record: grpcRecord,
  valid: (f: GrpcForm) => !grpcProblems(f).url && grpcProblems(f).metadata.length === 0,
  tabs: TAB_KEYS,
  responseTabs: RESPONSE_TABS,
  shownByTab: new Map<string, GrpcShown>(),
  shownOfSaved,
  savedResponse: savedGrpcResponse,
};

const TYPE_ICON: Record<MethodType, JSX.Element> = {
  UNARY: <ArrowRightOutlined />,
  CLIENT_STREAMING: <UploadOutlined />,
  SERVER_STREAMING: <DownloadOutlined />,
  BIDI_STREAMING: <SwapOutlined />,
};

type Running = 'idle' | 'calling' | 'client' | 'connecting' | 'bidi';

export default function GrpcPanel(props: RequestPanelProps) {
  const { selection } = props;
  const t = useTexts(grpcTexts);
  const ta = useTexts(apiClientTexts);
  const { can } = useRoles();
  const { form, set, dirty, saving, save, rename, reset, isDraft, isResponse, failed, retry, params, tools, shown, setShown, saveShown, allowed, active, goTab } = usePanelSetUp(props, SPEC);
  const [running, setRunning] = useState<Running>('idle');
  const [error, setError] = useState<string | null>(null);
  const [protoDrawer, setProtoDrawer] = useState(false);
  const [queue, setQueue] = useState<GrpcMessage[]>([]);
  const session = useRef<LiveSession | null>(null);
  const route = useRef<{ sendPath: string; closePath: string } | null>(null);
  const abort = useRef<AbortController | null>(null);
  const stream = useRef<{ list: EventList; startedAt: number; type: MethodType }>({ list: emptyEvents(), startedAt: 0, type: 'BIDI_STREAMING' });

  const batcher = useMemo(
    () =>
      frameBatcher<GrpcEvent>((items) => {
        const st = stream.current;
        st.list = addEvents(st.list, items);
        setShown(shownOfStream(st.list, st.startedAt, Date.now(), st.type));
      }),
    [setShown],
  );
  // Leaving the panel ends a running call or stream.
  useEffect(
    () => () => {
      batcher.cancel();
      abort.current?.abort();
      void session.current?.stop();
      session.current = null;
    },
    [batcher],
  );

  // ---- methods ----
  const proto = typeof form?.proto === 'number' ? form.proto : undefined;
  const url = (form?.url ?? '').trim();
  // The request's own address is asked at once; a change 500 ms after the last keystroke.
  const [typedUrl, setTypedUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!form) return;
    if (typedUrl === null) return setTypedUrl(url);
    const timer = setTimeout(() => setTypedUrl(url), 500);
    return () => clearTimeout(timer);
  }, [url, !!form]); // eslint-disable-line react-hooks/exhaustive-deps
  const source = proto !== undefined ? { protoSourceId: proto } : typedUrl ? { url: typedUrl } : null;
  const methods = useQuery({
    queryKey: [...apiClientKeys.all(), 'grpc-methods', source ?? 'none'],
    queryFn: () => withBackendText(getGrpcMethods(source ?? {})),
    enabled: source !== null,
    retry: false,
    staleTime: 30_000,
  });
  const [methodSearch, setMethodSearch] = useState('');
  const groups = useMemo(() => groupMethods((methods.data ?? []).flatMap((m) => methodOf(m) ?? []), methodSearch), [methods.data, methodSearch]);

  if (failed || !form) return <PanelNotReady failed={failed} retry={retry} />;

  const readOnly = isResponse;
  const problems = grpcProblems(form);
  const canInvoke = invokable(problems);
  const busy = running !== 'idle';
  const methodType = form.method?.type;
  const payload = form.messages?.[0]?.payload ?? '';
  const protoOn = proto !== undefined || protoDrawer;

  // ---- calls and streams ----
  const startStream = (type: MethodType) => {
    batcher.cancel();
    stream.current = { list: emptyEvents(), startedAt: Date.now(), type };
    setShown(shownOfStream(stream.current.list, stream.current.startedAt, Date.now(), type));
  };

  const endSession = (s: LiveSession, notify: boolean) => {
    if (session.current !== s) return;
    session.current = null;
    const r = route.current;
    route.current = null;
    if (notify && r?.closePath) s.send(r.closePath, {});
    void s.stop();
    setRunning('idle');
  };

  const cancel = () => {
    if (running === 'calling') abort.current?.abort();
    if (running === 'client') setQueue([]);
    if (session.current) endSession(session.current, true);
    setRunning('idle');
  };

  const call = async (record: ReturnType<typeof grpcRecord>, type: MethodType) => {
    const ctl = new AbortController();
    abort.current = ctl;
    setRunning('calling');
    try {
      const r = await withBackendText(sendGrpcRequest({ grpcRequestDto: record }, { signal: ctl.signal }));
      if (ctl.signal.aborted) return;
      const result = shownOfResult(r, type);
      setShown(result);
      if (result.status.code === 0) showSuccess(ta('toast.requestSent'));
    } catch (e) {
      if (!ctl.signal.aborted) setError(e instanceof Error ? e.message : String(e));
    } finally {
      if (abort.current === ctl) {
        abort.current = null;
        setRunning('idle');
      }
    }
  };

  const bidi = () => {
    const s = new LiveSession({ url: liveEndpoint() });
    session.current = s;
    startStream('BIDI_STREAMING');
    setRunning('connecting');
    s.start({
      replyQueue: REPLY,
      startDestination: CONNECT,
      startBody: grpcRecord(form, params()),
      onReply: (body) => {
        const r = readConnectReply(body);
        if ('error' in r) return r;
        route.current = { sendPath: r.sendPath, closePath: r.closePath };
        return { topic: r.eventsTopic };
      },
      onEvent: (body) => {
        const e = readStreamEvent(body);
        if (!e) return 'Failed to parse gRPC stream event';
        batcher.push(e);
        // The call is over: the session ends without a word to the backend.
        if (e.type === 'COMPLETE' || e.type === 'ERROR') queueMicrotask(() => endSession(s, false));
      },
      onState: (st) => {
        if (session.current === s) setRunning(st === 'connected' ? 'bidi' : st === 'connecting' ? 'connecting' : 'idle');
      },
      onError: (text) => {
        if (session.current !== s) return;
        session.current = null;
        route.current = null;
        setRunning('idle');
        setError(text);
      },
    });
  };

  const invoke = () => {
    if (busy) return cancel();
    if (!canInvoke || !methodType) return;
    setError(null);
    if (methodType === 'UNARY' || methodType === 'SERVER_STREAMING') return void call(grpcRecord(form, params()), methodType);
    if (methodType === 'CLIENT_STREAMING') {
      setQueue([]);
      startStream('CLIENT_STREAMING');
      setRunning('client');
      return;
    }
    bidi();
  };

  const sendMessage = () => {
    if (running === 'client') {
      const next = [...queue, { sequence: queue.length + 1, payload, enabled: true }];
      setQueue(next);
      const events = next.map((m): GrpcEvent => ({ sequence: m.sequence, type: 'MESSAGE', direction: 'OUTBOUND', payload: m.payload, timestamp: new Date() }));
      stream.current.list = addEvents(emptyEvents(), events);
      setShown(shownOfStream(stream.current.list, stream.current.startedAt, Date.now(), 'CLIENT_STREAMING'));
      return;
    }
    const s = session.current;
    if (!s || running !== 'bidi' || !route.current) return showToast({ kind: 'error', description: t('problems.notReady') });
    if (!s.send(route.current.sendPath, { payload })) showToast({ kind: 'error', description: t('problems.sendFailed') });
  };

  const finish = () => {
    if (queue.length === 0) return showToast({ kind: 'warning', description: t('problems.emptyQueue') });
    const record = { ...grpcRecord(form, params()), messages: queue };
    setQueue([]);
    void call(record, 'CLIENT_STREAMING');
  };

  // ---- the ".proto" source ----
  const setProto = (c: ProtoChoice) => set((f) => ({ ...f, proto: c.proto, protoFileContent: c.text }));
  const onProtoSwitch = (on: boolean) => {
    if (on) return setProtoDrawer(true);
    set((f) => ({ ...f, proto: undefined, protoFileContent: '' }));
  };

  // ---- the tabs ----
  const asHttp = (f: GrpcForm): HttpForm => ({ ...defaultHttpRequest(), authorization: f.authorization });
  const setHttp = (g: (h: HttpForm) => HttpForm) => set((f) => ({ ...f, authorization: g(asHttp(f)).authorization }));
  const putMessage = (i: number, patch: Partial<GrpcMessage>) => set((f) => ({ ...f, messages: (f.messages ?? []).map((m, j) => (j === i ? { ...m, ...patch } : m)) }));
  const messages = form.messages ?? [];

  const messageTab = (
    <div className="zevu-grpc-message">
      <CodeEditor
        value={payload}
        onChange={(p) => set((f) => ({ ...f, messages: (f.messages?.length ? f.messages : [{ sequence: 1, enabled: true }]).map((m, j) => (j === 0 ? { ...m, payload: p } : m)) }))}
        language="json"
        height={220}
        resizable
        minHeight={140}
        maxHeight={600}
        readOnly={readOnly}
        anchorFieldName="messages.0.payload"
        setCursorParams={tools.setCursor}
        paramTooltipProps={tools.tooltip}
        ariaLabel={t('message.editor')}
      />
      {messages.length > 1 && (
        <ul className="zevu-grpc-messages">
          {messages.map((m, i) => (
            <li key={i}>
              <Checkbox aria-label={t('message.enable', { n: i + 1 })} checked={m.enabled !== false} disabled={readOnly} onChange={(e) => putMessage(i, { enabled: e.target.checked })}>
                {t('message.item', { n: i + 1 })}
              </Checkbox>
              <code className="zevu-grpc-message-text">{(m.payload ?? '').replace(/\s+/g, ' ').slice(0, 120)}</code>
              {!readOnly && i > 0 && (
                <Button type="text" size="small" aria-label={t('message.remove', { n: i + 1 })} icon={<DeleteOutlined />} onClick={() => set((f) => ({ ...f, messages: (f.messages ?? []).filter((_, j) => j !== i) }))} />
              )}
            </li>
          ))}
        </ul>
      )}
      {problems.unary && <Typography.Text type="danger" role="alert">{t('problems.unary')}</Typography.Text>}
      {(running === 'client' || running === 'bidi') && (
        <div className="zevu-grpc-stream-tools">
          <Button type="primary" onClick={sendMessage}>{t('send')}</Button>
          {running === 'client' && (
            <>
              <Button onClick={finish}>{t('finish')}</Button>
              <Typography.Text>{t('queued', { count: queue.length })}</Typography.Text>
            </>
          )}
        </div>
      )}
    </div>
  );

  const metadataTab = (
    <RowsTable
      id="metadata"
      field="metadata"
      rows={form.metadata ?? []}
      readOnly={readOnly}
      tooltip={tools.tooltip}
      setCursor={tools.setCursor}
      onChange={(metadata) => set((f) => ({ ...f, metadata }))}
      extra={(r) => (keyProblem(r.key ?? '') ? <span className="zevu-grpc-key-problem" role="alert">{t('problems.metadataKey')}</span> : null)}
    />
  );

  const tabItems = [
    { key: 'message', label: t('tabs.message'), children: messageTab },
    { key: 'authorization', label: t('tabs.authorization'), children: <AuthTab form={asHttp(form)} set={setHttp} tooltip={tools.tooltip} setCursor={tools.setCursor} readOnly={readOnly} types={['NO_AUTH', 'BASIC', 'BEARER']} /> },
    { key: 'metadata', label: t('tabs.metadata'), children: metadataTab },
    { key: 'settings', label: t('tabs.settings'), children: <SettingsForm settings={form.settings} readOnly={readOnly} onChange={(patch) => set((f) => ({ ...f, settings: { ...f.settings, ...patch } }))} /> },
  ]
    .filter((i) => allowed.some((k) => k === i.key))
    .sort((a, b) => allowed.findIndex((k) => k === a.key) - allowed.findIndex((k) => k === b.key));

  const tls = form.settings.tlsEnabled;
  const placeholder = !source
    ? t('methods.noSource')
    : methods.isFetching
      ? t('methods.loading')
      : methods.error
        ? t('methods.failed')
        : (methods.data ?? []).length === 0
          ? t('methods.none')
          : t('methods.choose');

  return (
    <section className="zevu-http-panel zevu-grpc-panel" aria-label={t('panel')} data-request={selection.id} data-running={running} data-methods={methods.data?.length ?? 0}>
      <PanelHeader
        name={form.name ?? ''}
        readOnly={readOnly}
        onRename={(n) => void rename(n)}
        onParams={() => tools.openDrawer('params')}
        onInsert={tools.insert}
        onGlobals={() => tools.openDrawer('global')}
        extra={running === 'bidi' || running === 'client' ? <Typography.Text className="zevu-gql-running">{t('streaming')}</Typography.Text> : undefined}
      />
      <div className="zevu-http-line">
        <Tooltip title={tls ? t('tlsOff') : t('tlsOn')}>
          <Button
            aria-label={tls ? t('tlsOff') : t('tlsOn')}
            aria-pressed={tls}
            disabled={readOnly}
            icon={tls ? <LockOutlined /> : <UnlockOutlined />}
            onClick={() => set((f) => ({ ...f, settings: { ...f.settings, tlsEnabled: !f.settings.tlsEnabled } }))}
          />
        </Tooltip>
        <AddressInput
          label={t('url')}
          placeholder={t('urlPlaceholder')}
          value={form.url}
          disabled={readOnly}
          tooltip={tools.tooltip}
          setCursor={tools.setCursor}
          onChange={(u) => set((f) => ({ ...f, url: u }))}
        />
        {readOnly ? (
          <span className="zevu-grpc-method zevu-grpc-method-text" title={t('methods.label')}>{methodKey(form.method) ?? ''}</span>
        ) : (
        <Select
          aria-label={t('methods.label')}
          className="zevu-grpc-method"
          popupClassName="zevu-select-grpc-method"
          showSearch
          disabled={readOnly}
          value={methodKey(form.method)}
          placeholder={placeholder}
          loading={methods.isFetching}
          notFoundContent={methods.isFetching ? t('methods.loading') : methods.error ? t('methods.failed') : t('methods.none')}
          filterOption={false}
          onSearch={setMethodSearch}
          onDropdownVisibleChange={(open) => !open && setMethodSearch('')}
          options={groups.flatMap((g) => [
            // The service's name heads its methods (an option that cannot be chosen).
            { value: `service:${g.service}`, title: g.service, disabled: true, className: 'zevu-grpc-service', label: <b>{g.service}</b> },
            ...g.methods.map((m) => ({
              value: methodKey(m) ?? '',
              title: `${g.service}/${m.name}`,
              label: (
                <span className="zevu-grpc-method-option" data-type={m.type}>
                  <span role="img" aria-label={t(`methods.${m.type ?? 'UNARY'}`)}>{TYPE_ICON[m.type ?? 'UNARY']}</span> {m.name}
                </span>
              ),
            })),
          ])}
          onChange={(k: string) => {
            const m = groups.flatMap((g) => g.methods).find((x) => methodKey(x) === k);
            if (m) set((f) => ({ ...f, method: m }));
          }}
        />
        )}
        {!readOnly && (
          <>
              <Button type="primary" danger={busy} disabled={!busy && !canInvoke} onClick={invoke}>
                {busy ? t('cancel') : t('invoke')}
              </Button>
              <SaveAndReset isDraft={isDraft} dirty={dirty} valid={SPEC.valid(form)} saving={saving} onSave={() => void save()} onReset={reset} />
          </>
        )}
      </div>
      {error && <Alert type="error" showIcon message={error} closable onClose={() => setError(null)} />}
      <RequestSplit
        formSize={52}
        request={
          <>
          <div className="zevu-grpc-source">
            <label className="zevu-gql-local">
              <Switch size="small" aria-label={t('proto.switch')} checked={protoOn} disabled={readOnly || busy} onChange={onProtoSwitch} /> {t('proto.switch')}
            </label>
            {protoOn ? (
              <Button size="small" disabled={readOnly} onClick={() => setProtoDrawer(true)}>{t('proto.title')}</Button>
            ) : (
              <Typography.Text className="zevu-grpc-reflection">{t('proto.reflection')}</Typography.Text>
            )}
          </div>
          <Tabs className="zevu-http-tabs" activeKey={active} onChange={goTab} items={tabItems} />
          </>
        }
        answer={<GrpcAnswer shown={shown} busy={running === 'calling' || running === 'connecting'} onSave={can('canSaveResponse') && !isDraft && !isResponse && shown && !busy ? () => void saveShown() : undefined} />}
      />
      {tools.drawers}
      <ProtoDrawer
        open={protoDrawer}
        current={{ proto, text: form.protoFileContent ?? '' }}
        onClose={() => setProtoDrawer(false)}
        onSaved={(c) => {
          setProto(c);
          setProtoDrawer(false);
          showSuccess(t('proto.saved'));
        }}
      />
    </section>
  );
}

const NUMBERS = ['maxResponseMessageSizeMb', 'connectionTimeoutMs'] as const;

function SettingsForm({ settings, readOnly, onChange }: { settings: GrpcSettings; readOnly: boolean; onChange: (patch: Partial<GrpcSettings>) => void }) {
  const t = useTexts(grpcTexts);
  const sw = (key: 'tlsEnabled' | 'serverCertificateVerificationEnabled' | 'includeDefaultValuesInResponse') => (
    <FieldRow id={`grpc-set-${key}`} label={t(`settings.${key}`)}>
      <Switch id={`grpc-set-${key}`} checked={settings[key]} disabled={readOnly} onChange={(v) => onChange({ [key]: v })} />
    </FieldRow>
  );
  return (
    <Form layout="horizontal" className="zevu-http-settings" labelCol={{ span: 12 }} labelAlign="left">
      {sw('tlsEnabled')}
      {sw('serverCertificateVerificationEnabled')}
      <FieldRow id="grpc-set-serverNameOverride" label={t('settings.serverNameOverride')}>
        <Input id="grpc-set-serverNameOverride" value={settings.serverNameOverride} disabled={readOnly} onChange={(e) => onChange({ serverNameOverride: e.target.value })} />
      </FieldRow>
      {sw('includeDefaultValuesInResponse')}
      {NUMBERS.map((key) => (
        <FieldRow key={key} id={`grpc-set-${key}`} label={t(`settings.${key}`)}>
          <InputNumber id={`grpc-set-${key}`} min={0} value={settings[key]} disabled={readOnly} onChange={(v) => onChange({ [key]: typeof v === 'number' ? v : 0 })} />
        </FieldRow>
      ))}
      <FieldRow id="grpc-set-authority" label={t('settings.authority')}>
        <Input id="grpc-set-authority" placeholder={t('settings.authorityPlaceholder')} value={settings.authority} disabled={readOnly} onChange={(e) => onChange({ authority: e.target.value })} />
      </FieldRow>
    </Form>
  );
}
