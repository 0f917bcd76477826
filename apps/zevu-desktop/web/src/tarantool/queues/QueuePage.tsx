// A queue's page ("queues/:queueName", "queues/:queueName/tasks"): the
// overview of its task and call counts, and its tasks.
import { ArrowLeftOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Tabs } from 'antd';
import { useNavigate, useParams } from 'react-router';
import { getTarantoolQueue, getTarantoolQueueReview } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { ReadState, Review } from '../../shared/listParts';
import { tarantoolKeys } from '../keys';
import { tarantoolPaths } from '../paths';
import { tarantoolTexts } from '../texts';
import '../tarantool.css';
import { TasksTab } from './TasksTab';

const TASKS = ['total', 'ready', 'taken', 'delayed', 'buried', 'done'] as const;
const CALLS = ['put', 'ack', 'take', 'kick', 'bury', 'dlt'] as const;

function Overview({ broker, queueName }: { broker: string; queueName: string }) {
  const t = useTexts(tarantoolTexts);
  const q = useQuery({
    queryKey: tarantoolKeys.queueReview(broker, queueName),
    queryFn: () => getTarantoolQueueReview({ brokerName: broker, queueName }),
    refetchOnMount: 'always',
  });
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <section className="zevu-tnt-review" aria-label={t('queue.taskCounts')}>
        <h4>{t('queue.taskCounts')}</h4>
        <Review screen="tarantool-queue-tasks-count" items={TASKS.map((k) => ({ key: k, label: t(`queue.${k}`), value: q.data?.tasks?.[k] ?? 0 }))} />
      </section>
      <section className="zevu-tnt-review" aria-label={t('queue.callCounts')}>
        <h4>{t('queue.callCounts')}</h4>
        <Review screen="tarantool-queue-calls" items={CALLS.map((k) => ({ key: k, label: t(`queue.${k}`), value: q.data?.calls?.[k] ?? 0 }))} />
      </section>
    </ReadState>
  );
}

function Queue({ broker, queueName, tab }: { broker: string; queueName: string; tab: 'overview' | 'tasks' }) {
  const t = useTexts(tarantoolTexts);
  const navigate = useNavigate();
  const queue = useQuery({ queryKey: tarantoolKeys.queue(broker, queueName), queryFn: () => getTarantoolQueue({ brokerName: broker, queueName }), refetchOnMount: 'always' });
  return (
    <div data-screen={`tarantool-queue-${tab}`} data-queue={queueName}>
      <div className="zevu-tnt-head">
        <Button icon={<ArrowLeftOutlined />} onClick={() => navigate(tarantoolPaths.queues(broker))}>
          {t('common.back')}
        </Button>
        <h4>{t('queue.title', { queueName })}</h4>
        {queue.data?.type ? <span data-queue-type={queue.data.type}>{queue.data.type}</span> : null}
      </div>
      <Tabs
        aria-label={t('queue.tabs')}
        activeKey={tab}
        onChange={(k) => navigate(tarantoolPaths.queue(broker, queueName, k === 'tasks' ? 'tasks' : 'overview'))}
        items={[
          { key: 'overview', label: t('queue.overview') },
          { key: 'tasks', label: t('queue.tasks') },
        ]}
      />
      {queue.error ? (
        <ReadState pending={false} error={queue.error} onRetry={() => void queue.refetch()} />
      ) : tab === 'overview' ? (
        <Overview broker={broker} queueName={queueName} />
      ) : (
        <TasksTab broker={broker} queueName={queueName} queueType={queue.data?.type} />
      )}
    </div>
  );
}

export default function QueuePage() {
  const { name } = useBrokerPage();
  const params = useParams();
  const queueName = params.queueName ?? '';
  const tab = params['*'] === 'tasks' ? 'tasks' : 'overview';
  return (
    <BrokerSection>
      <Queue broker={name} queueName={queueName} tab={tab} />
    </BrokerSection>
  );
}
