// The selected key's pane: its type and (shortened) name with a copy
// button, its time to live edited in place, and its value by type with the
// additions, changes and deletions each type allows.
import { CopyOutlined, DeleteOutlined, PlusOutlined, EditOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Empty, Input, Modal, Table, Tag, Tooltip } from 'antd';
import { useRef, useState } from 'react';
import {
  addRedisListValue, addRedisMapValue, addRedisSetValue, deleteRedisKey, deleteRedisListValue, deleteRedisMapValue, deleteRedisSetValue,
  getRedisValue, updateRedisTTL, updateRedisValue,
} from '../../api/gen/operations';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useLang, useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { MessageViewer } from '../../editor';
import { copyText } from '../../shared/messageTable';
import { redisKeys } from '../keys';
import { cutValue, paneTtl, prettyJson, shortenKey, ttlChange, ttlInput, ttlText } from '../redis';
import { redisTexts } from '../texts';
import { ReadState, useRefreshKeys } from '../ui';

interface ValueRow {
  id: string;
  index?: number;
  field?: string;
  value: string;
}

const asText = (v: unknown) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : JSON.stringify(v));

/** The value of a key as table rows (lists, sets and sorted sets by position, hashes by field). */
export function valueRows(type: string, value: unknown): ValueRow[] {
  if (type === 'HASH' && value && typeof value === 'object' && !Array.isArray(value)) {
    return Object.entries(value as Record<string, unknown>).map(([field, v]) => ({ id: `f:${field}`, field, value: asText(v) }));
  }
  if (Array.isArray(value)) return value.map((v, index) => ({ id: `i:${index}`, index, value: asText(v) }));
  return [];
}

function Ttl({ broker, keyName, ttl }: { broker: string; keyName: string; ttl: number }) {
  const t = useTexts(redisTexts);
  const lang = useLang();
  const fail = useFailure();
  const refresh = useRefreshKeys(broker);
  const [editing, setEditing] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const words = { unknown: t('value.unknown'), unlimited: t('value.unlimited'), underHour: t('value.underHour'),
    hours: { one: t('value.hours.one'), few: t('value.hours.few'), many: t('value.hours.many') },
    minutes: { one: t('value.minutes.one'), few: t('value.minutes.few'), many: t('value.minutes.many') },
    seconds: { one: t('value.seconds.one'), few: t('value.seconds.few'), many: t('value.seconds.many') } };
  const send = async (ms: number) => {
    try {
      await updateRedisTTL({ brokerName: broker, key: keyName, ttl: ms });
      showSuccess(t('value.ttlUpdated'));
      refresh();
    } catch (e) {
      fail(e);
    }
  };
  const save = (entry: string) => {
    setEditing(null);
    const change = ttlChange(entry, ttl);
    requestAnimationFrame(() => button.current?.focus());
    if (!change) return;
    // A time to live of 0 expires the key at once: asked first.
    if (change.expiresNow) confirmDialog({ message: t('value.ttlZero', { keyName }), returnFocus: button.current, onConfirm: () => send(0) });
    else void send(change.ttl);
  };
  return (
    <div className="zevu-redis-ttl">
      <span className="zevu-redis-ttl-label" id="redis-ttl-label">{t('value.ttl')}:</span>{' '}
      {editing === null ? (
        <Button ref={button} type="link" size="small" className="zevu-redis-ttl-value" aria-describedby="redis-ttl-label" title={t('value.editTtl')} onClick={() => setEditing(ttlInput(ttl))}>
          {ttlText(ttl, words, lang)}
        </Button>
      ) : (
        <Input
          autoFocus
          type="number"
          min={-1}
          step={1}
          size="small"
          style={{ width: 160 }}
          aria-label={t('value.ttlPlaceholder')}
          placeholder={t('value.ttlPlaceholder')}
          value={editing}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') save(editing);
            else if (e.key === 'Escape') {
              e.stopPropagation();
              setEditing(null);
              requestAnimationFrame(() => button.current?.focus());
            }
          }}
          onBlur={() => editing !== null && save(editing)}
        />
      )}
    </div>
  );
}

type Editing = { kind: 'add' | 'addField' | 'string'; value: string; field: string } | null;

export function ValuePane({ broker, keyName, onDeleted }: { broker: string; keyName: string | null; onDeleted: () => void }) {
  const t = useTexts(redisTexts);
  const fail = useFailure();
  const refresh = useRefreshKeys(broker);
  const [editing, setEditing] = useState<Editing>(null);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const q = useQuery({
    queryKey: redisKeys.value(broker, keyName ?? ''),
    queryFn: () => getRedisValue({ brokerName: broker, key: keyName ?? '' }),
    enabled: keyName !== null,
    refetchOnMount: 'always',
  });
  if (keyName === null) return <Empty className="zevu-redis-value-none" description={t('value.choose')} />;
  const type = String(q.data?.type ?? '');
  const rows = valueRows(type, q.data?.value);
  const name = keyName;

  const call = async (fn: () => Promise<unknown>, done: string) => {
    try {
      await fn();
      showSuccess(done);
      refresh();
      return true;
    } catch (e) {
      fail(e);
      return false;
    }
  };
  const removeRow = (r: ValueRow) =>
    void call(
      () =>
        type === 'HASH'
          ? deleteRedisMapValue({ brokerName: broker, key: name, field: r.field ?? '', value: r.value })
          : type === 'LIST'
            ? deleteRedisListValue({ brokerName: broker, key: name, value: r.value, index: r.index })
            : deleteRedisSetValue({ brokerName: broker, key: name, value: r.value }),
      t('value.valueDeleted'),
    );
  const removeKey = () =>
    confirmDialog({
      message: t('keys.deleteQuestion', { keyName: name }),
      onConfirm: async () => {
        if (await call(() => deleteRedisKey({ brokerName: broker, key: name }), t('keys.deleted'))) onDeleted();
      },
    });
  const submit = async () => {
    if (!editing) return;
    const ok =
      editing.kind === 'string'
        ? await call(() => updateRedisValue({ brokerName: broker, key: name, type: 'STRING', value: editing.value }), t('value.updated'))
        : editing.kind === 'addField'
          ? await call(() => addRedisMapValue({ brokerName: broker, key: name, field: editing.field, value: editing.value }), t('value.added'))
          : await call(
              () => (type === 'LIST' ? addRedisListValue({ brokerName: broker, key: name, value: editing.value }) : addRedisSetValue({ brokerName: broker, key: name, value: editing.value })),
              t('value.added'),
            );
    if (ok) setEditing(null);
  };
  const tableTypes = ['LIST', 'SET', 'ZSET', 'HASH'];
  // A sorted set's members cannot be removed through the backend: no delete button there.
  const deletable = type === 'LIST' || type === 'SET' || type === 'HASH';
  const editText = editing?.kind === 'string';
  const valid = editing !== null && (editText || editing.value !== '') && (editing.kind !== 'addField' || editing.field !== '');

  return (
    <section className="zevu-redis-value" data-screen="redis-value" aria-label={keyName}>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        <header className="zevu-redis-value-head">
          <Tag className="zevu-redis-type">{type}</Tag>
          <h4 className="zevu-redis-key-name" title={name}>{shortenKey(name)}</h4>
          <Tooltip title={t('value.copyName')}>
            <Button type="text" size="small" icon={<CopyOutlined />} aria-label={t('value.copyName')} onClick={() => void copyText(name, t('common.copied'))} />
          </Tooltip>
          <div className="zevu-redis-value-actions">
            {type === 'LIST' || type === 'SET' ? (
              <Button icon={<PlusOutlined />} onClick={() => setEditing({ kind: 'add', value: '', field: '' })}>{t('value.addValue')}</Button>
            ) : null}
            {type === 'HASH' ? <Button icon={<PlusOutlined />} onClick={() => setEditing({ kind: 'addField', value: '', field: '' })}>{t('value.addField')}</Button> : null}
            {type === 'STRING' ? <Button icon={<EditOutlined />} onClick={() => setEditing({ kind: 'string', value: asText(q.data?.value), field: '' })}>{t('value.editString')}</Button> : null}
            <Button danger icon={<DeleteOutlined />} onClick={removeKey}>{t('value.deleteKey')}</Button>
          </div>
        </header>
        <Ttl broker={broker} keyName={name} ttl={paneTtl(q.data?.type, q.data?.ttl === undefined ? undefined : Number(q.data.ttl))} />
        {tableTypes.includes(type) ? (
          <Table<ValueRow>
            className="zevu-redis-values"
            aria-label={t('value.values')}
            size="small"
            rowKey="id"
            dataSource={rows}
            pagination={rows.length > 100 ? { pageSize: 100, showSizeChanger: false } : false}
            locale={{ emptyText: t('common.noData') }}
            expandable={{
              expandedRowKeys: [...open],
              onExpandedRowsChange: (k) => setOpen(new Set(k.map(String))),
              rowExpandable: (r) => prettyJson(r.value) !== null,
              expandedRowRender: (r) => <pre className="zevu-redis-json">{prettyJson(r.value)}</pre>,
            }}
            columns={[
              ...(type === 'HASH' ? [{ key: 'field', title: t('value.field'), render: (_v: unknown, r: ValueRow) => cutValue(r.field ?? '') }] : []),
              { key: 'value', title: t('value.value'), render: (_v: unknown, r: ValueRow) => <span className="zevu-redis-cell">{cutValue(r.value)}</span> },
              ...(deletable
                ? [{
                    key: 'actions',
                    width: 50,
                    title: <span className="zevu-sr-only">{t('common.actions')}</span>,
                    render: (_v: unknown, r: ValueRow) => (
                      <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label={`${t('value.deleteValue')} ${r.field ?? r.value}`} onClick={() => removeRow(r)} />
                    ),
                  }]
                : []),
            ]}
          />
        ) : (
          <div style={{ height: 'calc(100vh - 100px)', maxHeight: 'calc(100vh - 100px)' }}>
            <MessageViewer text={asText(q.data?.value)} label={t('value.value')} height={Math.max(200, window.innerHeight - 300)} />
          </div>
        )}
      </ReadState>
      <Modal
        open={editing !== null}
        title={editing?.kind === 'string' ? t('value.editString') : editing?.kind === 'addField' ? t('value.addField') : t('value.addValue')}
        okText={t('common.confirm')}
        cancelText={t('common.cancel')}
        okButtonProps={{ disabled: !valid }}
        onOk={() => void submit()}
        onCancel={() => setEditing(null)}
        destroyOnHidden
      >
        {editing?.kind === 'addField' ? (
          <FieldRow id="redis-value-field" label={t('value.enterField')} layout="vertical">
            <Input id="redis-value-field" value={editing.field} onChange={(e) => setEditing({ ...editing, field: e.target.value })} />
          </FieldRow>
        ) : null}
        {editing ? (
          <FieldRow id="redis-value-value" label={t('value.enterValue')} layout="vertical">
            <Input.TextArea id="redis-value-value" rows={4} value={editing.value} onChange={(e) => setEditing({ ...editing, value: e.target.value })} />
          </FieldRow>
        ) : null}
      </Modal>
    </section>
  );
}
