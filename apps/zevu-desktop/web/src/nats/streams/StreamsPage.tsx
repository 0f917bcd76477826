// The streams ("all-streams"): "Только избранные" (stored), search,
// "Добавить поток"; per row the star, the name as a link, messages,
// subjects, date and size, and send, favourite, edit, purge and delete.
import { PlusOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Table } from 'antd';
import { useRef, useState } from 'react';
import { Link } from 'react-router';
import { getNatsStreams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { useFavoriteChange } from '../../shared/favorites/useFavorite';
import { ListSwitch, favoriteColumn, useStoredSwitch } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { SendDrawer } from '../../templates';
import { natsKeys } from '../keys';
import { streamsQuery } from '../model';
import { natsPaths } from '../paths';
import { natsTexts } from '../texts';
import { Pager, SearchBox, SubjectTags, useListParams } from '../ui';
import { DeleteStreamDialog, usePurgeStream } from './actions';
import { StreamDrawer } from './StreamDrawer';

type Stream = Model<'NatsStreamDto'>;

export function NatsStreams({ broker }: { broker: string }) {
  const t = useTexts(natsTexts);
  const settings = useUserSettings();
  const list = useListParams();
  const { params } = list;
  const stored = settings.searchSettings.onlyFavorites === true;
  const [sending, setSending] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Stream | null>(null);
  const [drawer, setDrawer] = useState<{ stream: Stream | null } | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const purge = usePurgeStream(broker);
  const favorite = useFavoriteChange();

  const query = streamsQuery(broker, params, stored);
  const q = useQuery({
    // A star change marks the area's reads stale (its manifest says so): the list is read again.
    queryKey: natsKeys.streams(broker, query),
    queryFn: () => getNatsStreams(query),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });

  const toggle = useStoredSwitch<'onlyFavorites'>((search, _name, on) => ({ ...search, onlyFavorites: on }));

  const rowMenu = (r: Stream) => {
    const name = r.name ?? '';
    return {
      items: [
        { key: 'send', label: t('common.send') },
        { key: 'favorite', label: r.favorite ? t('streams.removeFavorite') : t('streams.addFavorite') },
        { key: 'edit', label: t('streams.edit') },
        { key: 'purge', label: t('streams.purge') },
        { key: 'delete', label: t('streams.delete'), danger: true },
      ],
      onClick: ({ key }: { key: string }, button: HTMLElement | null) => {
        opener.current = button;
        if (key === 'send') setSending(name);
        else if (key === 'favorite') {
          favorite.mutate({
            favorite: { type: 'STREAM', resourceName: name, brokerName: broker, brokerType: 'NATS' },
            remove: r.favorite === true,
            addedText: 'added.stream',
            removedText: 'removed.stream',
          });
        } else if (key === 'edit') setDrawer({ stream: r });
        else if (key === 'purge') purge(name, opener.current);
        else if (key === 'delete') setDeleting(r);
      },
    };
  };

  return (
    <div data-screen="nats-streams">
      <div className="zevu-nats-toolbar">
        <ListSwitch label={t('streams.onlyFavorites')} checked={query.onlyFavorites === true} onChange={(on) => toggle('onlyFavorites', on)} />
        <SearchBox value={list.search} onChange={list.setSearch} />
        <div className="zevu-nats-toolbar-end">
          <Button type="primary" icon={<PlusOutlined />} onClick={() => setDrawer({ stream: null })} className="zevu-nats-add-stream">
            {t('streams.add')}
          </Button>
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Stream>
        className="zevu-nats-streams"
        aria-label={t('streams.table')}
        size="small"
        rowKey={(r) => r.name ?? ''}
        loading={q.isFetching}
        dataSource={q.error ? [] : (q.data?.items ?? [])}
        pagination={false}
        locale={{ emptyText: t('common.noData') }}
        columns={[
          favoriteColumn<Stream>({
            title: t('common.favorite'),
            of: { type: 'STREAM', brokerName: broker, brokerType: 'NATS' },
            isFavorite: (r) => r.favorite === true,
            addedText: 'added.stream',
            removedText: 'removed.stream',
          }),
          {
            key: 'name',
            title: t('streams.name'),
            render: (_v, r) => (
              <Link to={natsPaths.stream(broker, r.name ?? '')} className="zevu-nats-stream-link">
                {r.name}
              </Link>
            ),
          },
          { key: 'messages', title: t('streams.messages'), render: (_v, r) => r.streamState?.msgs ?? 0 },
          { key: 'subjects', title: t('streams.subjects'), render: (_v, r) => <SubjectTags subjects={r.config?.subjects} /> },
          { key: 'date', title: t('streams.date'), render: (_v, r) => formatDate(r.createTime) },
          { key: 'size', title: t('streams.size'), render: (_v, r) => formatBytes(r.streamState?.bytesCount ?? 0) },
          {
            key: 'actions',
            width: 50,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) => (
              <MenuButton {...rowMenu(r)} label={t('common.rowActions', { name: r.name ?? '' })} className="zevu-nats-row-menu" />
            ),
          },
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <SendDrawer open={sending !== null} onClose={() => setSending(null)} target={{ variant: 'nats-stream', broker, name: sending ?? '' }} returnFocus={opener.current} />
      <DeleteStreamDialog broker={broker} stream={deleting?.name ?? null} hasMessages={(deleting?.streamState?.msgs ?? 0) > 0} onClose={() => setDeleting(null)} />
      <StreamDrawer broker={broker} open={drawer !== null} stream={drawer?.stream ?? null} onClose={() => setDrawer(null)} returnFocus={drawer?.stream ? opener.current : undefined} />
    </div>
  );
}

export default function StreamsPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <NatsStreams broker={name} />
    </BrokerSection>
  );
}
