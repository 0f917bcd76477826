// What the live panels (WebSocket, Socket.IO) share around their form:
// loading the stored record (the tab's remembered form over it), the dirty
// mark, save (Ctrl+S too), rename and reset, and the header with the name,
// the session's badge, the address and the buttons.
import { EditOutlined, UndoOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Badge, Button, Input, InputNumber, Tooltip } from 'antd';
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { updateRequest } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { ParamInput } from '../../editor';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { refreshTree, useRequestRecord } from '../api';
import type { RequestPanelProps } from '../panels';
import { tabs } from '../state';
import { apiClientTexts } from '../texts';
import { sameRecord, useFormTracking } from '../tracking';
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

export function useLiveForm<F extends { id?: number; name?: string }>({ tab, selection }: RequestPanelProps, spec: LiveFormSpec<F>) {
  const ta = useTexts(apiClientTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const isDraft = selection.id < 0;
  const stored = useRequestRecord(!isDraft ? selection.id : null);
  const [loaded, setLoaded] = useState<F | null>(null);
  const [form, setForm] = useState<F | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let base: F;
    if (isDraft) base = liveMemory.get<F>(tab.id).loaded ?? { ...spec.defaults(), name: tab.title };
    else {
      if (!stored.data) return;
      base = spec.read(stored.data);
    }
    liveMemory.setLoaded(tab.id, base);
    setLoaded(base);
    setForm(liveMemory.get<F>(tab.id).form ?? base);
  }, [stored.data, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useFormTracking(tab.id, form, loaded, { draft: isDraft, setForm: liveMemory.setForm });

  const set = useCallback((f: (form: F) => F) => setForm((old) => (old ? f(old) : old)), []);
  const dirty = !!form && !!loaded && !sameRecord(form, loaded);
  const refresh = () => refreshTree(qc, [{ collectionId: selection.collectionId ?? 0, folderId: selection.parentFolderId }]);

  const save = useCallback(async () => {
    if (!form || !spec.valid(form) || saving || isDraft) return;
    setSaving(true);
    try {
      const rec = spec.toSave(form);
      await updateRequest({ requestDto: rec });
      showSuccess(ta('toast.requestSaved'));
      // The form is what was saved, clean; rows that live only in the page stay.
      const clean = { ...form, ...spec.read(rec), ...pageOnly(form) };
      setLoaded(clean);
      setForm(clean);
      liveMemory.setLoaded(tab.id, clean);
      liveMemory.setForm(tab.id, undefined);
      tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
      refresh();
    } catch (e) {
      fail(e);
    } finally {
      setSaving(false);
    }
  }, [form, saving, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const on = (e: Event) => {
      if (e instanceof CustomEvent && e.detail === tab.id) void save();
    };
    window.addEventListener('zevu-api-save', on);
    return () => window.removeEventListener('zevu-api-save', on);
  }, [save, tab.id]);

  const rename = async (name: string) => {
    if (!form || !name.trim() || name.trim() === (form.name ?? '')) return;
    if (isDraft) return set((f) => ({ ...f, name: name.trim() }));
    try {
      await updateRequest({ requestDto: { id: form.id, type: 'REQUEST', protocol: spec.protocol, name: name.trim() } });
      showSuccess(ta('toast.requestUpdated'));
      setForm((f) => f && { ...f, name: name.trim() });
      setLoaded((f) => f && { ...f, name: name.trim() });
      tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      refresh();
    } catch (e) {
      fail(e);
    }
  };

  const reset = () => {
    if (!loaded) return;
    setForm(loaded);
    liveMemory.setForm(tab.id, undefined);
    tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
  };

  return { form, set, loaded, dirty, saving, save, rename, reset, isDraft, stored };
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
  const [renaming, setRenaming] = useState<string | null>(null);
  const connected = props.state === 'connected';
  const done = (name: string) => {
    setRenaming(null);
    props.onRename(name);
  };
  return (
    <>
      <div className="zevu-http-header">
        {renaming !== null ? (
          <Input
            className="zevu-http-rename"
            aria-label={t('nameInput')}
            autoFocus
            value={renaming}
            style={{ width: Math.max(150, renaming.length * 9 + 24), maxWidth: '60%' }}
            onChange={(e) => setRenaming(e.target.value)}
            onPressEnter={() => done(renaming)}
            onBlur={() => done(renaming)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') setRenaming(null);
            }}
          />
        ) : (
          <Button type="text" className="zevu-http-name" aria-label={`${t('rename')}: ${props.name}`} onClick={() => setRenaming(props.name)}>
            <span>{props.name}</span> <EditOutlined aria-hidden />
          </Button>
        )}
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
