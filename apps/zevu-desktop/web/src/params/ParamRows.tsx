// The rows of a parameter list as both drawers edit it: the key, a button
// with the value's kind that opens its editor, and (for global parameters)
// a delete button. The rows are virtualised: the page holds those in view
// and a few around them, however long the list.
import { useTexts } from '../i18n';
import { DeleteOutlined, QuestionCircleOutlined, WarningOutlined } from '@ant-design/icons';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Button, Input, Tooltip, Typography } from 'antd';
import { useRef, useState } from 'react';
import { valueForForm } from './dates';
import { typeTitleKey, valueProblems, type AnyValue, type Param } from './kinds';
import { TypesHelp } from './TypeSelect';
import { ValueDrawer } from './ValueDrawer';
import { paramsTexts } from './texts';

export interface ParamRowsProps {
  rows: Param[];
  onChange: (rows: Param[]) => void;
  /** global parameters: no DEFAULT kind, a delete button per row */
  global?: boolean;
  /** names of the user's global parameters, for the DEFAULT warning */
  globalKeys?: ReadonlySet<string>;
  duplicates: readonly string[];
  emptyText: string;
}

const ROW = 44;

export function ParamRows({ rows, onChange, global, globalKeys, duplicates, emptyText }: ParamRowsProps) {
  const tp = useTexts(paramsTexts);
  const [editing, setEditing] = useState<number | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 6 });
  const put = (i: number, p: Param) => onChange(rows.map((r, j) => (j === i ? p : r)));
  const dup = new Set(duplicates);

  if (rows.length === 0) return <Typography.Paragraph type="secondary" className="zevu-params-empty">{emptyText}</Typography.Paragraph>;
  const edited = editing !== null ? rows[editing] : null;
  return (
    <>
      <div className="zevu-params-head">
        <span>{tp('drawer.key')}</span>
        <span>
          {tp('drawer.value')}{' '}
          <Tooltip title={<TypesHelp global={global} />}>
            <QuestionCircleOutlined aria-label={tp('drawer.typesHelp')} tabIndex={0} />
          </Tooltip>
        </span>
      </div>
      <div ref={scroller} className="zevu-params-rows" role="list">
        <div style={{ height: v.getTotalSize(), position: 'relative' }}>
          {v.getVirtualItems().map((item) => {
            const i = item.index;
            const p = rows[i];
            const value = p.value as AnyValue | undefined;
            const key = p.key ?? '';
            const blank = key.trim() === '';
            const bad = value ? valueProblems(value).length > 0 : false;
            const missingGlobal = !global && value?.type === 'DEFAULT' && !blank && globalKeys && !globalKeys.has(key);
            const shown = value?.type ? tp(typeTitleKey(value.type)) : tp('drawer.choose');
            return (
              <div
                key={item.key}
                role="listitem"
                data-index={i}
                ref={v.measureElement}
                className="zevu-params-row"
                style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${item.start}px)` }}
              >
                <div className="zevu-params-cells">
                  <Input
                    aria-label={`${tp('drawer.key')} ${i + 1}`}
                    placeholder={tp('drawer.keyPlaceholder')}
                    autoFocus={blank}
                    status={blank || dup.has(key.trim()) ? 'error' : undefined}
                    value={key}
                    onChange={(e) => put(i, { ...p, key: e.target.value })}
                  />
                  {/* The name holds the shown kind too, so a voice command naming what is shown finds it. */}
                  <Button danger={bad} aria-label={`${tp('drawer.value')} ${key}: ${shown}`} onClick={() => setEditing(i)}>
                    {shown}
                  </Button>
                  {global && (
                    <Button
                      icon={<DeleteOutlined />}
                      aria-label={tp('drawer.remove', { key })}
                      onClick={() => onChange(rows.filter((_, j) => j !== i))}
                    />
                  )}
                </div>
                {missingGlobal && (
                  <Typography.Text type="warning" className="zevu-params-warning">
                    <WarningOutlined /> {tp('drawer.globalNotFound', { paramKey: key })}
                  </Typography.Text>
                )}
              </div>
            );
          })}
        </div>
      </div>
      <ValueDrawer
        open={edited !== null}
        paramKey={edited?.key ?? ''}
        value={edited?.value ? (valueForForm(edited.value) as AnyValue) : undefined}
        global={global}
        onClose={() => setEditing(null)}
        onSave={(val) => {
          if (editing !== null) put(editing, { ...rows[editing], value: val });
          setEditing(null);
        }}
      />
    </>
  );
}
