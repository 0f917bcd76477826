// The server overview ("broker") and its configuration ("broker/info",
// "broker/info/:section"): the figures of the review and a name/value table
// per section of the configuration.
import { useQuery } from '@tanstack/react-query';
import { Table, Tabs } from 'antd';
import { Link, useNavigate, useParams } from 'react-router';
import { getRedisBrokerConfig, getRedisBrokerReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { redisKeys } from '../keys';
import { redisPaths } from '../paths';
import { formatSeconds } from '../redis';
import { redisTexts } from '../texts';
import { Figures, ReadState } from '../ui';

const bytes = (v: string | undefined) => (v !== undefined && v !== '' && Number.isFinite(Number(v)) ? formatBytes(Number(v)) : (v ?? ''));

function Overview({ broker }: { broker: string }) {
  const t = useTexts(redisTexts);
  const q = useQuery({ queryKey: redisKeys.review(broker), queryFn: () => getRedisBrokerReview({ brokerName: broker }), refetchOnMount: 'always' });
  const r = q.data;
  const day = t('common.day');
  return (
    <section data-screen="redis-overview" aria-label={t('overview.title')}>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {r ? (
          <Figures
            label={t('overview.title')}
            items={[
              { key: 'clusterEnabled', label: t('overview.clusterEnabled'), value: r.clusterEnabled ? t('overview.yes') : t('overview.no') },
              { key: 'id', label: t('overview.id'), value: r.redisBuildId },
              { key: 'mode', label: t('overview.mode'), value: r.redisMode },
              { key: 'version', label: t('overview.version'), value: r.redisVersion },
              { key: 'uptime', label: t('overview.uptime'), value: formatSeconds(r.uptimeInSeconds, day) },
              { key: 'totalSystemMemory', label: t('overview.totalSystemMemory'), value: bytes(r.totalSystemMemory) },
              { key: 'cpuSys', label: t('overview.cpuSys'), value: formatSeconds(r.usedCpuSys, day) },
              { key: 'cpuUser', label: t('overview.cpuUser'), value: formatSeconds(r.usedCpuUser, day) },
              { key: 'usedMemory', label: t('overview.usedMemory'), value: bytes(r.usedMemory) },
              { key: 'dataSet', label: t('overview.dataSet'), value: bytes(r.usedMemoryDataSet) },
              { key: 'dataSetPerc', label: t('overview.dataSetPerc'), value: r.usedMemoryDataSetPerc },
              { key: 'maxClients', label: t('overview.maxClients'), value: r.maxClients },
              { key: 'clients', label: t('overview.clients'), value: r.connectedClients },
              { key: 'expiredKeys', label: t('overview.expiredKeys'), value: r.expiredKeys },
              { key: 'errorStat', label: t('overview.errorStat'), value: r.errorStat || '—' },
            ]}
          />
        ) : null}
      </ReadState>
    </section>
  );
}

const SECTIONS = ['server', 'clients', 'memory', 'persistence', 'stats', 'replication', 'cpu', 'cluster', 'keySpace', 'base'] as const;

function Config({ broker, section }: { broker: string; section: string }) {
  const t = useTexts(redisTexts);
  const navigate = useNavigate();
  const q = useQuery({ queryKey: redisKeys.config(broker), queryFn: () => getRedisBrokerConfig({ brokerName: broker }), refetchOnMount: 'always' });
  const data = (q.data ?? {}) as Record<string, Record<string, string> | undefined>;
  const present = SECTIONS.filter((s) => data[s] && Object.keys(data[s] ?? {}).length > 0);
  const current = present.includes(section as (typeof SECTIONS)[number]) ? section : (present[0] ?? 'server');
  const rows = Object.entries(data[current] ?? {}).map(([name, value]) => ({ name, value }));
  return (
    <section data-screen="redis-config" aria-label={t('overview.config')}>
      <h4>{t('overview.config')}</h4>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()} empty={present.length === 0 ? t('common.noData') : false}>
        <Tabs
          aria-label={t('overview.sections')}
          activeKey={current}
          onChange={(k) => navigate(redisPaths.config(broker, k))}
          items={present.map((s) => ({ key: s, label: s }))}
        />
        <Table
          className="zevu-redis-config"
          size="small"
          rowKey="name"
          dataSource={rows}
          pagination={false}
          scroll={{ y: 480 }}
          virtual
          locale={{ emptyText: t('common.noData') }}
          columns={[
            { key: 'name', title: t('overview.param'), dataIndex: 'name', width: '40%' },
            { key: 'value', title: t('overview.value'), dataIndex: 'value' },
          ]}
        />
      </ReadState>
    </section>
  );
}

export default function OverviewPage() {
  const { name } = useBrokerPage();
  const t = useTexts(redisTexts);
  return (
    <BrokerSection>
      <Overview broker={name} />
      <p className="zevu-redis-config-link">
        <Link to={redisPaths.config(name)}>{t('overview.config')}</Link>
      </p>
    </BrokerSection>
  );
}

/** "broker/info" and "broker/info/:section". */
export function ConfigPage() {
  const { name } = useBrokerPage();
  const { section } = useParams();
  return (
    <BrokerSection>
      <Config broker={name} section={section ?? ''} />
    </BrokerSection>
  );
}
