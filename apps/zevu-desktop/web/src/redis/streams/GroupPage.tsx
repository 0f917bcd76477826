// A consumer group's page: the header with its star and "Отправить
// сообщение", and the tabs "Сообщения", "Потребители" and "Шаблоны".
import { DeleteOutlined, DownloadOutlined, PlusOutlined, SendOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, DatePicker, Input, Select, Table, Tabs } from 'antd';
import { useRef, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import { createRedisConsumer, deleteRedisConsumer, getRedisConsumers, getRedisMessages, readRedisMessage } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { downloadData } from '../../shared/save';
import { useChangeAddress } from '../../shared/addressNow';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { FavoriteButton } from '../../shared/favorites/FavoriteButton';
import { ListSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { MessageViewer } from '../../editor';
import { MessageTable, copyText, type MessageColumn } from '../../shared/messageTable';
import { SearchDepthInput, useSearchDepth } from '../../shared/SearchDepth';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { NameDialog as TemplateNameDialog, SendDrawer, TemplatesTab, useTemplateCalls, type SendTarget } from '../../templates';
import { redisKeys } from '../keys';
import { GROUP_TABS, redisPaths, type GroupTab } from '../paths';
import { redisTexts } from '../texts';
import { NameDialog } from './dialogs';
import { PER_PAGE, Pager } from './StreamsPage';

type Message = Model<'RedisMessageDto'>;
type Consumer = Model<'RedisConsumerDto'>;

export function formatDate(value: Date | string | number | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const d = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(d.getTime())) return String(value);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${p(d.getDate())}.${p(d.getMonth() + 1)}.${d.getFullYear()} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

/** Milliseconds as hours:minutes:seconds. */
export function formatIdle(ms: number | undefined): string {
  const total = Math.floor((ms ?? 0) / 1000);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${p(Math.floor(total / 3600))}:${p(Math.floor((total % 3600) / 60))}:${p(total % 60)}`;
}

function redisTemplate(m: Message): Model<'RedisMessageTemplate'> {
  return { type: 'REDIS', payload: m.payload, headers: m.headers };
}

function RowMenu({ m, broker, stream, group, onRead }: { m: Message; broker: string; stream: string; group: string; onRead: () => void }) {
  const t = useTexts(redisTexts);
  const fail = useFailure();
  const calls = useTemplateCalls();
  const [naming, setNaming] = useState(false);
  // The naming dialog is built on its first use: a page of rows pays for none.
  const [named, setNamed] = useState(false);
  const opener = useRef<HTMLElement | null>(null);
  const target: SendTarget = { variant: 'redis-group', broker, name: group, parent: stream };
  return (
    <>
      <MenuButton
        label={t('messages.menu', { id: m.id ?? '' })}
        items={[
          { key: 'read', label: t('messages.readMessage') },
          { key: 'template', label: t('messages.addTemplate') },
          { key: 'copy', label: t('messages.copy') },
          { key: 'save', label: t('messages.save') },
        ]}
        onClick={async ({ key }, button) => {
          opener.current = button;
          if (key === 'read') {
            try {
              await readRedisMessage({ brokerName: broker, streamName: stream, groupName: group, messageId: m.id ?? '' });
              showSuccess(t('messages.wasRead'));
              onRead();
            } catch (e) {
              fail(e);
            }
          } else if (key === 'template') {
            setNamed(true);
            setNaming(true);
          } else if (key === 'copy') void copyText(JSON.stringify(m, null, 2), t('common.copied'));
          else if (key === 'save') void downloadData(m, `${broker}_${group}`);
        }}
      />
      {named ? (
        <TemplateNameDialog
          open={naming}
          onCancel={() => setNaming(false)}
          onConfirm={(name) =>
            void calls
              .add(target, name, redisTemplate(m))
              .then(() => {
                showSuccess(t('messages.templateCreated'));
                setNaming(false);
              })
              .catch(fail)
          }
          returnFocus={() => opener.current}
        />
      ) : null}
    </>
  );
}

function Messages({ broker, stream, group }: { broker: string; stream: string; group: string }) {
  const t = useTexts(redisTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const [search, setSearch] = useDebouncedParam('search');
  const page = Math.max(1, Number(params.get('page') ?? 1) || 1);
  const orderBy = params.get('orderBy') === 'OLDEST_FIRST' ? 'OLDEST_FIRST' : 'NEWEST_FIRST';
  const readonly = params.get('readonly') === 'true';
  const depth = useSearchDepth();
  const fromDate = params.get('fromDate') ?? undefined;
  const toDate = params.get('toDate') ?? undefined;
  const set = (k: string, v: string | undefined) =>
    changeAddress((next) => {
      if (v === undefined || v === '') next.delete(k);
      else next.set(k, v);
      if (k !== 'page') next.set('page', '1');
    });
  const badRange = fromDate !== undefined && toDate !== undefined && fromDate > toDate;
  const query = { search: search || undefined, page, perPage: PER_PAGE, searchDepth: depth, readonly, orderBy, fromDate, toDate } as const;
  const list = useQuery({
    queryKey: [...redisKeys.group(broker, stream, group), 'messages', query],
    queryFn: () => getRedisMessages({ brokerName: broker, streamName: stream, groupName: group, ...query, fromDate: fromDate ? new Date(fromDate) : undefined, toDate: toDate ? new Date(toDate) : undefined }),
    enabled: !badRange,
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const rows = list.data?.items ?? [];
  const columns: MessageColumn<Message>[] = [
    { name: 'id', title: t('messages.id'), minWidth: 180, text: (m) => m.id },
    { name: 'timestamp', title: t('messages.date'), minWidth: 160, text: (m) => formatDate(m.timestamp) },
    { name: 'read', title: t('messages.read'), text: (m) => (m.read ? t('messages.yes') : t('messages.no')) },
  ];
  return (
    <div data-screen="redis-messages">
      <div className="zevu-redis-toolbar">
        <div className="zevu-redis-toolbar-group">
          <Input.Search allowClear style={{ width: 350 }} placeholder={t('messages.search')} aria-label={t('messages.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
          <Select
            aria-label={t('messages.order')}
            value={orderBy}
            style={{ width: 180 }}
            onChange={(v) => set('orderBy', v)}
            options={[{ value: 'NEWEST_FIRST', label: t('messages.newest') }, { value: 'OLDEST_FIRST', label: t('messages.oldest') }]}
          />
          <SearchDepthInput />
        </div>
        <div className="zevu-redis-toolbar-group">
          <DatePicker showTime aria-label={t('messages.from')} placeholder={t('messages.from')} onChange={(d) => set('fromDate', d ? d.toDate().toISOString() : undefined)} />
          <DatePicker showTime aria-label={t('messages.to')} placeholder={t('messages.to')} onChange={(d) => set('toDate', d ? d.toDate().toISOString() : undefined)} />
          <ListSwitch label={t('messages.readonly')} checked={readonly} onChange={(on) => set('readonly', on ? 'true' : undefined)} />
          <Button icon={<DownloadOutlined />} onClick={() => void downloadData(rows, 'messages')}>{t('messages.download')}</Button>
        </div>
      </div>
      {badRange ? <p role="alert" className="zevu-redis-error">{t('messages.badRange')}</p> : null}
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <MessageTable<Message>
        type="REDIS_MESSAGE_TABLE"
        columns={columns}
        rows={list.error ? [] : rows}
        rowKey={(m) => m.id ?? ''}
        loading={list.isFetching}
        emptyText={t('messages.none')}
        expanded={(m) => (
          <div className="zevu-redis-message">
            <MessageViewer text={m.payload} withFormat label={t('messages.payload')} />
            <MessageViewer text={JSON.stringify(m.headers ?? {}, null, 2)} label={t('messages.headers')} />
          </div>
        )}
        actions={(m) => <RowMenu m={m} broker={broker} stream={stream} group={group} onRead={() => void list.refetch()} />}
        pager={{ page, pageCount: list.data?.hasNext ? page + 1 : page, onChange: (p: number) => set('page', String(p)) }}
        height={560}
        label={t('messages.table')}
      />
    </div>
  );
}

export function ConsumerTable({ rows, loading, onDelete }: { rows: Consumer[]; loading: boolean; onDelete?: (c: Consumer) => void }) {
  const t = useTexts(redisTexts);
  return (
    <Table<Consumer>
      aria-label={t('consumers.table')}
      size="small"
      rowKey={(r) => `${r.streamName}/${r.groupName}/${r.name}`}
      loading={loading}
      dataSource={rows}
      pagination={false}
      locale={{ emptyText: t('common.noData') }}
      columns={[
        { key: 'name', title: t('consumers.name'), dataIndex: 'name' },
        { key: 'pending', title: t('consumers.pending'), render: (_v, r) => r.pending ?? 0 },
        { key: 'idle', title: t('consumers.idle'), render: (_v, r) => formatIdle(r.idleTime) },
        ...(onDelete
          ? [{
              key: 'actions', width: 50, title: <span className="zevu-sr-only">{t('common.actions')}</span>,
              render: (_v: unknown, r: Consumer) => (
                <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label={`${t('consumers.delete')} ${r.name}`} onClick={() => onDelete(r)} />
              ),
            }]
          : []),
      ]}
    />
  );
}

function Consumers({ broker, stream, group }: { broker: string; stream: string; group: string }) {
  const t = useTexts(redisTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const [page, setPage] = useState(1);
  const [creating, setCreating] = useState(false);
  const list = useQuery({
    queryKey: [...redisKeys.group(broker, stream, group), 'consumers', page],
    queryFn: () => getRedisConsumers({ brokerName: broker, streamName: stream, groupName: group, page, perPage: PER_PAGE }),
    refetchOnMount: 'always',
  });
  const refresh = () => void readAnew(qc, redisKeys.all(broker));
  return (
    <div data-screen="redis-group-consumers">
      <div className="zevu-redis-toolbar">
        <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)}>{t('consumers.create')}</Button>
      </div>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <ConsumerTable
        rows={list.error ? [] : (list.data?.items ?? [])}
        loading={list.isFetching}
        onDelete={(c) =>
          confirmDialog({
            message: t('consumers.deleteQuestion'),
            onConfirm: async () => {
              try {
                await deleteRedisConsumer({ brokerName: broker, streamName: stream, groupName: group, consumerName: c.name ?? '' });
                showSuccess(t('consumers.deleted'));
                refresh();
              } catch (e) {
                fail(e);
              }
            },
          })
        }
      />
      <Pager page={page} pageCount={list.data?.pageCount ?? 0} onChange={setPage} label={t('common.pager')} />
      <NameDialog
        id="redis-new-consumer"
        open={creating}
        title={t('consumers.create')}
        label={t('consumers.consumerName')}
        max={128}
        onCancel={() => setCreating(false)}
        onConfirm={async (name) => {
          await createRedisConsumer({ brokerName: broker, streamName: stream, groupName: group, consumerName: name });
          showSuccess(t('consumers.created'));
          setCreating(false);
          refresh();
        }}
      />
    </div>
  );
}

export default function GroupPage() {
  const { name: broker } = useBrokerPage();
  const t = useTexts(redisTexts);
  const navigate = useNavigate();
  const { streamName = '', groupName = '', tab: tabParam } = useParams();
  const tab: GroupTab = GROUP_TABS.includes(tabParam as GroupTab) ? (tabParam as GroupTab) : 'messages';
  const [sending, setSending] = useState(false);
  const target: SendTarget = { variant: 'redis-group', broker, name: groupName, parent: streamName };
  return (
    <BrokerSection>
      <div data-screen="redis-group">
        <header className="zevu-redis-group-head">
          <h4>{t('group.title', { group: groupName })}</h4>
          <FavoriteButton favorite={{ type: 'GROUP', resourceName: groupName, brokerName: broker, brokerType: 'REDIS' }} removedText="removed.group" />
          <Button icon={<SendOutlined />} onClick={() => setSending(true)}>{t('common.send')}</Button>
        </header>
        <Tabs
          aria-label={t('group.tabs')}
          activeKey={tab}
          onChange={(k) => navigate(redisPaths.group(broker, streamName, groupName, k as GroupTab))}
          destroyInactiveTabPane
          items={[
            { key: 'messages', label: t('group.messages'), children: <Messages broker={broker} stream={streamName} group={groupName} /> },
            { key: 'consumers', label: t('group.consumers'), children: <Consumers broker={broker} stream={streamName} group={groupName} /> },
            { key: 'templates', label: t('group.templates'), children: <TemplatesTab target={target} /> },
          ]}
        />
        <SendDrawer open={sending} onClose={() => setSending(false)} target={target} subtitle={groupName} />
      </div>
    </BrokerSection>
  );
}
