import { useQuery } from '@tanstack/react-query';
import { Empty, List, Skeleton, Tag } from 'antd';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { getBrokers } from '../api/gen/operations';
import { brokerPage } from '../live/frameChannel';
import { keys } from '../live/queryKeys';
import { PageTitle } from '../frame/PageTitle';

interface BrokerRow {
  id?: number;
  name?: string;
  type?: string;
  enabled?: boolean;
  lastError?: string;
}

/** The broker page frame: the list of registered brokers. */
export default function Brokers() {
  const { t } = useTranslation();
  const brokers = useQuery({ queryKey: keys.brokers, queryFn: () => getBrokers() as Promise<BrokerRow[]> });
  return (
    <div className="zevu-screen" data-screen="brokers">
      <PageTitle>
        <h2 className="zevu-page-title">{t('brokers.title')}</h2>
      </PageTitle>
      <section id="broker-list" data-testid="broker-list" aria-busy={brokers.isPending}>
        {brokers.isPending ? (
          <Skeleton active />
        ) : (brokers.data ?? []).length === 0 ? (
          <Empty description={t('brokers.empty')} />
        ) : (
          <List
            dataSource={brokers.data ?? []}
            renderItem={(b) => (
              <List.Item key={b.id ?? b.name}>
                <Link to={brokerPage(b.name ?? '', b.type ?? '')}>{b.name}</Link>
                <Tag>{b.type}</Tag>
                {b.enabled === false ? <Tag color="default">off</Tag> : null}
              </List.Item>
            )}
          />
        )}
      </section>
    </div>
  );
}
