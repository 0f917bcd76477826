// A table of rows (query parameters, headers, urlencoded body): a switch,
// the key, the value (parameter-aware), the description and a remove button
// per row, and "add row".
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { AutoComplete, Button, Checkbox, Input } from 'antd';
import type { ReactNode } from 'react';
import { ParamInput, type CursorReport, type ParamTooltipProps } from '../../editor';
import { useTexts } from '../../i18n';
import { httpTexts } from './texts';

export interface TableRow {
  enabled?: boolean;
  key?: string;
  value?: string;
  description?: string;
}

export function RowsTable<R extends TableRow>({
  id, rows, onChange, field, keyOptions, tooltip, setCursor, readOnly, extra,
}: {
  id: string;
  rows: readonly R[];
  onChange: (rows: R[]) => void;
  /** the form path of the rows ("headers"), for the parameter tracker */
  field: string;
  keyOptions?: readonly string[];
  tooltip?: ParamTooltipProps;
  setCursor?: (c: CursorReport) => void;
  readOnly?: boolean;
  /** a mark drawn after a row's key */
  extra?: (row: R, i: number) => ReactNode;
}) {
  const t = useTexts(httpTexts);
  const put = (i: number, patch: Partial<TableRow>) => onChange(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  return (
    <div className="zevu-rows" data-rows={id}>
      <div className="zevu-rows-head" aria-hidden>
        <span />
        <span>{t('rows.key')}</span>
        <span>{t('rows.value')}</span>
        <span>{t('rows.description')}</span>
        <span />
      </div>
      <ul className="zevu-rows-list">
        {rows.map((r, i) => {
          const n = i + 1;
          return (
            <li key={i} className="zevu-rows-row" data-row={i}>
              <Checkbox aria-label={t('rows.enabled', { n })} checked={r.enabled !== false} disabled={readOnly} onChange={(e) => put(i, { enabled: e.target.checked })} />
              <span className="zevu-rows-key">
                {keyOptions ? (
                  <AutoComplete
                    aria-label={t('rows.keyOf', { n })}
                    value={r.key ?? ''}
                    disabled={readOnly}
                    options={keyOptions.filter((o) => o.toLowerCase().includes((r.key ?? '').toLowerCase())).slice(0, 12).map((o) => ({ value: o }))}
                    onChange={(v: string) => put(i, { key: v })}
                  />
                ) : (
                  <Input aria-label={t('rows.keyOf', { n })} value={r.key ?? ''} disabled={readOnly} onChange={(e) => put(i, { key: e.target.value })} />
                )}
                {extra?.(r, i)}
              </span>
              <ParamInput
                aria-label={t('rows.valueOf', { n })}
                value={r.value ?? ''}
                disabled={readOnly}
                anchorFieldName={`${field}.${i}.value`}
                setCursorParams={setCursor}
                paramTooltipProps={tooltip}
                onChange={(v) => put(i, { value: v })}
              />
              <Input aria-label={t('rows.descriptionOf', { n })} value={r.description ?? ''} disabled={readOnly} onChange={(e) => put(i, { description: e.target.value })} />
              <Button type="text" aria-label={t('rows.remove', { n })} icon={<DeleteOutlined />} disabled={readOnly} onClick={() => onChange(rows.filter((_, j) => j !== i))} />
            </li>
          );
        })}
      </ul>
      {!readOnly && (
        <Button type="dashed" size="small" icon={<PlusOutlined />} onClick={() => onChange([...rows, { enabled: true, key: '', value: '', description: '' } as R])}>
          {t('rows.add')}
        </Button>
      )}
    </div>
  );
}
