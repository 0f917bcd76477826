// The broker's consumers ("consumers") and the consumers tab of a queue,
// each row with "Закрыть потребителя".
import { CloseCircleOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Table, Tooltip } from 'antd';
import { Link } from 'react-router';
import { closeConsumer, getBrokerAddressQueueConsumers, getBrokerConsumers } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatDate } from '../../shared/date';
import { LoadFailed } from '../../shared/LoadFailed';
import { artemisKeys } from '../keys';
import { artemisPaths } from '../paths';
import { artemisTexts } from '../texts';
import { Pager, SearchBox, YesNo, useListParams } from '../ui';

type Consumer = Model<'ConsumerDto'>;

function ConsumerList({ queue }: { queue?: { address: string; name: string } }) {
  const t = useTexts(artemisTexts);
  const { name: broker } = useBrokerPage();
  const list = useListParams();
  const fail = useFailure();
  const qc = useQueryClient();
  const base = { brokerName: broker, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const key = queue ? artemisKeys.queuePart(broker, queue.address, queue.name, 'consumers') : artemisKeys.consumers(broker);
  const q = useQuery({
    queryKey: [...key, base],
    queryFn: () => (queue ? getBrokerAddressQueueConsumers({ ...base, addressName: queue.address, queueName: queue.name }) : getBrokerConsumers(base)),
    placeholderData: (p) => p,
  });
  const close = (c: Consumer) =>
    confirmDialog({
      message: t('consumers.closeQuestion'),
      onConfirm: async () => {
        try {
          await closeConsumer({ brokerName: broker, sessionId: c.sessionId ?? '', consumerId: String(c.id ?? '') });
          showSuccess(t('consumers.closed'));
          void readAnew(qc, key);
        } catch (e) {
          fail(e);
        }
      },
    });
  const col = (k: keyof Consumer, title: string) => ({ key: k, title, render: (_v: unknown, c: Consumer) => String(c[k] ?? '') });
  return (
    <div data-screen={queue ? 'artemis-queue-consumers' : 'artemis-consumers'}>
      <div className="zevu-artemis-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? (
        <LoadFailed error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <Table<Consumer>
          className="zevu-artemis-consumers"
          size="small"
          rowKey={(c, i) => `${c.sessionId}-${c.id}-${i}`}
          loading={q.isFetching}
          pagination={false}
          dataSource={q.data?.consumers ?? []}
          locale={{ emptyText: t('consumers.empty') }}
          columns={[
            col('id', t('consumers.id')),
            col('sessionId', t('consumers.sessionId')),
            ...(queue
              ? [
                  col('connectionId', t('consumers.connectionId')),
                  col('deliveringCount', t('consumers.delivering')),
                  { key: 'browseOnly', title: t('consumers.browseOnly'), render: (_v: unknown, c: Consumer) => <YesNo value={c.browseOnly} /> },
                ]
              : [
                  { key: 'address', title: t('consumers.address'), render: (_v: unknown, c: Consumer) => (c.addressName ? <Link to={artemisPaths.queues(broker, c.addressName)}>{c.addressName}</Link> : null) },
                  {
                    key: 'queue',
                    title: t('consumers.queue'),
                    render: (_v: unknown, c: Consumer) => (c.addressName && c.queueName ? <Link to={artemisPaths.queue(broker, c.addressName, c.queueName)}>{c.queueName}</Link> : c.queueName),
                  },
                ]),
            { key: 'creation', title: t('consumers.creation'), render: (_v, c) => formatDate(c.creationTime) },
            {
              key: 'actions',
              width: 50,
              title: <span className="zevu-sr-only">{t('common.actions')}</span>,
              render: (_v, c) => (
                <Tooltip title={t('consumers.close')}>
                  <Button type="text" size="small" danger icon={<CloseCircleOutlined />} aria-label={`${t('consumers.close')} ${c.id ?? ''}`} onClick={() => close(c)} />
                </Tooltip>
              ),
            },
          ]}
        />
      )}
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
    </div>
  );
}

export const QueueConsumers = ({ address, queue }: { address: string; queue: string }) => <ConsumerList queue={{ address, name: queue }} />;

export default function ConsumersPage() {
  return (
    <BrokerSection>
      <ConsumerList />
    </BrokerSection>
  );
}
