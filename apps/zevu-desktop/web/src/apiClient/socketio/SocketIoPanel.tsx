// The Socket.IO request panel: the header, the request tabs (message with
// its "Arg N" sub-tabs, listeners, parameters, headers, settings) and the
// session's log. Incoming events are logged only for the listeners (all of
// them when none is set); an emit with acknowledgement waits for its answer
// for the time-out given.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Alert, Button, Checkbox, Input, InputNumber, Select, Switch, Tabs, Tooltip } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { CodeEditor } from '../../editor';
import { showToast } from '../../shared/toast';
import { useTexts } from '../../i18n';
import type { RequestPanelProps } from '../panels';
import { PanelNotReady } from '../requestForm';
import { LivePanelFrame, useLiveSession } from '../live/LivePanel';
import { liveTexts } from '../live/texts';
import { NumberSettings, systemEntry, useLiveForm } from '../live/useLiveForm';
import '../live/live.css';
import '../http/http.css';
import {
  activeListeners, argProblem, connectMessage, defaultSioRequest, emitMessage, eventEntry, handshakeDetails, listenerProblems, MAX_LISTENERS, pathProblem,
  readConnectReply, sioFormOf, sioRecordToSave, urlProblem, type SioForm, type SioSettings,
} from './model';

const REPLY = '/user/queue/socketio-connect-response';
const CONNECT = '/app/socketio/connect';
const NUMBERS = ['handshakeRequestTimeoutMs', 'reconnectionAttempts', 'reconnectionIntervalMs'] as const;

const formValid = (f: SioForm) =>
  !urlProblem(f.url ?? '') && !pathProblem(f.settings?.handshakePath ?? '/socket.io') && Object.keys(listenerProblems(f.eventListeners ?? [])).length === 0 && (f.messageEditor?.args ?? []).every((a) => !argProblem(a));

const SPEC = { protocol: 'SOCKETIO' as const, defaults: defaultSioRequest, read: sioFormOf, toSave: sioRecordToSave, valid: formValid };

interface AckWait {
  name: string;
  timer: ReturnType<typeof setTimeout>;
}

export default function SocketIoPanel(props: RequestPanelProps) {
  const { tab, selection } = props;
  const t = useTexts(liveTexts);
  const request = useLiveForm(props, SPEC);
  const { form, set, stored } = request;
  const [arg, setArg] = useState(0);
  const [listenersChanged, setListenersChanged] = useState(false);
  const waits = useRef<AckWait[]>([]);
  // The names that filter incoming events: those of the session's connect, or the form's while disconnected.
  const listening = useRef<string[]>([]);

  const cancelWaits = () => {
    for (const w of waits.current) clearTimeout(w.timer);
    waits.current = [];
  };
  const live = useLiveSession<{ emit: string; url: string }>(tab.id, cancelWaits);
  const { add, session, route, state } = live;
  useEffect(() => cancelWaits, []);
  useEffect(() => {
    if (state === 'disconnected' && form) listening.current = activeListeners(form.eventListeners).map((l) => l.name ?? '');
  }, [state, form]);

  if (stored.error || !form) return <PanelNotReady failed={stored.error} retry={() => void stored.refetch()} />;

  const urlError = urlProblem(form.url ?? '');
  const valid = formValid(form);
  const connected = state === 'connected';
  const emit = emitMessage(form.messageEditor);

  const connect = () => {
    if (!valid) return;
    setListenersChanged(false);
    const msg = connectMessage(form);
    listening.current = msg.eventListeners.map((l) => l.name ?? '');
    live.connect({
      replyQueue: REPLY,
      startDestination: CONNECT,
      startBody: msg,
      onReply: (body) => {
        const r = readConnectReply(body);
        if ('error' in r) {
          // A refused handshake is the server's answer: logged as such, then the session ends.
          if (r.connectError) add(systemEntry('CONNECT_ERROR', r.error));
          return { error: r.error };
        }
        route.current = { emit: `/app/socketio/emit/${r.connId}`, url: msg.url };
        add(systemEntry('CONNECT', `Connected to ${msg.url}`, { details: handshakeDetails(r.handshake) }));
        if (msg.eventListeners.length === 0) add(systemEntry('BASELINE_INFO', t('sio.noListeners')));
        else for (const l of msg.eventListeners) add(systemEntry('LISTENING', t('sio.listening', { eventName: l.name ?? '' })));
        return { topic: `/user/queue/socketio-events/${r.connId}` };
      },
      onEvent: (body) => {
        const names = waits.current.map((w) => w.name);
        const r = eventEntry(body, names, listening.current);
        if ('error' in r) return r.error;
        if ('skip' in r) return;
        if (r.ack) {
          const w = waits.current.shift();
          if (w) clearTimeout(w.timer);
        }
        add(r.entry);
      },
      connectError: t('errors.sioConnect'),
    });
  };

  const send = () => {
    const s = session.current;
    if (!s || !s.connected || !route.current) return showToast({ kind: 'error', description: t('errors.sioNotConnected') });
    if ('error' in emit) return showToast({ kind: 'error', description: emit.error });
    if (!s.send(route.current.emit, emit)) return showToast({ kind: 'error', description: t('errors.sioSend') });
    if (emit.acknowledge) {
      const name = emit.eventName;
      const w: AckWait = {
        name,
        timer: setTimeout(() => {
          const at = waits.current.indexOf(w);
          if (at < 0) return;
          waits.current.splice(at, 1);
          add(systemEntry('ACK_TIMEOUT', `ACK timeout for "${name}"`));
        }, emit.ackTimeoutMs),
      };
      waits.current.push(w);
    }
  };

  const me = form.messageEditor ?? {};
  const args = me.args?.length ? me.args : [{ format: 'JSON', value: '{}' }];
  const at = Math.min(arg, args.length - 1);
  const putMe = (patch: Partial<NonNullable<SioForm['messageEditor']>>) => set((f) => ({ ...f, messageEditor: { ...f.messageEditor, ...patch } }));
  const putArg = (i: number, patch: { format?: string; value?: string }) => putMe({ args: args.map((a, j) => (j === i ? { ...a, ...patch } : a)) });
  const settings = (form.settings ?? {}) as SioSettings;
  const putSettings = (patch: Partial<SioSettings>) => set((f) => ({ ...f, settings: { ...f.settings, ...patch } }));
  const listeners = form.eventListeners ?? [];
  const problems = listenerProblems(listeners);
  const putListeners = (next: typeof listeners) => {
    set((f) => ({ ...f, eventListeners: next }));
    if (connected) setListenersChanged(true);
  };

  const messageTab = (
    <div className="zevu-live-message">
      <div className="zevu-live-message-tools">
        <Tooltip title={t('sio.eventTooltip')}>
          <Input aria-label={t('sio.eventName')} placeholder={t('sio.eventPlaceholder')} value={me.eventName ?? ''} onChange={(e) => putMe({ eventName: e.target.value })} style={{ width: 240 }} />
        </Tooltip>
        <span>{t('sio.ack')}</span>
        <Checkbox checked={me.acknowledge === true} onChange={(e) => putMe({ acknowledge: e.target.checked })}>{t('sio.acknowledge')}</Checkbox>
        <label htmlFor="sio-ack-timeout">{t('sio.ackTimeout')}</label>
        <InputNumber id="sio-ack-timeout" min={0} value={me.ackTimeoutMs ?? 10000} disabled={me.acknowledge !== true} onChange={(v) => putMe({ ackTimeoutMs: typeof v === 'number' ? v : 0 })} />
        {connected && (
          <Tooltip title={'error' in emit ? emit.error : undefined}>
            <Button type="primary" disabled={'error' in emit || !valid} onClick={send}>{t('send')}</Button>
          </Tooltip>
        )}
      </div>
      <div>
        <Button size="small" onClick={() => {
          putMe({ args: [...args, { format: 'Text', value: '' }] });
          setArg(args.length);
        }}>{t('sio.addArg')}</Button>
      </div>
      <Tabs
        size="small"
        activeKey={String(at)}
        onChange={(k) => setArg(Number(k))}
        items={args.map((a, i) => ({
          key: String(i),
          label: t('sio.arg', { n: i + 1 }),
          children: (
            <div className="zevu-live-message">
              <div className="zevu-live-message-tools">
                <Select aria-label={t('sio.argFormat')} value={a.format === 'Text' ? 'Text' : 'JSON'} style={{ width: 120 }} onChange={(format: string) => putArg(i, { format })} options={['Text', 'JSON'].map((v) => ({ value: v, label: v }))} />
                {args.length > 1 && (
                  <Button size="small" icon={<DeleteOutlined />} onClick={() => {
                    putMe({ args: args.filter((_, j) => j !== i) });
                    setArg(Math.max(0, i - 1));
                  }}>{t('sio.removeArg')}</Button>
                )}
              </div>
              {a.format === 'Text' ? (
                <Input.TextArea aria-label={t('sio.argValue', { n: i + 1 })} rows={6} value={a.value ?? ''} onChange={(e) => putArg(i, { value: e.target.value })} />
              ) : (
                <CodeEditor value={a.value ?? ''} onChange={(value) => putArg(i, { value })} language="json" height={200} ariaLabel={t('sio.argValue', { n: i + 1 })} />
              )}
              {argProblem(a) && <div className="zevu-live-url-error" role="alert">{argProblem(a)}</div>}
            </div>
          ),
        }))}
      />
      {!connected && <div className="zevu-live-connect-first">{t('sioConnectFirst')}</div>}
    </div>
  );

  const eventsTab = (
    <div className="zevu-live-message">
      {listenersChanged && <Alert type="info" showIcon message={t('sio.reconnect')} />}
      {listeners.map((l, i) => (
        <div key={i} className="zevu-live-listener" data-listener={i}>
          <Checkbox aria-label={t('sio.listenerEnabled', { n: i + 1 })} checked={l.enabled !== false} onChange={(e) => putListeners(listeners.map((x, j) => (j === i ? { ...x, enabled: e.target.checked } : x)))} />
          <Input aria-label={t('sio.listenerName', { n: i + 1 })} status={problems[i] ? 'error' : undefined} value={l.name ?? ''} onChange={(e) => putListeners(listeners.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
          <Input aria-label={t('sio.listenerDescription', { n: i + 1 })} value={l.description ?? ''} onChange={(e) => putListeners(listeners.map((x, j) => (j === i ? { ...x, description: e.target.value } : x)))} />
          <Button type="text" aria-label={t('sio.removeListener', { n: i + 1 })} icon={<DeleteOutlined />} onClick={() => putListeners(listeners.filter((_, j) => j !== i))} />
          {problems[i] && <div className="zevu-live-url-error" role="alert">{problems[i]}</div>}
        </div>
      ))}
      <Tooltip title={listeners.length >= MAX_LISTENERS ? t('sio.tooMany') : undefined}>
        <Button size="small" type="dashed" icon={<PlusOutlined />} disabled={listeners.length >= MAX_LISTENERS} onClick={() => putListeners([...listeners, { name: '', description: '', enabled: true }])}>
          {t('sio.addListener')}
        </Button>
      </Tooltip>
    </div>
  );

  const labels = Object.fromEntries(NUMBERS.map((k) => [k, t(`settings.${k}`)]));
  const path = settings.handshakePath ?? '/socket.io';
  const settingsTab = (
    <div className="zevu-live-settings">
      <label htmlFor="sio-cert">{t('settings.serverCertificateVerificationEnabledSio')}</label>
      <Switch id="sio-cert" checked={settings.serverCertificateVerificationEnabled !== false} onChange={(v) => putSettings({ serverCertificateVerificationEnabled: v })} />
      <label htmlFor="sio-version">{t('settings.clientVersion')}</label>
      <Select id="sio-version" value={settings.clientVersion ?? 'v4'} onChange={(clientVersion: string) => putSettings({ clientVersion })} options={['v3', 'v4'].map((v) => ({ value: v, label: v }))} />
      <label htmlFor="sio-path">{t('settings.handshakePath')}</label>
      <div>
        <Input id="sio-path" status={pathProblem(path) ? 'error' : undefined} value={path} onChange={(e) => putSettings({ handshakePath: e.target.value })} />
        {pathProblem(path) && <div className="zevu-live-url-error" role="alert">{pathProblem(path)}</div>}
      </div>
      <NumberSettings prefix="sio" keys={NUMBERS} labels={labels} settings={settings} onChange={putSettings} />
    </div>
  );

  return (
    <LivePanelFrame
      label={t('sioPanel')}
      requestId={selection.id}
      live={live}
      request={{ ...request, form }}
      placeholder={t('sioUrlPlaceholder')}
      scheme="http"
      urlError={urlError ?? (valid ? null : '')}
      valid={valid}
      onConnect={connect}
      first={[
        { key: 'message', label: t('tabs.message'), children: messageTab },
        { key: 'events', label: t('tabs.events'), children: eventsTab },
      ]}
      settings={settingsTab}
      kind="socketio"
      empty={t('sioConnectFirst')}
      sessionRequest={() => ({ ...sioRecordToSave(form), httpParams: form.httpParams ?? [], headers: form.headers ?? [] }) as Record<string, unknown>}
    />
  );
}
