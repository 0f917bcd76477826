// The schema explorer: the root types and their fields as a tree (rows in
// view only), a check box per field, argument and input field, a value
// input per argument, the field search, the deprecated-fields switch and
// "Обновить схему".
import { DownOutlined, ReloadOutlined, RightOutlined } from '@ant-design/icons';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Button, Checkbox, Empty, Input, Spin, Tag, Tooltip } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTexts } from '../../i18n';
import { check, rootPaths, setValue, uncheck, visibleRows, type Checks, type Row } from './explorer';
import type { Schema } from './schema';
import { graphqlTexts } from './texts';

export interface ExplorerProps {
  schema: Schema | null;
  loading: boolean;
  checks: Checks;
  onChange: (c: Checks) => void;
  onRefresh: () => void;
  readOnly?: boolean;
}

const ROW = 30;

export function Explorer({ schema, loading, checks, onChange, onRefresh, readOnly }: ExplorerProps) {
  const t = useTexts(graphqlTexts);
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [showDeprecated, setShowDeprecated] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(schema ? rootPaths(schema) : []));
  const scroller = useRef<HTMLDivElement | null>(null);

  // A new schema opens its root types again.
  useEffect(() => setExpanded(new Set(schema ? rootPaths(schema) : [])), [schema]);
  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed), 200);
    return () => clearTimeout(timer);
  }, [typed]);

  const rows = useMemo(() => (schema ? visibleRows(schema, expanded, { search, showDeprecated }) : []), [schema, expanded, search, showDeprecated]);
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, getItemKey: (i) => rows[i]?.path ?? i, overscan: 12 });

  const toggle = (path: string, open?: boolean) =>
    setExpanded((s) => {
      const n = new Set(s);
      if (open ?? !n.has(path)) n.add(path);
      else n.delete(path);
      return n;
    });

  const onCheck = (r: Row, on: boolean) => {
    if (on) {
      onChange(check(checks, r.path));
      if (r.expandable && r.kind !== 'root') toggle(r.path, true);
    } else onChange(uncheck(checks, r.path));
  };

  return (
    <section className="zevu-gql-explorer" aria-label={t('explorer.title')} data-rows={rows.length}>
      <div className="zevu-gql-explorer-tools">
        <Input.Search aria-label={t('explorer.search')} placeholder={t('explorer.search')} allowClear size="small" value={typed} onChange={(e) => setTyped(e.target.value)} />
        <Tooltip title={t('explorer.refresh')}>
          <Button size="small" aria-label={t('explorer.refresh')} icon={<ReloadOutlined />} loading={loading} onClick={onRefresh} />
        </Tooltip>
      </div>
      <Button size="small" className="zevu-gql-deprecated" aria-pressed={showDeprecated} onClick={() => setShowDeprecated(!showDeprecated)}>
        {showDeprecated ? t('explorer.hideDeprecated') : t('explorer.showDeprecated')}
      </Button>
      {!schema ? (
        loading ? <Spin className="zevu-gql-explorer-empty" aria-label={t('schema.loading')} /> : <Empty className="zevu-gql-explorer-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('explorer.noSchema')} />
      ) : rows.length === 0 ? (
        <Empty className="zevu-gql-explorer-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('explorer.empty')} />
      ) : (
        <div className="zevu-gql-tree" ref={scroller} role="list" aria-label={t('explorer.title')}>
          <div style={{ height: v.getTotalSize(), position: 'relative' }}>
            {v.getVirtualItems().map((vi) => {
              const r = rows[vi.index];
              const open = expanded.has(r.path);
              const on = checks.checked.has(r.path);
              return (
                <div
                  key={vi.key}
                  role="listitem"
                  data-checked={on}
                  data-path={r.path}
                  className={`zevu-gql-row zevu-gql-${r.kind}`}
                  style={{ position: 'absolute', top: 0, left: 0, right: 0, height: ROW, transform: `translateY(${vi.start}px)`, paddingLeft: 4 + r.depth * 14 }}
                >
                  {r.expandable ? (
                    <Button
                      type="text"
                      size="small"
                      className="zevu-gql-expander"
                      aria-expanded={open}
                      aria-label={open ? t('explorer.collapse', { name: r.name }) : t('explorer.expand', { name: r.name })}
                      icon={open ? <DownOutlined /> : <RightOutlined />}
                      onClick={() => toggle(r.path)}
                    />
                  ) : (
                    <span className="zevu-gql-expander-space" />
                  )}
                  {r.kind === 'root' ? (
                    <b className="zevu-gql-root-name">{r.name}</b>
                  ) : (
                    <>
                      <Checkbox aria-label={t('explorer.checkOf', { path: r.path })} checked={on} disabled={readOnly} onChange={(e) => onCheck(r, e.target.checked)} />
                      {r.kind === 'arg' && <Tag className="zevu-gql-arg">{t('explorer.arg')}</Tag>}
                      <span className={`zevu-gql-name${r.deprecated ? ' zevu-gql-deprecated-name' : ''}`} title={r.description || undefined}>{r.name}</span>
                      <span className="zevu-gql-type">{r.type}</span>
                      {r.deprecated && <span className="zevu-gql-type">({t('explorer.deprecated')})</span>}
                      {r.takesValue && (
                        <Input
                          size="small"
                          className="zevu-gql-value"
                          aria-label={t('explorer.valueOf', { path: r.path })}
                          placeholder={t('explorer.value')}
                          disabled={readOnly}
                          value={checks.values.get(r.path) ?? ''}
                          onChange={(e) => {
                            const next = setValue(checks, r.path, e.target.value);
                            onChange(on ? next : check(next, r.path));
                          }}
                        />
                      )}
                    </>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </section>
  );
}
