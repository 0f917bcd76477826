// What the GraphQL and gRPC panels share of the HTTP panel's frame: loading
// the stored request, a draft or a saved response (the tab's remembered form
// over it), the request's parameter list kept in step with the tracked
// fields, the dirty mark, save (Ctrl+S too; a draft through "Добавление в
// коллекцию"), rename in place and reset; and the header with the name and
// the parameter buttons and drawers.
import { EditOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Input, Space } from 'antd';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { updateRequest } from '../api/gen/operations';
import type { Model } from '../api/models';
import type { CursorReport, ParamTooltipProps } from '../editor';
import { showSuccess } from '../frame/toast';
import { useFailure } from '../frame/useFailure';
import { useTexts } from '../i18n';
import {
  fieldTexts, getPath, GlobalParamsDrawer, insertParameter, paramLists, paramsForStore, ParamsDrawer, parseTracked, renameTracked, setPath, trackedFields, useGlobalParams, useParamList,
} from '../params';
import { refreshTree, useRequestRecord, useSavedResponse } from './api';
import { dialogs } from './dialogs';
import { httpTexts } from './http/texts';
import { liveMemory } from './live/memory';
import type { RequestPanelProps } from './panels';
import { tabs } from './state';
import { apiClientTexts } from './texts';
import { sameRecord, useFormTracking } from './tracking';

export interface RequestFormSpec<F> {
  protocol: 'GRAPHQL' | 'GRPC';
  defaults: () => F;
  /** a stored request (or a saved response's request) as the form */
  read: (stored: unknown) => F;
  /** the record saved, with the parameters given */
  record: (form: F, params: Model<'Param'>[]) => Model<'RequestDto'>;
  valid: (form: F) => boolean;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function useRequestForm<F extends { id?: number; name?: string; params?: Model<'Param'>[] }>({ tab, selection }: RequestPanelProps, spec: RequestFormSpec<F>) {
  const ta = useTexts(apiClientTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const isResponse = selection.type === 'RESPONSE';
  const isDraft = selection.id < 0;
  const stored = useRequestRecord(!isResponse && !isDraft ? selection.id : null);
  const saved = useSavedResponse(isResponse ? selection.id : null);
  const [loaded, setLoaded] = useState<F | null>(null);
  const [form, setForm] = useState<F | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let base: F;
    if (isResponse) {
      if (!saved.data) return;
      base = spec.read(isObj(saved.data) ? saved.data.request : undefined);
    } else if (isDraft) base = liveMemory.get<F>(tab.id).loaded ?? { ...spec.defaults(), name: tab.title };
    else {
      if (!stored.data) return;
      base = spec.read(stored.data);
    }
    liveMemory.setLoaded(tab.id, base);
    setLoaded(base);
    const shown = (!isResponse && liveMemory.get<F>(tab.id).form) || base;
    setForm(shown);
    paramLists.set('request', shown.params ?? []);
  }, [stored.data, saved.data, isResponse, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useFormTracking(tab.id, isResponse ? null : form, loaded, { draft: isDraft, setForm: liveMemory.setForm });

  /** A change of the form; the parameter list follows the placeholders of the tracked fields. */
  const set = useCallback(
    (f: (form: F) => F) =>
      setForm((old) => {
        if (!old) return old;
        const next = f(old);
        paramLists.set('request', parseTracked(fieldTexts(next, trackedFields(spec.protocol, next)), paramLists.get().request.list));
        return { ...next, params: paramLists.get().request.list };
      }),
    [spec.protocol],
  );

  const params = () => paramsForStore(paramLists.get().request.list);
  const dirty = !!form && !!loaded && !sameRecord(form, loaded);
  const refresh = () => refreshTree(qc, [{ collectionId: selection.collectionId ?? 0, folderId: selection.parentFolderId }]);

  const adopt = (f: F) => {
    setLoaded(f);
    setForm(f);
    liveMemory.setLoaded(tab.id, f);
    liveMemory.setForm(tab.id, undefined);
    tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
  };

  const save = useCallback(async () => {
    if (!form || !spec.valid(form) || saving || isResponse) return;
    if (isDraft) {
      dialogs.open({ kind: 'addToCollection', tabId: tab.id, record: () => spec.record(form, params()), onAdded: (_h, rec) => adopt({ ...spec.read(rec), params: form.params }) });
      return;
    }
    setSaving(true);
    try {
      await updateRequest({ requestDto: spec.record(form, params()) });
      showSuccess(ta('toast.requestSaved'));
      adopt(form);
      refresh();
    } catch (e) {
      fail(e);
    } finally {
      setSaving(false);
    }
  }, [form, saving, isDraft, isResponse, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const on = (e: Event) => {
      if (e instanceof CustomEvent && e.detail === tab.id) void save();
    };
    window.addEventListener('zevu-api-save', on);
    return () => window.removeEventListener('zevu-api-save', on);
  }, [save, tab.id]);

  const rename = async (name: string) => {
    if (!form || !name.trim() || name.trim() === (form.name ?? '')) return;
    if (isDraft) {
      set((f) => ({ ...f, name: name.trim() }));
      tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      return;
    }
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
    paramLists.set('request', loaded.params ?? []);
    liveMemory.setForm(tab.id, undefined);
    tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
  };

  const failed = isResponse ? saved.error : stored.error;
  const retry = () => void (isResponse ? saved.refetch() : stored.refetch());
  return { form, set, setForm, loaded, dirty, saving, save, rename, reset, isDraft, isResponse, saved, failed, retry, params };
}

/** The parameter tooltip's lists and the cursor of the last tracked field, for the inputs and editors. */
export function useParamTools<F>(form: F | null, set: (f: (form: F) => F) => void, setForm: (f: (form: F | null) => F | null) => void, protocol: 'GRAPHQL' | 'GRPC') {
  const [drawer, setDrawer] = useState<'params' | 'global' | null>(null);
  const cursor = useRef<CursorReport | null>(null);
  const requestParams = useParamList('request');
  const globals = useGlobalParams();
  const tooltip: ParamTooltipProps = useMemo(
    () => ({ localParams: requestParams.list, globalParams: globals.data ?? [], onOpenParamsDrawer: () => setDrawer('params') }),
    [requestParams.list, globals.data],
  );
  const setCursor = useCallback((c: CursorReport) => (cursor.current = c), []);
  const insert = () => {
    if (!form) return;
    const at = cursor.current;
    const fieldName = at?.fieldName ?? 'url';
    const { list, index } = paramLists.get().request;
    const r = insertParameter(getPath(form, fieldName) as string | undefined, at?.anchor, list, index);
    paramLists.set('request', r.params);
    set((f) => setPath(f, fieldName, r.text));
  };
  const drawers = (
    <>
      <ParamsDrawer
        open={drawer === 'params'}
        onClose={() => setDrawer(null)}
        onSaved={(list, renames) => setForm((f) => f && { ...renameTracked(f, trackedFields(protocol, f), renames), params: list })}
      />
      <GlobalParamsDrawer open={drawer === 'global'} onClose={() => setDrawer(null)} />
    </>
  );
  return { tooltip, setCursor, insert, openDrawer: setDrawer, drawers };
}

/** The header's first line: the name (click to rename), the parameter buttons, and what the panel adds. */
export function PanelHeader(props: { name: string; readOnly: boolean; onRename: (name: string) => void; onParams: () => void; onInsert: () => void; onGlobals: () => void; extra?: ReactNode }) {
  const t = useTexts(httpTexts);
  const [renaming, setRenaming] = useState<string | null>(null);
  const done = (name: string) => {
    setRenaming(null);
    props.onRename(name);
  };
  return (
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
        <Button type="text" className="zevu-http-name" aria-label={`${t('rename')}: ${props.name}`} disabled={props.readOnly} onClick={() => setRenaming(props.name)}>
          <span>{props.name}</span> {!props.readOnly && <EditOutlined aria-hidden />}
        </Button>
      )}
      {!props.readOnly && (
        <Space size={4} className="zevu-http-param-buttons">
          <Button size="small" onClick={props.onParams}>{t('params')}</Button>
          <Button size="small" onClick={props.onInsert}>{t('insertParam')}</Button>
          <Button size="small" onClick={props.onGlobals}>{t('globalParams')}</Button>
        </Space>
      )}
      {props.extra}
    </div>
  );
}
