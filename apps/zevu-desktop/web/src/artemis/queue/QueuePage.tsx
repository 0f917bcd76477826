// An Artemis queue's page: header with the name, the star and "Отправить
// сообщение" (the pinned drawer), and the tabs.
import { useQuery } from '@tanstack/react-query';
import { lazy, Suspense, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getQueueConfigurationReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { FavoriteButton } from '../../shared/favorites/FavoriteButton';
import { TabbedPage, useTabOfAddress } from '../../shared/TabbedPage';
import { SendDrawer, TemplatesTab } from '../../templates';
import { QueueConsumers } from '../broker/ConsumersPage';
import { artemisKeys } from '../keys';
import { QUEUE_TABS, artemisPaths, type QueueTab } from '../paths';
import { artemisTexts } from '../texts';
import { NameValueTable, ReadState, Review, YesNo } from '../ui';

const MessagesTab = lazy(() => import('./MessagesTab'));

function useReview(broker: string, address: string, queue: string) {
  return useQuery({ queryKey: artemisKeys.queuePart(broker, address, queue, 'review'), queryFn: () => getQueueConfigurationReview({ brokerName: broker, addressName: address, queueName: queue }) });
}

function Overview({ broker, address, queue }: { broker: string; address: string; queue: string }) {
  const t = useTexts(artemisTexts);
  const q = useReview(broker, address, queue);
  const r = q.data;
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <Review
        screen="artemis-queue-overview"
        items={[
          { key: 'id', label: t('queue.id'), value: String(r?.id ?? '') },
          { key: 'messages', label: t('queue.messages'), value: String(r?.messageCount ?? 0) },
          { key: 'size', label: t('queue.size'), value: formatBytes(r?.size ?? 0) },
          { key: 'consumers', label: t('queue.consumers'), value: String(r?.consumerCount ?? 0) },
          { key: 'routingType', label: t('queue.routingType'), value: r?.routingType },
          { key: 'exclusive', label: t('queue.exclusive'), value: <YesNo value={r?.exclusive} /> },
          { key: 'durable', label: t('queue.durable'), value: <YesNo value={r?.durable} /> },
          { key: 'firstMessage', label: t('queue.firstMessage'), value: formatDate(r?.firstMessageSent) },
          { key: 'user', label: t('queue.user'), value: r?.user },
          { key: 'ringSize', label: t('queue.ringSize'), value: String(r?.ringSize ?? '') },
        ]}
      />
    </ReadState>
  );
}

function Settings({ broker, address, queue }: { broker: string; address: string; queue: string }) {
  const q = useReview(broker, address, queue);
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <NameValueTable data={q.data} screen="artemis-queue-settings" />
    </ReadState>
  );
}

function Queue() {
  const t = useTexts(artemisTexts);
  const { name: broker } = useBrokerPage();
  const navigate = useNavigate();
  const params = useParams();
  const address = params.addressName ?? '';
  const queue = params.queueName ?? '';
  const tab = useTabOfAddress(QUEUE_TABS);
  const [sending, setSending] = useState(false);
  const target = { variant: 'artemis-queue' as const, broker, name: queue, parent: address };
  const body = (k: QueueTab) => {
    switch (k) {
      case 'overview':
        return <Overview broker={broker} address={address} queue={queue} />;
      case 'messages':
        return (
          <Suspense fallback={null}>
            <MessagesTab broker={broker} address={address} queue={queue} />
          </Suspense>
        );
      case 'consumers':
        return <QueueConsumers address={address} queue={queue} />;
      case 'settings':
        return <Settings broker={broker} address={address} queue={queue} />;
      case 'templates':
        return <TemplatesTab target={target} />;
    }
  };
  return (
    <TabbedPage
      screen="artemis-queue"
      headerClass="zevu-artemis-header"
      title={<>{t('queue.title')} {queue}</>}
      favorite={<FavoriteButton favorite={{ type: 'QUEUE', resourceName: queue, brokerName: broker, brokerType: 'ARTEMIS' }} addedText="added.queue" removedText="removed.queue" />}
      send={{ label: t('common.send'), onClick: () => setSending(true) }}
      tabs={QUEUE_TABS}
      tab={tab}
      tabLabel={(k) => t(`queue.tabs.${k}`)}
      onTab={(k) => navigate(artemisPaths.queue(broker, address, queue, k))}
      body={body}
    >
      <SendDrawer open={sending} onClose={() => setSending(false)} target={target} />
    </TabbedPage>
  );
}

export default function QueuePage() {
  return (
    <BrokerSection>
      <Queue />
    </BrokerSection>
  );
}
