// The server overview ("broker"): the review's figures, and the server's
// configuration as a name/value table.
import { useQuery } from '@tanstack/react-query';
import { getServerConfig, getServerInfo } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { NameValueTable, ReadState, Review, YesNo } from '../../shared/listParts';
import { tarantoolKeys } from '../keys';
import { configRows, formatUptime } from '../tarantool';
import { tarantoolTexts } from '../texts';
import '../tarantool.css';

function Overview({ broker }: { broker: string }) {
  const t = useTexts(tarantoolTexts);
  const q = useQuery({ queryKey: tarantoolKeys.review(broker), queryFn: () => getServerInfo({ brokerName: broker }), refetchOnMount: 'always' });
  const r = q.data;
  const m = r?.memory;
  return (
    <section aria-label={t('overview.title')} className="zevu-tnt-overview">
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {r ? (
          <Review
            screen="tarantool-overview"
            items={[
              { key: 'status', label: t('overview.status'), value: r.status },
              { key: 'version', label: t('overview.version'), value: r.version },
              { key: 'uptime', label: t('overview.uptime'), value: formatUptime(r.uptimeSeconds, t('common.day')) },
              { key: 'election', label: t('overview.election'), value: r.electionState || '—' },
              { key: 'lsn', label: t('overview.lsn'), value: r.lsn },
              { key: 'errors', label: t('overview.errors'), value: r.errorCount ?? 0 },
              { key: 'spaces', label: t('overview.spaces'), value: r.spaceCount },
              { key: 'tuples', label: t('overview.tuples'), value: r.totalTuples },
              { key: 'readOnly', label: t('overview.readOnly'), value: <YesNo value={r.readOnly} /> },
              { key: 'leader', label: t('overview.leader'), value: <YesNo value={r.isLeader} /> },
              { key: 'memory', label: t('overview.memory'), value: m ? formatBytes(m.quotaUsedBytes) : '' },
              { key: 'arena', label: t('overview.arena'), value: m ? formatBytes(m.arenaSizeBytes) : '' },
              { key: 'quota', label: t('overview.quota'), value: m ? formatBytes(m.quotaSizeBytes) : '' },
              { key: 'items', label: t('overview.items'), value: m?.itemsUsed },
            ]}
          />
        ) : null}
      </ReadState>
    </section>
  );
}

function Config({ broker }: { broker: string }) {
  const t = useTexts(tarantoolTexts);
  const q = useQuery({ queryKey: tarantoolKeys.config(broker), queryFn: () => getServerConfig({ brokerName: broker }), refetchOnMount: 'always' });
  return (
    <section aria-label={t('overview.config')} className="zevu-tnt-config">
      <h4>{t('overview.config')}</h4>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {/* The long table scrolls in a region of its own, reachable by keyboard. */}
        <div className="zevu-tnt-config-scroll" tabIndex={0} role="region" aria-label={t('overview.config')}>
          <NameValueTable screen="tarantool-config" data={configRows(q.data?.config)} />
        </div>
      </ReadState>
    </section>
  );
}

export default function OverviewPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Overview broker={name} />
      <Config broker={name} />
    </BrokerSection>
  );
}
