// What the request panels share of the HTTP panel's frame. All of them: the
// form against its loaded state (`useFormCore`: the dirty mark, rename in
// place, reset), Ctrl+S, the name in the header. GraphQL and gRPC besides:
// loading the stored request, a draft or a saved response (the tab's
// remembered form over it), the request's parameter list kept in step with
// the tracked fields, save (a draft through "Добавление в коллекцию"); the
// shown answer of each tab, a saved response's answer and "Сохранить ответ";
// the request tabs as sub-routes of the page; the header with the parameter
// buttons and drawers, save and reset, and the split of request and answer.
import { EditOutlined, UndoOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Input, Skeleton, Space, Tooltip } from 'antd';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { useLocation, useNavigate } from 'react-router';
import { searchOf, useAddressNow } from '../shared/addressNow';
import { updateRequest } from '../api/gen/operations';
import type { Model } from '../api/models';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { ParamInput, type CursorReport, type ParamTooltipProps } from '../editor';
import { useTexts } from '../i18n';
import { fieldTexts, GlobalParamsDrawer, paramLists, paramsForStore, ParamsDrawer, parseTracked, renameTracked, setPath, trackedFields } from '../params';
import { useSubmit } from '../shared/dialogs';
import { LoadFailed } from '../shared/LoadFailed';
import { refreshTree, useRequestRecord, useSavedResponse, useSaveResponse, type SavedResponseRecord } from './api';
import { dialogs } from './dialogs';
import { takeParam, useParamTooltip } from './http/requestParts';
import { httpTexts } from './http/texts';
import { liveMemory } from './live/memory';
import type { Protocol } from './model';
import type { RequestPanelProps } from './panels';
import { tabs } from './state';
import { apiClientTexts } from './texts';
import { sameRecord, useFormTracking } from './tracking';
import { apiClientPaths } from './paths';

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

/** A changed form, its parameter list following the placeholders of the protocol's tracked fields. */
export function withTrackedParams<F extends { params?: Model<'Param'>[] }>(protocol: Protocol, next: F): F {
  paramLists.set('request', parseTracked(fieldTexts(next, trackedFields(protocol, next)), paramLists.get().request.list));
  return { ...next, params: paramLists.get().request.list };
}

/**
 * The form of a request panel against the state it was loaded in: the dirty
 * mark, taking a saved state as clean, rename in place (a draft's only in the
 * form and the tab) and reset. `track` follows each change of the form,
 * `onReset` each reset.
 */
export function useFormCore<F extends { id?: number; name?: string }>(
  { tab, selection }: RequestPanelProps,
  protocol: Protocol,
  opts: { track?: (form: F) => F; onReset?: (loaded: F) => void } = {},
) {
  const ta = useTexts(apiClientTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const isDraft = selection.id < 0;
  const [loaded, setLoaded] = useState<F | null>(null);
  const [form, setForm] = useState<F | null>(null);
  const { busy: saving, run } = useSubmit(fail);
  const track = useRef(opts.track);
  track.current = opts.track;

  /** The state loaded, and the form shown over it (the tab's remembered one, or the same). */
  const show = (base: F, shown: F = base) => {
    liveMemory.setLoaded(tab.id, base);
    setLoaded(base);
    setForm(shown);
  };

  const set = useCallback((f: (form: F) => F) => setForm((old) => (old ? (track.current ?? same)(f(old)) : old)), []);
  const dirty = !!form && !!loaded && !sameRecord(form, loaded);
  const refresh = () => refreshTree(qc, [{ collectionId: selection.collectionId ?? 0, folderId: selection.parentFolderId }]);

  const adopt = (f: F) => {
    setLoaded(f);
    setForm(f);
    liveMemory.setLoaded(tab.id, f);
    liveMemory.setForm(tab.id, undefined);
    tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
  };

  const rename = async (name: string) => {
    if (!form || !name.trim() || name.trim() === (form.name ?? '')) return;
    if (isDraft) {
      set((f) => ({ ...f, name: name.trim() }));
      tabs.dispatch({ type: 'update', id: tab.id, patch: { title: name.trim() } });
      return;
    }
    try {
      await updateRequest({ requestDto: { id: form.id, type: 'REQUEST', protocol, name: name.trim() } });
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
    opts.onReset?.(loaded);
    liveMemory.setForm(tab.id, undefined);
    tabs.dispatch({ type: 'setDirty', id: tab.id, dirty: false });
  };

  return { form, set, setForm, loaded, show, dirty, saving, run, adopt, rename, reset, refresh, isDraft, ta, fail };
}

const same = <F,>(f: F) => f;

/** Ctrl+S from the frame: the window event "zevu-api-save" with the tab's id. */
export function useSaveShortcut(tabId: string, save: () => Promise<void> | void) {
  useEffect(() => {
    const on = (e: Event) => {
      if (e instanceof CustomEvent && e.detail === tabId) void save();
    };
    window.addEventListener('zevu-api-save', on);
    return () => window.removeEventListener('zevu-api-save', on);
  }, [save, tabId]);
}

export function useRequestForm<F extends { id?: number; name?: string; params?: Model<'Param'>[] }>(props: RequestPanelProps, spec: RequestFormSpec<F>) {
  const { tab, selection } = props;
  const isResponse = selection.type === 'RESPONSE';
  const core = useFormCore<F>(props, spec.protocol, {
    /** The parameter list follows the placeholders of the tracked fields. */
    track: (next) => withTrackedParams(spec.protocol, next),
    onReset: (loaded) => paramLists.set('request', loaded.params ?? []),
  });
  const { form, loaded, show, saving, run, adopt, refresh, isDraft, ta, fail } = core;
  const stored = useRequestRecord(!isResponse && !isDraft ? selection.id : null);
  const saved = useSavedResponse(isResponse ? selection.id : null);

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
    const shown = (!isResponse && liveMemory.get<F>(tab.id).form) || base;
    show(base, shown);
    paramLists.set('request', shown.params ?? []);
  }, [stored.data, saved.data, isResponse, isDraft, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useFormTracking(tab.id, isResponse ? null : form, loaded, { draft: isDraft, setForm: liveMemory.setForm });

  const params = () => paramsForStore(paramLists.get().request.list);

  const save = useCallback(async () => {
    if (!form || !spec.valid(form) || saving || isResponse) return;
    if (isDraft) {
      dialogs.open({ kind: 'addToCollection', tabId: tab.id, record: () => spec.record(form, params()), onAdded: (_h, rec) => adopt({ ...spec.read(rec), params: form.params }) });
      return;
    }
    await run(async () => {
      await updateRequest({ requestDto: spec.record(form, params()) });
      showSuccess(ta('toast.requestSaved'));
      adopt(form);
      refresh();
    });
  }, [form, saving, isDraft, isResponse, tab.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useSaveShortcut(tab.id, save);

  const failed = isResponse ? saved.error : stored.error;
  const retry = () => void (isResponse ? saved.refetch() : stored.refetch());
  return { form, set: core.set, setForm: core.setForm, loaded, dirty: core.dirty, saving, save, rename: core.rename, reset: core.reset, isDraft, isResponse, saved, failed, retry, params };
}

/** The parameter tooltip's lists and the cursor of the last tracked field, for the inputs and editors. */
export function useParamTools<F>(form: F | null, set: (f: (form: F) => F) => void, setForm: (f: (form: F | null) => F | null) => void, protocol: 'GRAPHQL' | 'GRPC') {
  const { drawer, setDrawer, cursor, tooltip, setCursor } = useParamTooltip();
  const insert = () => {
    if (!form) return;
    const r = takeParam(form, cursor.current);
    set((f) => setPath(f, r.fieldName, r.text));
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

/** The header's first line: the name (click to rename), the parameter buttons (`buttons` after them), and what the panel adds. */
export function PanelHeader(props: { name: string; readOnly: boolean; onRename: (name: string) => void; onParams: () => void; onInsert: () => void; onGlobals: () => void; buttons?: ReactNode; extra?: ReactNode }) {
  const t = useTexts(httpTexts);
  return (
    <div className="zevu-http-header">
      <RequestName name={props.name} readOnly={props.readOnly} onRename={props.onRename} inputLabel={t('nameInput')} renameLabel={t('rename')} />
      {!props.readOnly && (
        <ParamButtons onParams={props.onParams} onInsert={props.onInsert} onGlobals={props.onGlobals}>
          {props.buttons}
        </ParamButtons>
      )}
      {props.extra}
    </div>
  );
}

/** The request's name in the header; a click edits it in place (Enter or leaving takes it, Escape drops it). */
export function RequestName({ name, readOnly = false, onRename, inputLabel, renameLabel }: { name: string; readOnly?: boolean; onRename: (name: string) => void; inputLabel: string; renameLabel: string }) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const done = (next: string) => {
    setRenaming(null);
    onRename(next);
  };
  if (renaming !== null) {
    return (
      <Input
        className="zevu-http-rename"
        aria-label={inputLabel}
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
    );
  }
  return (
    <Button type="text" className="zevu-http-name" aria-label={`${renameLabel}: ${name}`} disabled={readOnly} onClick={() => setRenaming(name)}>
      <span>{name}</span> {!readOnly && <EditOutlined aria-hidden />}
    </Button>
  );
}

/** The request's address, parameters marked and tracked; `onEnter`: what Enter in it does. */
export function AddressInput({ label, placeholder, value, disabled, tooltip, setCursor, onChange, onEnter }: {
  label: string;
  placeholder: string;
  value: string | undefined;
  disabled: boolean;
  tooltip: ParamTooltipProps;
  setCursor: (c: CursorReport) => void;
  onChange: (url: string) => void;
  onEnter?: () => void;
}) {
  return (
    <ParamInput
      className="zevu-http-url"
      aria-label={label}
      placeholder={placeholder}
      value={value ?? ''}
      disabled={disabled}
      anchorFieldName="url"
      setCursorParams={setCursor}
      paramTooltipProps={tooltip}
      onChange={onChange}
      onKeyDown={
        onEnter
          ? (e) => {
              if (e.key === 'Enter') onEnter();
            }
          : undefined
      }
    />
  );
}

/** The parameter buttons (the request's, insert at the cursor, the global ones), and what the panel adds after them. */
export function ParamButtons({ onParams, onInsert, onGlobals, children }: { onParams: () => void; onInsert: () => void; onGlobals: () => void; children?: ReactNode }) {
  const t = useTexts(httpTexts);
  return (
    <Space size={4} className="zevu-http-param-buttons">
      <Button size="small" onClick={onParams}>{t('params')}</Button>
      <Button size="small" onClick={onInsert}>{t('insertParam')}</Button>
      <Button size="small" onClick={onGlobals}>{t('globalParams')}</Button>
      {children}
    </Space>
  );
}

export interface PanelSpec<F, S, K extends string> extends RequestFormSpec<F> {
  /** the request tabs, and the fewer a saved response shows; the first of `tabs` is shown when the address names none */
  tabs: readonly K[];
  responseTabs: readonly K[];
  /** the shown answer of each tab, kept while the page lives */
  shownByTab: Map<string, S>;
  /** a saved response's answer as shown */
  shownOfSaved: (response: unknown) => S | null;
  /** the saved-response record of a shown answer */
  savedResponse: (form: F, shown: S, name: string) => SavedResponseRecord;
}

/**
 * The set-up of a request panel over `useRequestForm`: the parameter tools,
 * the shown answer (a saved response's own, `onSavedShown` told of it),
 * "Сохранить ответ" and the request tab of the page's address.
 */
export function usePanelSetUp<F extends { id?: number; name?: string; params?: Model<'Param'>[] }, S, K extends string>(
  props: RequestPanelProps,
  spec: PanelSpec<F, S, K>,
  onSavedShown?: (shown: S) => void,
) {
  const { tab, selection } = props;
  const fail = useFailure();
  const saveShownResponse = useSaveResponse();
  const loc = useLocation();
  const navigate = useNavigate();
  const request = useRequestForm(props, spec);
  const { form, isDraft, isResponse, saved } = request;
  const tools = useParamTools(form, request.set, request.setForm, spec.protocol);
  const [shown, setShownState] = useState<S | undefined>(() => spec.shownByTab.get(tab.id));
  const setShown = useCallback(
    (s: S | undefined) => {
      if (s) spec.shownByTab.set(tab.id, s);
      else spec.shownByTab.delete(tab.id);
      setShownState(s);
    },
    [tab.id], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const told = useRef(onSavedShown);
  told.current = onSavedShown;

  // A saved response shows its answer.
  useEffect(() => {
    if (!isResponse || !saved.data || typeof saved.data !== 'object' || !('response' in saved.data)) return;
    const s = spec.shownOfSaved(saved.data.response);
    if (s) {
      setShown(s);
      told.current?.(s);
    }
  }, [isResponse, saved.data, setShown]); // eslint-disable-line react-hooks/exhaustive-deps

  const saveShown = async () => {
    if (!form || !shown || isDraft || isResponse) return;
    try {
      await saveShownResponse({ id: selection.id, name: form.name }, (name) => spec.savedResponse(form, shown, name));
    } catch (e) {
      fail(e);
    }
  };

  // The request tab is the page's sub-route: "/ui/api-client/headers".
  const segment = loc.pathname.replace(/^\/ui\/api-client\/?/, '').split('/')[0];
  const allowed = isResponse ? spec.responseTabs : spec.tabs;
  const active: K = allowed.find((k) => k === segment) ?? spec.tabs[0];
  // The query as the router has it now: a request chosen just before stays chosen.
  const queryNow = useAddressNow(new URLSearchParams(loc.search));
  const goTab = (k: string) => navigate({ pathname: apiClientPaths.tab(k), search: searchOf(queryNow()) });

  return { ...request, tools, shown, setShown, saveShown, allowed, active, goTab };
}

/** A panel whose request did not load (with "Повторить"), or is loading. */
export function PanelNotReady({ failed, retry }: { failed: unknown; retry: () => void }) {
  if (failed) {
    return (
      <div className="zevu-http-failed">
        <LoadFailed error={failed} onRetry={retry} />
      </div>
    );
  }
  return <Skeleton active className="zevu-http-loading" />;
}

/** Save (for a draft "Добавить в коллекцию") and reset, at the end of the address line. */
export function SaveAndReset({ isDraft, dirty, valid, saving, onSave, onReset }: { isDraft: boolean; dirty: boolean; valid: boolean; saving: boolean; onSave: () => void; onReset: () => void }) {
  const t = useTexts(httpTexts);
  return (
    <>
      <Button disabled={(!dirty && !isDraft) || !valid || saving} loading={saving} onClick={onSave}>
        {isDraft ? t('addToCollection') : t('save')}
      </Button>
      <Tooltip title={t('reset')}>
        <Button aria-label={t('reset')} icon={<UndoOutlined />} disabled={!dirty} onClick={onReset} />
      </Tooltip>
    </>
  );
}

/** The request above, the answer below, split by a handle; the answer's pane folds away. */
export function RequestSplit({ formSize, request, answer, layout }: { formSize: number; request: ReactNode; answer: ReactNode; layout?: Pick<Parameters<typeof Group>[0], 'defaultLayout' | 'onLayoutChanged'> }) {
  return (
    <Group orientation="vertical" className="zevu-http-split" {...layout}>
      <Panel id="form" defaultSize={String(formSize)} minSize="20" className="zevu-http-form-pane">
        {request}
      </Panel>
      <Separator className="zevu-pane-separator zevu-pane-separator-h" />
      <Panel id="response" defaultSize={String(100 - formSize)} minSize="10" collapsible className="zevu-http-response-pane">
        {answer}
      </Panel>
    </Group>
  );
}
