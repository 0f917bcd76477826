// The broker's overview ("broker") and the link to its details.
import { useQuery } from '@tanstack/react-query';
import { Button } from 'antd';
import { useNavigate } from 'react-router';
import { getBrokerConfigReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { formatUptime } from '../../shared/date';
import { artemisKeys } from '../keys';
import { artemisPaths } from '../paths';
import { artemisTexts } from '../texts';
import { ReadState, Review, YesNo } from '../ui';
import { diskStorePercent } from './overview';

function Overview() {
  const t = useTexts(artemisTexts);
  const { name } = useBrokerPage();
  const navigate = useNavigate();
  const q = useQuery({ queryKey: artemisKeys.review(name), queryFn: () => getBrokerConfigReview({ brokerName: name }) });
  const r = q.data;
  const n = (v: unknown) => (v === undefined || v === null ? '' : String(v));
  return (
    <>
      <div className="zevu-artemis-toolbar">
        <div className="zevu-artemis-toolbar-end">
          <Button onClick={() => navigate(artemisPaths.info(name))}>{t('broker.info')}</Button>
        </div>
      </div>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        <Review
          screen="artemis-broker"
          items={[
            { key: 'addressCount', label: t('broker.addressCount'), value: n(r?.addressCount) },
            { key: 'queueCount', label: t('broker.queueCount'), value: n(r?.queueCount) },
            { key: 'messageCount', label: t('broker.messageCount'), value: n(r?.messageCount) },
            { key: 'totalMessageCount', label: t('broker.totalMessageCount'), value: n(r?.totalMessageCount) },
            { key: 'connectionCount', label: t('broker.connectionCount'), value: n(r?.connectionCount) },
            { key: 'totalConnectionCount', label: t('broker.totalConnectionCount'), value: n(r?.totalConnectionCount) },
            { key: 'consumerCount', label: t('broker.consumerCount'), value: n(r?.consumerCount) },
            { key: 'addressMemoryUsage', label: t('broker.addressMemoryUsage'), value: formatBytes(r?.addressMemoryUsage ?? 0) },
            { key: 'addressMemoryUsagePercentage', label: t('broker.addressMemoryUsagePercentage'), value: n(r?.addressMemoryUsagePercentage) },
            { key: 'diskStoreUsagePercentage', label: t('broker.diskStoreUsagePercentage'), value: diskStorePercent(r?.diskStoreUsagePercentage) },
            { key: 'uptime', label: t('broker.uptime'), value: formatUptime(Number(r?.uptimeMillis)) },
            { key: 'version', label: t('broker.version'), value: n(r?.version) },
            { key: 'started', label: t('broker.started'), value: <YesNo value={r?.started as boolean | undefined} /> },
            { key: 'active', label: t('broker.active'), value: <YesNo value={r?.active as boolean | undefined} /> },
            { key: 'clustered', label: t('broker.clustered'), value: <YesNo value={r?.clustered as boolean | undefined} /> },
          ]}
        />
      </ReadState>
    </>
  );
}

export default function BrokerPage() {
  return (
    <BrokerSection>
      <Overview />
    </BrokerSection>
  );
}
