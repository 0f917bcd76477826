// What the live panels (WebSocket, Socket.IO) share around their form:
// loading the stored record (the tab's remembered form over it) and save,
// on the request panels' form core (dirty mark, rename, reset, Ctrl+S); the
// header with the name, the session's badge, the address and the buttons;
// the session's log and the number settings.
import { UndoOutlined } from '@ant-design/icons';
import { Badge, Button, InputNumber, Tooltip } from 'antd';
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { updateRequest } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { ParamInput } from '../../editor';
import { showSuccess } from '../../shared/toast';
import { useTexts } from '../../i18n';
import { useRequestRecord } from '../api';
import type { RequestPanelProps } from '../panels';
import { RequestName, useFormCore, useSaveShortcut } from '../requestForm';
import { useFormTracking } from '../tracking';
import { addEntries, emptyLog, entryId, type LogEntry, type SessionLog as SessionLogData } from './log';
import { frameBatcher, liveMemory } from './memory';
import type { LiveSession, SessionState } from './session';
import { liveTexts } from './texts';

type Protocol = 'WEBSOCKET' | 'SOCKETIO';

export interface LiveFormSpec<F> {
  protocol: Protocol;
  defaults: () => F;
  read: (stored: unknown) => F;
  toSave: (form: F) => Model<'RequestDto'>;
  valid: (form: F) => boolean;
}

export function useLiveForm<F extends { id?: number; name?: string }>(props: RequestPanelProps, spec: LiveFormSpec<F>) {
  const { tab, selection } = props;
  const core = useFormCore<F>(props, spec.protocol);
  const { form, loaded, show, saving, run, adopt, refresh, isDraft, ta, fail } = core;
  const stored = useRequestRecord(!isDraft ? selection.id : null);

  useEffect(() => {
    let base: F;
    if (isDraft) base = liveMemory.get<F>(tab.id).loaded ?? { ...spec.defaults(), name: tab.title };
    else {
      if (!stored.data) return;
      base = spec.read(stored.data);
    }
    show(base, liveMemory.get<F>(tab.id).form ?? base);
  }, [stored.data, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useFormTracking(tab.id, form, loaded, { draft: isDraft, setForm: liveMemory.setForm });

  const save = useCallback(async () => {
    if (!form || !spec.valid(form) || saving || isDraft) return;
    await run(async () => {
      const rec = spec.toSave(form);
      await updateRequest({ requestDto: rec });
      showSuccess(ta('toast.requestSaved'));
      // The form is what was saved, clean; rows that live only in the page stay.
      adopt({ ...form, ...spec.read(rec), ...pageOnly(form) });
      refresh();
    });
  }, [form, saving, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useSaveShortcut(tab.id, save);

  return { form, set: core.set, loaded, dirty: core.dirty, saving, save, rename: core.rename, reset: core.reset, isDraft, stored };
}

// Socket.IO keeps its parameter and header rows in the page only.
function pageOnly(f: object): object {
  const out: Record<string, unknown> = {};
  for (const k of ['httpParams', 'headers'] as const) if (k in f) out[k] = (f as Record<string, unknown>)[k];
  return out;
}

export function LiveHeader(props: {
  name: string;
  state: SessionState;
  url: string;
  placeholder: string;
  onUrl: (url: string) => void;
  urlError: string | null;
  onConnect: () => void;
  onDisconnect: () => void;
  canSave: boolean;
  saving: boolean;
  onSave: () => void;
  dirty: boolean;
  onReset: () => void;
  onRename: (name: string) => void;
  extra?: ReactNode;
}) {
  const t = useTexts(liveTexts);
  const connected = props.state === 'connected';
  return (
    <>
      <div className="zevu-http-header">
        <RequestName name={props.name} onRename={props.onRename} inputLabel={t('nameInput')} renameLabel={t('rename')} />
        <Badge className="zevu-live-state" status={connected ? 'success' : 'default'} text={connected ? t('connected') : t('disconnected')} />
        {props.extra}
      </div>
      <div className="zevu-http-line">
        <ParamInput className="zevu-http-url" aria-label={t('url')} placeholder={props.placeholder} value={props.url} anchorFieldName="url" onChange={props.onUrl} />
        <Button
          type="primary"
          disabled={props.state === 'disconnected' && !!props.urlError}
          loading={props.state === 'connecting'}
          onClick={() => (props.state === 'disconnected' ? props.onConnect() : props.onDisconnect())}
        >
          {props.state === 'connecting' ? t('connecting') : connected ? t('disconnect') : t('connect')}
        </Button>
        <Button disabled={!props.canSave || props.saving} loading={props.saving} onClick={props.onSave}>{t('save')}</Button>
        <Tooltip title={t('reset')}>
          <Button aria-label={t('reset')} icon={<UndoOutlined />} disabled={!props.dirty} onClick={props.onReset} />
        </Tooltip>
      </div>
      {props.url && props.urlError && <div className="zevu-live-url-error" role="alert">{props.urlError}</div>}
    </>
  );
}

/** The tab's session log, entries added at most once per animation frame; the session ends with the panel. */
export function useLiveLog(tabId: string) {
  const [log, setLogState] = useState<SessionLogData>(() => liveMemory.log(tabId));
  const session = useRef<LiveSession | null>(null);
  const setLog = useCallback(
    (f: (l: SessionLogData) => SessionLogData) =>
      setLogState((old) => {
        const next = f(old);
        liveMemory.setLog(tabId, next);
        return next;
      }),
    [tabId],
  );
  const batcher = useMemo(() => frameBatcher<LogEntry>((items) => setLog((l) => addEntries(l, items))), [setLog]);
  useEffect(
    () => () => {
      batcher.cancel();
      void session.current?.stop();
      session.current = null;
    },
    [batcher],
  );
  const clear = useCallback(() => {
    batcher.cancel();
    setLog(() => emptyLog());
  }, [batcher, setLog]);
  return { log, add: batcher.push, clear, session };
}

export const systemEntry = (kind: string, text: string, extra: Partial<LogEntry> = {}): LogEntry => ({ id: entryId(), type: 'system', kind, ts: new Date().toISOString(), text, ...extra });

/** Number settings, each at least 0, with their labels. */
export function NumberSettings<S extends Record<string, unknown>>({ prefix, keys, labels, settings, onChange }: { prefix: string; keys: readonly (keyof S & string)[]; labels: Record<string, string>; settings: S; onChange: (patch: Partial<S>) => void }) {
  return (
    <>
      {keys.map((key) => (
        <Fragment key={key}>
          <label htmlFor={`${prefix}-${key}`}>{labels[key]}</label>
          <InputNumber id={`${prefix}-${key}`} min={0} value={settings[key] as number} onChange={(v) => onChange({ [key]: typeof v === 'number' ? v : 0 } as Partial<S>)} />
        </Fragment>
      ))}
    </>
  );
}
