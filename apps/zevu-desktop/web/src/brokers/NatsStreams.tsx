// A NATS broker's streams, listed until the family's own pages are in
// place: name, subjects, messages and size, and the favourite star.
import { useQuery } from '@tanstack/react-query';
import { Table } from 'antd';
import { useTranslation } from 'react-i18next';
import { getNatsStreams } from '../api/gen/operations';
import { FavoriteCellContent } from '../favorites/FavoriteButton';
import { formatBytes } from './bytes';

interface Stream {
  name?: string;
  favorite?: boolean;
  config?: { subjects?: string[] };
  streamState?: { msgs?: number; bytesCount?: number };
}

export function NatsStreams({ broker }: { broker: string }) {
  const { t } = useTranslation();
  const list = useQuery({
    // Filed under the favourite-filtered lists: a star change reads it again.
    queryKey: ['favoriteFiltered', 'natsStreams', broker],
    queryFn: async () => ((await getNatsStreams({ brokerName: broker, page: 1, perPage: 100 } as never)) as { items?: Stream[] }).items ?? [],
    refetchOnMount: 'always',
  });
  return (
    <Table<Stream>
      className="zevu-nats-streams"
      size="small"
      rowKey={(s) => s.name ?? ''}
      loading={list.isPending}
      dataSource={list.data ?? []}
      pagination={false}
      locale={{ emptyText: t('common.noData') }}
      columns={[
        {
          key: 'favorite',
          width: 40,
          render: (_v, s) => (
            <FavoriteCellContent
              favorite={{ type: 'STREAM', resourceName: s.name ?? '', brokerName: broker, brokerType: 'NATS' }}
              isFavorite={s.favorite === true}
              addedText="favorites.added.stream"
              removedText="favorites.removed.stream"
            />
          ),
        },
        { key: 'name', title: t('brokerArea.streams.name'), dataIndex: 'name' },
        { key: 'subjects', title: t('brokerArea.streams.subjects'), render: (_v, s) => (s.config?.subjects ?? []).join(', ') },
        { key: 'messages', title: t('brokerArea.streams.messages'), render: (_v, s) => s.streamState?.msgs ?? 0 },
        { key: 'size', title: t('brokerArea.streams.size'), render: (_v, s) => formatBytes(s.streamState?.bytesCount ?? 0) },
      ]}
    />
  );
}
