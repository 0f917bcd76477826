// A queue's page ("all-queues/:queueName"): the header "Очередь <name>"
// with the star and "Отправить сообщение", and its tabs (the address's
// last part).
import { useQuery } from '@tanstack/react-query';
import { lazy, Suspense, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getAllRabbitConsumersByQueueName, getRabbitQueueConfig, getRabbitQueueOverview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatDate } from '../../shared/date';
import { formatBytes } from '../../shared/bytes';
import { FavoriteButton } from '../../shared/favorites/FavoriteButton';
import { LoadFailed } from '../../shared/LoadFailed';
import { TabbedPage, useTabOfAddress } from '../../shared/TabbedPage';
import { SendDrawer, TemplatesTab } from '../../templates';
import { ConsumerTable } from '../broker/ConsumersPage';
import { rabbitmqKeys } from '../keys';
import { QUEUE_TABS, rabbitPaths, type QueueTab } from '../paths';
import { rabbitmqTexts } from '../texts';
import { NameValueTable, ReadState, Review, YesNo } from '../ui';
import { QueueBindings } from './Bindings';

const MessagesTab = lazy(() => import('./MessagesTab'));

function Overview({ broker, queue }: { broker: string; queue: string }) {
  const t = useTexts(rabbitmqTexts);
  const q = useQuery({ queryKey: rabbitmqKeys.queuePart(broker, queue, 'review'), queryFn: () => getRabbitQueueOverview({ brokerName: broker, queueName: queue }) });
  const r = q.data;
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <Review
        screen="rabbitmq-queue-overview"
        items={[
          { key: 'name', label: t('queue.name'), value: r?.name },
          { key: 'type', label: t('queue.type'), value: r?.type },
          { key: 'memory', label: t('queue.memory'), value: formatBytes(r?.memory ?? 0) },
          { key: 'consumers', label: t('queue.consumers'), value: String(r?.consumersCount ?? 0) },
          { key: 'exclusive', label: t('queue.exclusive'), value: <YesNo value={r?.exclusive} /> },
          { key: 'durable', label: t('queue.durable'), value: <YesNo value={r?.durable} /> },
          { key: 'messages', label: t('queue.messages'), value: String(r?.messagesCount ?? 0) },
          { key: 'ready', label: t('queue.ready'), value: String(r?.messagesReady ?? 0) },
          { key: 'unacked', label: t('queue.unacked'), value: String(r?.messagesUnacknowledged ?? 0) },
          { key: 'lastMessage', label: t('queue.lastMessage'), value: formatDate(r?.lastMessageSent) },
        ]}
      />
    </ReadState>
  );
}

function Consumers({ broker, queue }: { broker: string; queue: string }) {
  const q = useQuery({ queryKey: rabbitmqKeys.queuePart(broker, queue, 'consumers'), queryFn: () => getAllRabbitConsumersByQueueName({ brokerName: broker, queueName: queue }) });
  return (
    <>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <ConsumerTable rows={q.error ? [] : (q.data ?? [])} loading={q.isFetching} screen="rabbitmq-queue-consumers" />
    </>
  );
}

function Settings({ broker, queue }: { broker: string; queue: string }) {
  const q = useQuery({ queryKey: rabbitmqKeys.queuePart(broker, queue, 'config'), queryFn: () => getRabbitQueueConfig({ brokerName: broker, queueName: queue }) });
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <NameValueTable data={q.data} screen="rabbitmq-queue-settings" />
    </ReadState>
  );
}

function Queue() {
  const t = useTexts(rabbitmqTexts);
  const { name: broker } = useBrokerPage();
  const navigate = useNavigate();
  const params = useParams();
  const queue = params.queueName ?? '';
  const tab = useTabOfAddress(QUEUE_TABS);
  const [sending, setSending] = useState(false);
  const target = { variant: 'rabbitmq-queue' as const, broker, name: queue };
  const body = (k: QueueTab) => {
    switch (k) {
      case 'overview':
        return <Overview broker={broker} queue={queue} />;
      case 'messages':
        return (
          <Suspense fallback={null}>
            <MessagesTab broker={broker} queue={queue} />
          </Suspense>
        );
      case 'bindings':
        return <QueueBindings broker={broker} queue={queue} />;
      case 'consumers':
        return <Consumers broker={broker} queue={queue} />;
      case 'settings':
        return <Settings broker={broker} queue={queue} />;
      case 'templates':
        return <TemplatesTab target={target} />;
    }
  };
  return (
    <TabbedPage
      screen="rabbitmq-queue"
      headerClass="zevu-rabbit-header"
      title={<>{t('queue.title')} {queue}</>}
      favorite={<FavoriteButton favorite={{ type: 'QUEUE', resourceName: queue, brokerName: broker, brokerType: 'RABBITMQ' }} addedText="added.queue" removedText="removed.queue" />}
      send={{ label: t('common.send'), className: 'zevu-rabbit-send', onClick: () => setSending(true) }}
      tabs={QUEUE_TABS}
      tab={tab}
      tabLabel={(k) => t(`queue.tabs.${k}`)}
      onTab={(k) => navigate(rabbitPaths.queue(broker, queue, k))}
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
