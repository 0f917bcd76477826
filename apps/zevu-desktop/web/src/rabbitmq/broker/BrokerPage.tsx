// The broker's overview ("broker"): its figures, with the exchange types,
// contexts and listeners (texts split at "|") as tags, and the link to the
// connections, channels and settings.
import { useQuery } from '@tanstack/react-query';
import { Button } from 'antd';
import { useNavigate } from 'react-router';
import { getRabbitBrokerReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { formatUptime } from '../../shared/date';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { ReadState, Review, SplitTags, YesNo } from '../ui';

function Overview() {
  const t = useTexts(rabbitmqTexts);
  const { name } = useBrokerPage();
  const navigate = useNavigate();
  const q = useQuery({ queryKey: rabbitmqKeys.review(name), queryFn: () => getRabbitBrokerReview({ brokerName: name }) });
  const r = q.data;
  const n = (v: number | undefined) => (v === undefined ? '' : String(v));
  return (
    <>
      <div className="zevu-rabbit-toolbar">
        <div className="zevu-rabbit-toolbar-end">
          <Button onClick={() => navigate(rabbitPaths.info(name))}>{t('broker.info')}</Button>
        </div>
      </div>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        <Review
          screen="rabbitmq-broker"
          items={[
            { key: 'running', label: t('broker.running'), value: <YesNo value={r?.running} /> },
            { key: 'version', label: t('broker.version'), value: r?.rabbitmqVersion },
            { key: 'uptime', label: t('broker.uptime'), value: formatUptime(r?.uptimeInMillis) },
            { key: 'memUsed', label: t('broker.memUsed'), value: formatBytes(r?.memUsed ?? 0) },
            { key: 'diskFree', label: t('broker.diskFree'), value: formatBytes(r?.diskFree ?? 0) },
            { key: 'node', label: t('broker.node'), value: r?.node },
            { key: 'clusterName', label: t('broker.clusterName'), value: r?.clusterName },
            { key: 'channelCreated', label: t('broker.channelCreated'), value: n(r?.channelCreated) },
            { key: 'channelClosed', label: t('broker.channelClosed'), value: n(r?.channelClosed) },
            { key: 'consumers', label: t('broker.consumers'), value: n(r?.consumers) },
            { key: 'connections', label: t('broker.connections'), value: n(r?.connections) },
            { key: 'connectionCreated', label: t('broker.connectionCreated'), value: n(r?.connectionCreated) },
            { key: 'connectionClosed', label: t('broker.connectionClosed'), value: n(r?.connectionClosed) },
            { key: 'exchanges', label: t('broker.exchanges'), value: n(r?.exchanges) },
            { key: 'exchangeTypes', label: t('broker.exchangeTypes'), value: <SplitTags text={r?.exchangeTypes} /> },
            { key: 'queues', label: t('broker.queues'), value: n(r?.queues) },
            { key: 'queueCreated', label: t('broker.queueCreated'), value: n(r?.queueCreated) },
            { key: 'queueDeclared', label: t('broker.queueDeclared'), value: n(r?.queueDeclared) },
            { key: 'queueDeleted', label: t('broker.queueDeleted'), value: n(r?.queueDeleted) },
            { key: 'messages', label: t('broker.messages'), value: n(r?.messages) },
            { key: 'messagesReady', label: t('broker.messagesReady'), value: n(r?.messagesReady) },
            { key: 'messagesUnacknowledged', label: t('broker.messagesUnacknowledged'), value: n(r?.messagesUnacknowledged) },
            { key: 'contexts', label: t('broker.contexts'), value: <SplitTags text={r?.contexts} /> },
            { key: 'listeners', label: t('broker.listeners'), value: <SplitTags text={r?.listeners} /> },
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
