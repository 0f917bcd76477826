// The topic list ("all-topics"): search, the two stored switches, server-side
// sorting and paging, stars and row actions.
import { PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Button, Input, Pagination, Table, Tag } from 'antd';
import { useState, type MouseEvent } from 'react';
import { Link, useNavigate } from 'react-router';
import { getTopics } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { useChangeAddress, useFilledAddress } from '../../shared/addressNow';
import { BrokerSection } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { ListSwitch, favoriteColumn } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { useFavoriteChange } from '../../shared/favorites/useFavorite';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { useCluster } from '../cluster';
import { kafkaKeys } from '../keys';
import { openingSearch, startMessageReads } from '../messages/reads';
import { SendMessageDrawer } from '../mounts';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { DeleteTopicDialog, useClearMessages } from './actions';
import { sortOrderOf, topicsQuery, withListDefaults, withSort, withSwitch } from './list';

type Topic = Model<'Topic'>;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

function Topics() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  const settings = useUserSettings();
  const navigate = useNavigate();
  const [search, setSearch] = useDebouncedParam('q');
  const [sending, setSending] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Topic | null>(null);
  const clear = useClearMessages(cluster.name);
  const favorite = useFavoriteChange();
  const client = useQueryClient();
  // A topic's link opens its message tab: the click starts the tab's reads,
  // which run while the tab is drawn (not a click that opens another window);
  // it opens the tab at its address with the search's defaults.
  const messagesSearch = openingSearch(settings).toString();
  const openMessages = (e: MouseEvent, name: string) => {
    if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
    if (cluster.can('canViewTopicMessages')) startMessageReads(client, cluster.name, name, settings);
  };

  const kafkaStored = isRecord(settings.searchSettings.kafkaSearchSettings) ? settings.searchSettings.kafkaSearchSettings : {};
  const stored = { showInternal: kafkaStored.showInternal === true, onlyFavorites: settings.searchSettings.onlyFavorites === true };

  // The address with the defaults it lacks is what the list shows and reads
  // at once; the address itself takes them a moment later, so that the
  // request need not wait for that round.
  const filled = (p: URLSearchParams) => withListDefaults(p, stored);
  const params = useFilledAddress(filled);
  // A change starts from the address as the router has it, a page chosen just before included.
  const changeAddress = useChangeAddress(filled);

  const query = topicsQuery(cluster.name, params);
  const list = useQuery({
    queryKey: kafkaKeys.topics(cluster.name, query),
    queryFn: () => getTopics(query),
    refetchOnMount: 'always',
    placeholderData: (previous) => previous,
  });

  // A click flips the switch as the address has it now (a click before the last one is drawn flips it back).
  const toggle = (name: 'showInternal' | 'onlyFavorites') => {
    let on = false;
    changeAddress((now) => {
      on = now.get(name) !== 'true';
      return withSwitch(now, name, on);
    });
    const search = { ...settings.searchSettings };
    if (name === 'onlyFavorites') search.onlyFavorites = on;
    else search.kafkaSearchSettings = { ...kafkaStored, showInternal: on };
    settings.update({ searchSettings: search });
  };

  const readOnly = cluster.isReadOnly;
  const rowMenu = (r: Topic) => {
    const locked = r.internal === true || readOnly;
    const fav = { type: 'TOPIC' as const, resourceName: r.name, brokerName: cluster.name, brokerType: 'KAFKA' as const };
    return {
      items: [
        { key: 'send', label: t('topics.send'), disabled: locked || !cluster.can('canProduceMessage') },
        { key: 'favorite', label: r.isFavorite ? t('topics.removeFavorite') : t('topics.addFavorite'), disabled: locked },
        ...(r.cleanUpPolicy === 'DELETE' ? [{ key: 'clear', label: t('topics.clear'), disabled: locked || !cluster.can('canCleaningUpTopicMessages') }] : []),
        { key: 'delete', label: t('topics.delete'), danger: true, disabled: locked || !cluster.isTopicDeletionAllowed || !cluster.can('canDeleteTopic') },
      ],
      onClick: ({ key, domEvent }: { key: string; domEvent: { stopPropagation(): void } }) => {
        domEvent.stopPropagation();
        if (key === 'send') setSending(r.name);
        else if (key === 'favorite') favorite.mutate({ favorite: fav, remove: r.isFavorite === true, addedText: 'added.topic', removedText: 'removed.topic' });
        else if (key === 'clear') clear(r.name);
        else if (key === 'delete') setDeleting(r);
      },
    };
  };

  const page = Number(params.get('page') ?? 1);
  const perPage = Number(params.get('perPage') ?? 20);
  const pageCount = list.data?.pageCount ?? 0;

  return (
    <div className="zevu-kafka-topics" data-screen="kafka-topics">
      <div className="zevu-kafka-toolbar">
        <Input.Search
          allowClear
          style={{ width: 350 }}
          placeholder={t('topics.search')}
          aria-label={t('topics.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <ListSwitch label={t('topics.onlyInternal')} checked={params.get('showInternal') === 'true'} onChange={() => toggle('showInternal')} />
        <ListSwitch label={t('topics.onlyFavorites')} checked={params.get('onlyFavorites') === 'true'} onChange={() => toggle('onlyFavorites')} />
        {!readOnly && cluster.can('canCreateTopic') ? (
          <div className="zevu-kafka-toolbar-end">
            <Button type="primary" icon={<PlusOutlined />} onClick={() => navigate(kafkaPaths.newTopic(cluster.name))} className="zevu-kafka-add-topic">
              {t('topics.add')}
            </Button>
          </div>
        ) : null}
      </div>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <Table<Topic>
        className="zevu-kafka-topic-table"
        size="small"
        rowKey="name"
        loading={list.isFetching}
        dataSource={list.error ? [] : (list.data?.topics ?? [])}
        pagination={false}
        locale={{ emptyText: t('topics.empty') }}
        onChange={(_p, _f, sorter) => {
          const s = Array.isArray(sorter) ? sorter[0] : sorter;
          changeAddress((now) => withSort(now, s?.columnKey as string | undefined, s?.order));
        }}
        columns={[
          favoriteColumn<Topic>({
            title: t('topics.favorite'),
            of: { type: 'TOPIC', brokerName: cluster.name, brokerType: 'KAFKA' },
            isFavorite: (r) => r.isFavorite === true,
            starless: (r) => r.internal === true,
            addedText: 'added.topic',
            removedText: 'removed.topic',
          }),
          {
            key: 'name',
            title: t('topics.name'),
            sorter: true,
            sortOrder: sortOrderOf(params, 'name'),
            render: (_v, r) => (
              <>
                {r.internal ? <Tag className="zevu-kafka-tag">{t('common.internalTag')}</Tag> : null}
                <Link to={`${kafkaPaths.topic(cluster.name, r.name, 'messages')}?${messagesSearch}`} className="zevu-kafka-topic-link" onClick={(e) => openMessages(e, r.name)}>
                  {r.name}
                </Link>
              </>
            ),
          },
          { key: 'partitions', title: t('topics.partitions'), sorter: true, sortOrder: sortOrderOf(params, 'partitions'), render: (_v, r) => r.partitionCount ?? 0 },
          { key: 'messages', title: t('topics.messages'), render: (_v, r) => r.messageCount ?? 0 },
          { key: 'size', title: t('topics.size'), sorter: true, sortOrder: sortOrderOf(params, 'size'), render: (_v, r) => (r.segmentSize === undefined ? t('overview.notKnown') : formatBytes(r.segmentSize)) },
          {
            key: 'actions',
            width: 50,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) => (
              <MenuButton {...rowMenu(r)} label={t('common.rowActions', { name: r.name })} className="zevu-kafka-row-menu" />
            ),
          },
        ]}
      />
      {pageCount > 1 ? (
        <Pagination
          className="zevu-kafka-topics-pager"
          aria-label={t('topics.pager')}
          current={page}
          pageSize={perPage}
          total={pageCount * perPage}
          showSizeChanger={false}
          onChange={(p) => changeAddress((next) => void next.set('page', String(p)))}
          style={{ marginTop: 12, textAlign: 'right' }}
        />
      ) : null}
      <SendMessageDrawer open={sending !== null} cluster={cluster.name} topic={sending ?? ''} onClose={() => setSending(null)} />
      <DeleteTopicDialog
        cluster={cluster.name}
        topic={deleting?.name ?? null}
        hasMessages={(deleting?.messageCount ?? 0) > 0}
        onClose={() => setDeleting(null)}
      />
    </div>
  );
}

export default function TopicsPage() {
  return (
    <BrokerSection>
      <Topics />
    </BrokerSection>
  );
}
