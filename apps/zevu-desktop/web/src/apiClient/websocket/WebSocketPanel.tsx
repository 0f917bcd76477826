// The WebSocket request panel: the header (name, address, connect, save,
// reset), the request tabs (message, parameters, headers, settings) and the
// session's log below. The session runs on a live connection of its own
// while the panel is shown; leaving the panel ends it.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Input, Select, Switch, Tooltip } from 'antd';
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
  connectDetails, connectMessage, defaultWsRequest, messageEntry, newStompFrame, outgoingMessage, readConnectReply, STOMP_COMMANDS, urlProblem, WS_FORMATS,
  wsFormOf, wsRecordToSave, type WsForm, type WsSettings,
} from './model';

const REPLY = '/user/queue/ws-connect-response';
const CONNECT = '/app/ws/connect';
const LANGUAGE: Record<string, string> = { Text: 'plaintext', JSON: 'json', XML: 'xml', HTML: 'html', JavaScript: 'javascript', Binary: 'plaintext' };
const NUMBERS = ['handshakeRequestTimeoutMs', 'reconnectionAttempts', 'reconnectionIntervalMs', 'maximumMessageSizeMb'] as const;

const SPEC = { protocol: 'WEBSOCKET' as const, defaults: defaultWsRequest, read: wsFormOf, toSave: wsRecordToSave, valid: (f: WsForm) => !urlProblem(f.url ?? '') };

export default function WebSocketPanel(props: RequestPanelProps) {
  const { tab, selection } = props;
  const t = useTexts(liveTexts);
  const request = useLiveForm(props, SPEC);
  const { form, set, stored } = request;
  const live = useLiveSession<{ sendPath: string; url: string }>(tab.id);
  const { add, session, route, state } = live;

  if (stored.error || !form) return <PanelNotReady failed={stored.error} retry={() => void stored.refetch()} />;

  const urlError = urlProblem(form.url ?? '');
  const message = outgoingMessage(form.messageEditor);
  const connected = state === 'connected';

  const connect = () => {
    if (urlError) return;
    const snapshot = form;
    const msg = connectMessage(snapshot);
    live.connect({
      replyQueue: REPLY,
      startDestination: CONNECT,
      startBody: msg,
      onReply: (body) => {
        const r = readConnectReply(body);
        if ('error' in r) return r;
        route.current = { sendPath: r.sendPath, url: msg.url };
        add(systemEntry('CONNECT', `Connected to ${msg.url}`, { details: connectDetails(snapshot) }));
        return { topic: r.messagesTopic };
      },
      onEvent: (body) => add(messageEntry(body, snapshot.settings?.maximumMessageSizeMb ?? 10)),
      connectError: t('errors.wsConnect'),
    });
  };

  const send = () => {
    const s = session.current;
    if (!s || !s.connected || !route.current) return showToast({ kind: 'error', description: t('errors.wsNotConnected') });
    const m = outgoingMessage(form.messageEditor);
    if ('error' in m) return showToast({ kind: 'error', description: m.error });
    if (!s.send(route.current.sendPath, m)) showToast({ kind: 'error', description: t('errors.wsSend') });
  };

  const me = form.messageEditor ?? {};
  const putMe = (patch: Partial<NonNullable<WsForm['messageEditor']>>) => set((f) => ({ ...f, messageEditor: { ...f.messageEditor, ...patch } }));
  const settings = (form.settings ?? {}) as WsSettings;
  const putSettings = (patch: Partial<WsSettings>) => set((f) => ({ ...f, settings: { ...f.settings, ...patch } }));
  const frame = me.stompFrame ?? newStompFrame();
  const headers = frame.headers ?? [];
  const putFrame = (patch: Partial<typeof frame>) => putMe({ stompFrame: { ...frame, ...patch } });
  const putHeader = (i: number, patch: { key?: string; value?: string }) => putFrame({ headers: headers.map((x, j) => (j === i ? { ...x, ...patch } : x)) });

  const messageTab = (
    <div className="zevu-live-message">
      <div className="zevu-live-message-tools">
        <label>
          {t('stompMode')}{' '}
          <Switch
            aria-label={t('stompMode')}
            checked={me.stompMode === true}
            onChange={(on) => putMe(on ? { stompMode: true, stompFrame: me.stompFrame ?? newStompFrame() } : { stompMode: false, stompFrame: undefined })}
          />
        </label>
        <Select
          aria-label={t('format')}
          value={me.stompMode ? 'STOMP' : (me.format ?? 'Text')}
          disabled={me.stompMode === true}
          style={{ width: 170 }}
          onChange={(format: string) => putMe({ format })}
          options={(me.stompMode ? ['STOMP'] : WS_FORMATS).map((f) => ({ value: f, label: f === 'Binary' ? t('binary') : f }))}
        />
        {connected && (
          <Tooltip title={'error' in message ? message.error : undefined}>
            <Button type="primary" disabled={'error' in message} onClick={send}>{t('send')}</Button>
          </Tooltip>
        )}
      </div>
      {me.stompMode ? (
        <div className="zevu-live-stomp">
          <Select
            aria-label={t('stompCommand')}
            value={frame.command}
            style={{ width: 200 }}
            onChange={(command: string) => putFrame({ command })}
            options={STOMP_COMMANDS.map((g) => ({ label: g.group, title: g.group, options: g.commands.map((c) => ({ value: c, label: c })) }))}
          />
          <div className="zevu-live-details-title">{t('stompHeaders')}</div>
          {headers.map((h, i) => (
            <div key={i} className="zevu-live-stomp-row">
              <Input aria-label={`${t('headerKey')} ${i + 1}`} value={h.key ?? ''} onChange={(e) => putHeader(i, { key: e.target.value })} />
              <Input aria-label={`${t('headerValue')} ${i + 1}`} value={h.value ?? ''} onChange={(e) => putHeader(i, { value: e.target.value })} />
              <Button type="text" aria-label={`${t('removeHeader')} ${i + 1}`} icon={<DeleteOutlined />} onClick={() => putFrame({ headers: headers.filter((_, j) => j !== i) })} />
            </div>
          ))}
          <Button size="small" type="dashed" icon={<PlusOutlined />} onClick={() => putFrame({ headers: [...headers, { key: '', value: '' }] })}>{t('addHeader')}</Button>
          <div className="zevu-live-details-title">{t('stompBody')}</div>
          <Input.TextArea aria-label={t('stompBody')} rows={5} value={frame.body ?? ''} onChange={(e) => putFrame({ body: e.target.value })} />
        </div>
      ) : (
        <CodeEditor value={me.body ?? ''} onChange={(body) => putMe({ body })} language={LANGUAGE[me.format ?? 'Text']} height={220} ariaLabel={t('messageBody')} />
      )}
      {!connected && <div className="zevu-live-connect-first">{t('wsConnectFirst')}</div>}
    </div>
  );

  const labels = Object.fromEntries(NUMBERS.map((k) => [k, t(`settings.${k}`)]));
  const settingsTab = (
    <div className="zevu-live-settings">
      <label htmlFor="ws-cert">{t('settings.serverCertificateVerificationEnabledWs')}</label>
      <Switch id="ws-cert" checked={settings.serverCertificateVerificationEnabled !== false} onChange={(v) => putSettings({ serverCertificateVerificationEnabled: v })} />
      <NumberSettings prefix="ws" keys={NUMBERS} labels={labels} settings={settings} onChange={putSettings} />
    </div>
  );

  return (
    <LivePanelFrame
      label={t('wsPanel')}
      requestId={selection.id}
      live={live}
      request={{ ...request, form }}
      placeholder={t('wsUrlPlaceholder')}
      scheme="ws"
      urlError={urlError}
      valid={!urlError}
      onConnect={connect}
      first={[{ key: 'message', label: t('tabs.message'), children: messageTab }]}
      settings={settingsTab}
      kind="websocket"
      empty={t('wsConnectFirst')}
      sessionRequest={() => wsRecordToSave(form) as Record<string, unknown>}
    />
  );
}
