// A NATS broker's streams: name, subjects, messages and size, and the
// favourite star.
import { useQuery } from '@tanstack/react-query';
import { Table, Tag } from 'antd';
import { getNatsStreams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { useTexts } from '../i18n';
import { BrokerSection, useBrokerPage } from '../shared/brokerPage';
import { formatBytes } from '../shared/bytes';
import { FavoriteCellContent } from '../shared/favorites/FavoriteButton';
import { sharedTexts } from '../shared/texts';
import { natsKeys } from './keys';
import { natsTexts } from './texts';

type Stream = Model<'NatsStreamDto'>;

const QUERY = { page: 1, perPage: 100 };

export function NatsStreams({ broker }: { broker: string }) {
  const t = useTexts(natsTexts);
  const s = useTexts(sharedTexts);
  const list = useQuery({
    // A star change marks the area's reads stale (its manifest says so): the list is read again.
    queryKey: natsKeys.streams(broker, QUERY),
    queryFn: async () => (await getNatsStreams({ brokerName: broker, ...QUERY })).items ?? [],
    refetchOnMount: 'always',
  });
  return (
    <Table<Stream>
      className="zevu-nats-streams"
      size="small"
      rowKey={(r) => r.name ?? ''}
      loading={list.isPending}
      dataSource={list.data ?? []}
      pagination={false}
      locale={{ emptyText: s('common.noData') }}
      columns={[
        {
          key: 'favorite',
          width: 40,
          title: <span className="zevu-sr-only">{t('streams.favorite')}</span>,
          render: (_v, r) => (
            <FavoriteCellContent
              favorite={{ type: 'STREAM', resourceName: r.name ?? '', brokerName: broker, brokerType: 'NATS' }}
              isFavorite={r.favorite === true}
              addedText="added.stream"
              removedText="removed.stream"
            />
          ),
        },
        { key: 'name', title: t('streams.name'), dataIndex: 'name' },
        { key: 'messages', title: t('streams.messages'), render: (_v, r) => r.streamState?.msgs ?? 0 },
        {
          key: 'subjects',
          title: t('streams.subjects'),
          render: (_v, r) => (r.config?.subjects ?? []).map((subject) => <Tag key={subject}>{subject}</Tag>),
        },
        { key: 'size', title: t('streams.size'), render: (_v, r) => formatBytes(r.streamState?.bytesCount ?? 0) },
      ]}
    />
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
