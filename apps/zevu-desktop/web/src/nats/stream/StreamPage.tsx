// A stream's page ("all-streams/:streamName"): the header "Поток <name>"
// with the star and "Отправить сообщение", and the tabs "Обзор" (its
// figures and subjects, each purged on its own), "Сообщения",
// "Потребители" and "Шаблоны" (the address's last part).
import { SendOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Table, Tabs } from 'antd';
import { lazy, Suspense, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getNatsStream } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { FavoriteButton } from '../../shared/favorites/FavoriteButton';
import { SendDrawer, TemplatesTab, type SendTarget } from '../../templates';
import { StreamConsumers } from '../consumers/ConsumersPage';
import { natsKeys } from '../keys';
import { subjectsOf } from '../model';
import { STREAM_TABS, natsPaths, type StreamTab } from '../paths';
import { PurgeSubjectDialog } from '../streams/actions';
import { natsTexts } from '../texts';
import { ReadState, Review } from '../ui';

const MessagesTab = lazy(() => import('./MessagesTab'));

export function useStreamInfo(broker: string, stream: string) {
  return useQuery({ queryKey: natsKeys.streamInfo(broker, stream), queryFn: () => getNatsStream({ brokerName: broker, streamName: stream }) });
}

function Overview({ broker, stream }: { broker: string; stream: string }) {
  const t = useTexts(natsTexts);
  const q = useStreamInfo(broker, stream);
  const [purging, setPurging] = useState<string | null>(null);
  const s = q.data?.streamState;
  const subjects = subjectsOf(q.data);
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <Review
        screen="nats-stream-overview"
        items={[
          { key: 'msgs', label: t('stream.msgs'), value: String(s?.msgs ?? 0) },
          { key: 'bytes', label: t('stream.bytes'), value: formatBytes(s?.bytesCount ?? 0) },
          { key: 'consumers', label: t('stream.consumers'), value: String(s?.consumerCount ?? 0) },
          { key: 'subjects', label: t('stream.subjects'), value: String(s?.subjectCount ?? 0) },
          { key: 'firstSeq', label: t('stream.firstSeq'), value: String(s?.firstSeq ?? 0) },
          { key: 'lastSeq', label: t('stream.lastSeq'), value: String(s?.lastSeq ?? 0) },
          { key: 'firstTime', label: t('stream.firstTime'), value: formatDate(s?.firstTime) },
          { key: 'lastTime', label: t('stream.lastTime'), value: formatDate(s?.lastTime) },
        ]}
      />
      <Table<{ name: string }>
        className="zevu-nats-subjects"
        aria-label={t('stream.subjectTable')}
        style={{ marginTop: 16 }}
        size="small"
        rowKey="name"
        pagination={false}
        dataSource={subjects.map((name) => ({ name }))}
        locale={{ emptyText: t('common.noData') }}
        columns={[
          { key: 'name', title: t('stream.subjectName'), dataIndex: 'name' },
          {
            key: 'actions',
            width: 140,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) => (
              <Button size="small" danger onClick={() => setPurging(r.name)} aria-label={t('stream.purgeSubject', { name: r.name })}>
                {t('stream.purge')}
              </Button>
            ),
          },
        ]}
      />
      <PurgeSubjectDialog broker={broker} stream={stream} subjects={subjects} subject={purging} onClose={() => setPurging(null)} />
    </ReadState>
  );
}

function Stream() {
  const t = useTexts(natsTexts);
  const { name: broker } = useBrokerPage();
  const navigate = useNavigate();
  const params = useParams();
  const stream = params.streamName ?? '';
  const rest = params['*'] ?? '';
  const tab: StreamTab = (STREAM_TABS as readonly string[]).includes(rest) ? (rest as StreamTab) : 'overview';
  const [sending, setSending] = useState(false);
  const target: SendTarget = { variant: 'nats-stream', broker, name: stream };
  const body = (k: StreamTab) => {
    switch (k) {
      case 'overview':
        return <Overview broker={broker} stream={stream} />;
      case 'messages':
        return (
          <Suspense fallback={null}>
            <MessagesTab broker={broker} stream={stream} />
          </Suspense>
        );
      case 'consumers':
        return <StreamConsumers broker={broker} stream={stream} />;
      case 'templates':
        return <TemplatesTab target={target} />;
    }
  };
  return (
    <div data-screen="nats-stream">
      <div className="zevu-nats-header">
        <h4>{t('stream.title', { name: stream })}</h4>
        <FavoriteButton favorite={{ type: 'STREAM', resourceName: stream, brokerName: broker, brokerType: 'NATS' }} addedText="added.stream" removedText="removed.stream" />
        <Button icon={<SendOutlined />} onClick={() => setSending(true)} className="zevu-nats-send">
          {t('common.send')}
        </Button>
      </div>
      <Tabs
        activeKey={tab}
        onChange={(k) => navigate(natsPaths.stream(broker, stream, k as StreamTab))}
        destroyOnHidden
        items={STREAM_TABS.map((k) => ({ key: k, label: t(`stream.tabs.${k}`), children: tab === k ? body(k) : null }))}
      />
      <SendDrawer open={sending} onClose={() => setSending(false)} target={target} />
    </div>
  );
}

export default function StreamPage() {
  return (
    <BrokerSection>
      <Stream />
    </BrokerSection>
  );
}
