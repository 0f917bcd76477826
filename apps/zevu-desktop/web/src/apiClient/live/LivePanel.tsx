// What the live panels (WebSocket, Socket.IO) share around their own
// message, settings and session rules: the session (connect through the
// backend's live endpoint, its state, the error shown, disconnect with its
// log entry) and the frame (the header, the error, the request tabs with the
// address's parameters and the headers, the session's log below).
import { Alert, Empty, Tabs } from 'antd';
import { useRef, useState, type ReactNode } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { liveEndpoint } from '../../api/address';
import { useTexts } from '../../i18n';
import { addressFromRows, rowsFromAddress } from '../http/address';
import { RowsTable } from '../http/RowsTable';
import { sessionFile } from './log';
import { LiveSession, type SessionPlan, type SessionState } from './session';
import { SessionLog } from './SessionLog';
import { liveTexts } from './texts';
import { LiveHeader, systemEntry, useLiveForm, useLiveLog } from './useLiveForm';

/**
 * The tab's session: `route` is what the connect's reply names (the address
 * connected among it); `onEnd` runs when the session ends (a disconnect, an
 * error, a new connect).
 */
export function useLiveSession<R extends { url: string }>(tabId: string, onEnd: () => void = () => {}) {
  const t = useTexts(liveTexts);
  const { log, add, clear, session } = useLiveLog(tabId);
  const [state, setState] = useState<SessionState>('disconnected');
  const [error, setError] = useState<string | null>(null);
  const route = useRef<R | null>(null);

  /** Whether `s` was the session and has now ended. */
  const ended = (s: LiveSession) => {
    if (session.current !== s) return false;
    session.current = null;
    route.current = null;
    onEnd();
    return true;
  };

  const disconnect = async (formUrl: string) => {
    const s = session.current;
    const url = route.current?.url ?? formUrl;
    if (s) {
      ended(s);
      await s.stop();
      add(systemEntry('DISCONNECT', t('disconnectedFrom', { url })));
    }
    setState('disconnected');
  };

  /** A new session in place of the last one, its log cleared; a lost connection is told as `connectError`. */
  const connect = (opts: Omit<SessionPlan, 'onState' | 'onError'> & { connectError: string }) => {
    const { connectError, ...start } = opts;
    void session.current?.stop();
    onEnd();
    setError(null);
    clear();
    const s = new LiveSession({ url: liveEndpoint() });
    session.current = s;
    s.start({
      ...start,
      onState: (st) => {
        if (session.current === s) setState(st);
      },
      onError: (text) => {
        if (!ended(s)) return;
        const shown = text === 'WebSocket connection error' ? connectError : text;
        add(systemEntry('ERROR', shown));
        setError(shown);
      },
    });
  };

  return { log, add, clear, session, route, state, error, setError, connect, disconnect };
}

type Live = ReturnType<typeof useLiveSession<{ url: string }>>;

interface LiveFormRows {
  url?: string;
  httpParams?: Parameters<typeof RowsTable>[0]['rows'];
  headers?: Parameters<typeof RowsTable>[0]['rows'];
}

/**
 * The panel: the header (the address read with `scheme` when it has none;
 * saved when dirty and `valid`), the request tabs `first` then the address's
 * parameters and the headers then `settings`, and the session's log (`empty`
 * its text before any session).
 */
export function LivePanelFrame<F extends LiveFormRows & { id?: number; name?: string }>(props: {
  label: string;
  requestId: number;
  live: Live;
  request: Pick<ReturnType<typeof useLiveForm<F>>, 'set' | 'dirty' | 'saving' | 'save' | 'rename' | 'reset' | 'isDraft'> & { form: F };
  placeholder: string;
  scheme: string;
  urlError: string | null;
  valid: boolean;
  onConnect: () => void;
  first: { key: string; label: string; children: ReactNode }[];
  settings: ReactNode;
  kind: 'websocket' | 'socketio';
  empty: string;
  sessionRequest: () => Record<string, unknown>;
}) {
  const t = useTexts(liveTexts);
  const { live } = props;
  const { form, set, dirty, saving, save, rename, reset, isDraft } = props.request;
  const { log, state, error } = live;
  const items = [
    ...props.first,
    {
      key: 'httpParams',
      label: t('tabs.httpParams'),
      children: <RowsTable id="httpParams" field="httpParams" rows={form.httpParams ?? []} onChange={(httpParams) => set((f) => ({ ...f, httpParams, url: addressFromRows(f.url ?? '', httpParams) }))} />,
    },
    { key: 'headers', label: t('tabs.headers'), children: <RowsTable id="headers" field="headers" rows={form.headers ?? []} onChange={(rows) => set((f) => ({ ...f, headers: rows }))} /> },
    { key: 'settings', label: t('tabs.settings'), children: props.settings },
  ];
  const [active, setActive] = useState(items[0].key);
  return (
    <section className="zevu-live-panel" aria-label={props.label} data-request={props.requestId} data-state={state}>
      <LiveHeader
        name={form.name ?? ''}
        state={state}
        url={form.url ?? ''}
        placeholder={props.placeholder}
        onUrl={(url) => set((f) => ({ ...f, url, httpParams: rowsFromAddress(/^[a-z]+:\/\//i.test(url) ? url : `${props.scheme}://${url}`, f.httpParams ?? []) }))}
        urlError={props.urlError}
        onConnect={props.onConnect}
        onDisconnect={() => void live.disconnect(form.url ?? '')}
        canSave={dirty && props.valid && !isDraft}
        saving={saving}
        onSave={() => void save()}
        dirty={dirty}
        onReset={reset}
        onRename={(n) => void rename(n)}
      />
      {error && <Alert type="error" showIcon message={error} closable onClose={() => live.setError(null)} />}
      <Group orientation="vertical" className="zevu-http-split">
        <Panel id="form" defaultSize="50" minSize="20" className="zevu-http-form-pane">
          <Tabs activeKey={active} onChange={(k) => setActive(items.find((x) => x.key === k)?.key ?? items[0].key)} items={items} />
        </Panel>
        <Separator className="zevu-pane-separator zevu-pane-separator-h" />
        <Panel id="log" defaultSize="50" minSize="15" className="zevu-http-response-pane">
          {log.entries.length === 0 && state === 'disconnected' && !error ? (
            <Empty className="zevu-live-empty" description={props.empty} />
          ) : (
            <SessionLog
              kind={props.kind}
              log={log}
              url={live.route.current?.url ?? form.url ?? ''}
              onClear={live.clear}
              requestId={isDraft ? undefined : form.id}
              sessionText={isDraft ? null : (secrets) => sessionFile(log.entries, { url: form.url ?? '', request: props.sessionRequest(), secrets })}
            />
          )}
        </Panel>
      </Group>
    </section>
  );
}
