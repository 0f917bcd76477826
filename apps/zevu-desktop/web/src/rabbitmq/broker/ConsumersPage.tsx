// The broker's consumers ("consumers"), and the same table for one queue's tab.
import { useQuery } from '@tanstack/react-query';
import { Table } from 'antd';
import { Link } from 'react-router';
import { getAllRabbitConsumers } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { LoadFailed } from '../../shared/LoadFailed';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { Pager, SearchBox, YesNo, useListParams } from '../ui';

type Consumer = Model<'RabbitConsumerDto'>;

export function ConsumerTable({ rows, loading, withQueue, screen }: { rows: readonly Consumer[]; loading: boolean; withQueue?: boolean; screen: string }) {
  const t = useTexts(rabbitmqTexts);
  const { name: broker } = useBrokerPage();
  return (
    <Table<Consumer>
      className="zevu-rabbit-consumers"
      data-screen={screen}
      size="small"
      rowKey={(c, i) => `${c.consumerTag ?? ''}-${i}`}
      loading={loading}
      dataSource={rows}
      pagination={false}
      locale={{ emptyText: t('consumers.empty') }}
      columns={[
        { key: 'tag', title: t('consumers.tag'), dataIndex: 'consumerTag' },
        ...(withQueue
          ? [
              {
                key: 'queue',
                title: t('consumers.queue'),
                render: (_v: unknown, c: Consumer) => {
                  const q = c.queueDetails?.name;
                  return q ? <Link to={rabbitPaths.queue(broker, q)}>{q}</Link> : null;
                },
              },
            ]
          : []),
        { key: 'timeout', title: t('consumers.timeout'), dataIndex: 'consumerTimeout' },
        { key: 'prefetch', title: t('consumers.prefetch'), dataIndex: 'prefetchCount' },
        { key: 'exclusive', title: t('consumers.exclusive'), render: (_v, c) => <YesNo value={c.exclusive} /> },
        { key: 'ackRequired', title: t('consumers.ackRequired'), render: (_v, c) => <YesNo value={c.ackRequired} /> },
        { key: 'active', title: t('consumers.active'), render: (_v, c) => <YesNo value={c.active} /> },
      ]}
    />
  );
}

function Consumers() {
  const { name: broker } = useBrokerPage();
  const list = useListParams();
  const query = { brokerName: broker, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const q = useQuery({ queryKey: rabbitmqKeys.consumers(broker, query), queryFn: () => getAllRabbitConsumers(query), placeholderData: (p) => p });
  return (
    <div data-screen="rabbitmq-consumers">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <ConsumerTable rows={q.error ? [] : (q.data?.consumers ?? [])} loading={q.isFetching} withQueue screen="rabbitmq-consumer-table" />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
    </div>
  );
}

export default function ConsumersPage() {
  return (
    <BrokerSection>
      <Consumers />
    </BrokerSection>
  );
}
