// What the HTTP panel and the request editor lent to other areas share: the
// parameter tooltip and the cursor of the last tracked field, a parameter put
// in at that cursor, the method choice, the address and its rows kept in
// step, and the request tabs.
import { Select, Tabs } from 'antd';
import { useCallback, useMemo, useRef, useState } from 'react';
import type { Model } from '../../api/models';
import type { CursorReport, ParamTooltipProps } from '../../editor';
import { useTexts } from '../../i18n';
import { getPath, insertParameter, paramLists, paramTooltip, setPath, useGlobalParams, useParamList } from '../../params';
import { METHODS, type HttpForm, type HttpMethod } from '../model';
import { addressFromRows, rowsFromAddress } from './address';
import type { RawFormat } from './headers';
import { AuthTab, BodyTab, HeadersTab, ScriptsTab, SettingsTab } from './RequestTabs';
import { RowsTable } from './RowsTable';
import { httpTexts } from './texts';

/** The parameter tooltip's lists (its link opens the request's parameters) and the cursor of the last tracked field. */
export function useParamTooltip<D extends string>() {
  const [drawer, setDrawer] = useState<D | 'params' | 'global' | null>(null);
  const cursor = useRef<CursorReport | null>(null);
  const requestParams = useParamList('request');
  const globals = useGlobalParams();
  const tooltip: ParamTooltipProps = useMemo(
    () => paramTooltip({ localParams: requestParams.list, globalParams: globals.data ?? [], onOpenParamsDrawer: () => setDrawer('params') }),
    [requestParams.list, globals.data],
  );
  const setCursor = useCallback((c: CursorReport) => (cursor.current = c), []);
  return { drawer, setDrawer, cursor, tooltip, setCursor, globals };
}

export interface TakenParam {
  fieldName: string;
  text: string;
  params: Model<'Param'>[];
}

/** A new parameter of the request's list, put in the text of the field at the cursor (the address when none). */
export function takeParam<F>(form: F, at: CursorReport | null): TakenParam {
  const fieldName = at?.fieldName ?? 'url';
  const { list, index } = paramLists.get().request;
  const r = insertParameter(getPath(form, fieldName) as string | undefined, at?.anchor, list, index);
  paramLists.set('request', r.params);
  return { fieldName, text: r.text, params: r.params };
}

/** The HTTP form with a taken parameter in it; the address's rows follow a changed address. */
export function withParam(form: HttpForm, p: TakenParam): HttpForm {
  let next = setPath(form, p.fieldName, p.text);
  if (p.fieldName === 'url') next = { ...next, httpParams: rowsFromAddress(p.text, next.httpParams ?? []) };
  return { ...next, params: p.params };
}

export const withAddress = (f: HttpForm, url: string): HttpForm => ({ ...f, url, httpParams: rowsFromAddress(url, f.httpParams ?? []) });
export const withRows = (f: HttpForm, httpParams: Model<'HttpParam'>[]): HttpForm => ({ ...f, httpParams, url: addressFromRows(f.url ?? '', httpParams) });

export function MethodSelect({ value, disabled, onChange }: { value: HttpMethod | undefined; disabled: boolean; onChange: (method: HttpMethod) => void }) {
  const t = useTexts(httpTexts);
  return (
    <Select
      aria-label={t('method')}
      className={`zevu-http-method zevu-method-${(value ?? 'GET').toLowerCase()}`}
      popupClassName="zevu-select-http-method"
      value={value ?? 'GET'}
      disabled={disabled}
      options={METHODS.map((m) => ({ value: m, title: m, label: <span className={`zevu-method-text zevu-method-${m.toLowerCase()}`}>{m}</span> }))}
      onChange={onChange}
    />
  );
}

export interface HttpTabsProps {
  form: HttpForm;
  set: (f: (form: HttpForm) => HttpForm) => void;
  tooltip: ParamTooltipProps;
  setCursor: (c: CursorReport) => void;
  readOnly: boolean;
  authHeaders: { key: string; value: string }[];
  contentType: string | null;
  format: RawFormat;
  setFormat: (f: RawFormat) => void;
  /** the settings of a request sent from the page */
  local: boolean;
}

/** The request tabs of an HTTP request, in their order; `allowed`: those shown (all when not given). */
export function HttpRequestTabs({
  form, set, tooltip, setCursor, readOnly, authHeaders, contentType, format, setFormat, local, active, onChange, allowed,
}: HttpTabsProps & { active: string; onChange: (key: string) => void; allowed?: readonly string[] }) {
  const t = useTexts(httpTexts);
  const props = { form, set, tooltip, setCursor, readOnly };
  const items = [
    {
      key: 'httpParams',
      label: t('tabs.httpParams'),
      children: <RowsTable id="httpParams" field="httpParams" rows={form.httpParams ?? []} onChange={(rows: Model<'HttpParam'>[]) => set((f) => withRows(f, rows))} readOnly={readOnly} tooltip={tooltip} setCursor={setCursor} />,
    },
    { key: 'authorization', label: t('tabs.authorization'), children: <AuthTab {...props} /> },
    { key: 'headers', label: t('tabs.headers'), children: <HeadersTab {...props} authHeaders={authHeaders} contentType={contentType} /> },
    { key: 'scripts', label: t('tabs.scripts'), children: <ScriptsTab form={form} set={set} readOnly={readOnly} /> },
    { key: 'body', label: t('tabs.body'), children: <BodyTab {...props} format={format} setFormat={setFormat} /> },
    { key: 'settings', label: t('tabs.settings'), children: <SettingsTab form={form} set={set} local={local} /> },
  ].filter((i) => !allowed || allowed.some((k) => k === i.key));
  return <Tabs className="zevu-http-tabs" activeKey={active} onChange={onChange} items={items} />;
}
