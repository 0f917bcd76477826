// The broker's page ("broker"): the account's limits and usage, a limit
// without bound shown as "Без ограничения", and the server's configuration
// as a name/value table.
import { useQuery } from '@tanstack/react-query';
import { getNatsBrokerConfig, getNatsBrokerReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { natsKeys } from '../keys';
import { limitText } from '../model';
import { natsTexts } from '../texts';
import { NameValueTable, ReadState, Review } from '../ui';

function Overview() {
  const t = useTexts(natsTexts);
  const { name } = useBrokerPage();
  const review = useQuery({ queryKey: natsKeys.review(name), queryFn: () => getNatsBrokerReview({ brokerName: name }) });
  const config = useQuery({ queryKey: natsKeys.config(name), queryFn: () => getNatsBrokerConfig({ brokerName: name }) });
  const r = review.data;
  const bytes = (v: number | undefined) => limitText(v, formatBytes, t('common.unlimited'));
  const count = (v: number | undefined) => limitText(v, String, t('common.unlimited'));
  return (
    <>
      <ReadState pending={review.isPending} error={review.error} onRetry={() => void review.refetch()}>
        <Review
          screen="nats-broker"
          items={[
            { key: 'domain', label: t('broker.domain'), value: r?.domain ?? '' },
            { key: 'memory', label: t('broker.memory'), value: bytes(r?.memory) },
            { key: 'storage', label: t('broker.storage'), value: bytes(r?.storage) },
            { key: 'maxMemory', label: t('broker.maxMemory'), value: bytes(r?.maxMemory) },
            { key: 'maxStorage', label: t('broker.maxStorage'), value: bytes(r?.maxStorage) },
            { key: 'maxStreams', label: t('broker.maxStreams'), value: count(r?.maxStreams) },
            { key: 'maxConsumers', label: t('broker.maxConsumers'), value: count(r?.maxConsumers) },
            { key: 'maxAckPending', label: t('broker.maxAckPending'), value: count(r?.maxAckPending) },
            { key: 'memoryMaxStreamBytes', label: t('broker.memoryMaxStreamBytes'), value: bytes(r?.memoryMaxStreamBytes) },
            { key: 'storageMaxStreamBytes', label: t('broker.storageMaxStreamBytes'), value: bytes(r?.storageMaxStreamBytes) },
            { key: 'total', label: t('broker.total'), value: count(r?.total) },
            { key: 'errors', label: t('broker.errors'), value: count(r?.errors) },
          ]}
        />
      </ReadState>
      <h4 className="zevu-nats-section">{t('broker.config')}</h4>
      <ReadState pending={config.isPending} error={config.error} onRetry={() => void config.refetch()}>
        <NameValueTable data={config.data} screen="nats-broker-config" />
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
