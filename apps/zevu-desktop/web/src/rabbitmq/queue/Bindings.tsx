// The bindings of a queue or an exchange: the table with "Удалить
// привязку", and above it the form that adds one (a queue to an exchange;
// for an exchange's page, to a queue or to another exchange).
import { DeleteOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Form, Input, Select, Table, Tooltip } from 'antd';
import { useState } from 'react';
import { Link } from 'react-router';
import { bindExchange, bindQueue, getAllRabbitExchanges, getAllRabbitQueueBindings, getAllRabbitQueues, getRabbitExchangeAllBindings, unbindExchange, unbindQueue } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { useSubmit } from '../../shared/dialogs';
import { FieldRow } from '../../shared/form';
import { LoadFailed } from '../../shared/LoadFailed';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { YesNo, shown } from '../ui';

type Binding = Model<'RabbitQueueBindingDto'>;

/** What a binding row's deletion calls: a queue destination unbinds the queue, an exchange one the exchange. */
export function unbindCall(b: Binding): 'queue' | 'exchange' {
  return b.destinationType === 'exchange' ? 'exchange' : 'queue';
}

function useExchangeNames(broker: string) {
  return useQuery({
    queryKey: rabbitmqKeys.exchanges(broker, { all: true }),
    queryFn: () => getAllRabbitExchanges({ brokerName: broker, page: 1, perPage: 1000 }),
    select: (d) => (d.exchanges ?? []).map((x) => x.name ?? '').filter(Boolean),
  });
}

function useQueueNames(broker: string, enabled: boolean) {
  return useQuery({
    queryKey: rabbitmqKeys.queues(broker, { all: true }),
    queryFn: () => getAllRabbitQueues({ brokerName: broker, page: 1, perPage: 1000 }),
    select: (d) => (d.queues ?? []).map((x) => x.name ?? '').filter(Boolean),
    enabled,
  });
}

function BindingTable({ broker, rows, loading, onChanged }: { broker: string; rows: readonly Binding[]; loading: boolean; onChanged: () => void }) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const remove = (b: Binding) =>
    confirmDialog({
      message: t('bindings.deleteQuestion', { source: b.source ?? '', destination: b.destination ?? '' }),
      onConfirm: async () => {
        try {
          const routingKey = b.routingKey ?? '';
          if (unbindCall(b) === 'exchange') {
            await unbindExchange({ brokerName: broker, source: b.source ?? '', destination: b.destination ?? '', routingKey });
            showSuccess(t('bindings.exchangeUnbound'));
          } else {
            await unbindQueue({ brokerName: broker, queueName: b.destination ?? '', exchangeName: b.source ?? '', routingKey });
            showSuccess(t('bindings.queueUnbound'));
          }
          onChanged();
        } catch (e) {
          fail(e);
        }
      },
    });
  return (
    <Table<Binding>
      className="zevu-rabbit-bindings"
      size="small"
      rowKey={(b, i) => `${b.source}-${b.destination}-${b.routingKey}-${i}`}
      loading={loading}
      dataSource={rows}
      pagination={false}
      locale={{ emptyText: t('bindings.empty') }}
      columns={[
        { key: 'source', title: t('bindings.source'), render: (_v, b) => (b.source ? <Link to={rabbitPaths.exchange(broker, b.source)}>{b.source}</Link> : '(AMQP default)') },
        { key: 'destination', title: t('bindings.destination'), dataIndex: 'destination' },
        { key: 'routingKey', title: t('bindings.routingKey'), dataIndex: 'routingKey' },
        { key: 'toDefault', title: t('bindings.toDefault'), render: (_v, b) => <YesNo value={b.boundToDefaultExchange ?? !b.source} /> },
        { key: 'arguments', title: t('bindings.arguments'), render: (_v, b) => shown((b as Record<string, unknown>).arguments) },
        {
          key: 'actions',
          width: 50,
          title: <span className="zevu-sr-only">{t('common.actions')}</span>,
          render: (_v, b) =>
            b.source ? (
              <Tooltip title={t('bindings.delete')}>
                <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label={`${t('bindings.delete')} ${b.source} ${b.destination ?? ''} ${b.routingKey ?? ''}`} onClick={() => remove(b)} />
              </Tooltip>
            ) : null,
        },
      ]}
    />
  );
}

/** A queue's "Связи": bind it to an exchange, and its bindings. */
export function QueueBindings({ broker, queue }: { broker: string; queue: string }) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const exchanges = useExchangeNames(broker);
  const [exchange, setExchange] = useState<string | undefined>();
  const [routingKey, setRoutingKey] = useState('');
  const { busy, run } = useSubmit(fail);
  const q = useQuery({ queryKey: rabbitmqKeys.queuePart(broker, queue, 'bindings'), queryFn: () => getAllRabbitQueueBindings({ brokerName: broker, queueName: queue }) });
  const changed = () => void readAnew(qc, rabbitmqKeys.queuePart(broker, queue, 'bindings'));
  const bind = async () => {
    if (!exchange) return;
    await run(async () => {
      await bindQueue({ brokerName: broker, queueName: queue, exchangeName: exchange, routingKey });
      showSuccess(t('bindings.created'));
      setRoutingKey('');
      changed();
    });
  };
  return (
    <div data-screen="rabbitmq-queue-bindings">
      <Form layout="vertical" component="div" className="zevu-rabbit-bind-form">
        <FieldRow id="rabbit-bind-exchange" label={t('bindings.exchange')} required>
          <Select
            id="rabbit-bind-exchange"
            showSearch
            value={exchange}
            onChange={setExchange}
            loading={exchanges.isPending}
            options={(exchanges.data ?? []).map((x) => ({ value: x, label: x }))}
          />
        </FieldRow>
        <FieldRow id="rabbit-bind-key" label={t('bindings.routingKey')}>
          <Input id="rabbit-bind-key" value={routingKey} onChange={(e) => setRoutingKey(e.target.value)} />
        </FieldRow>
        <Button type="primary" disabled={!exchange} loading={busy} onClick={() => void bind()}>
          {t('bindings.bind')}
        </Button>
      </Form>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <BindingTable broker={broker} rows={q.error ? [] : (q.data ?? [])} loading={q.isFetching} onChanged={changed} />
    </div>
  );
}

/** An exchange's "Связи": "Создание привязки" to a queue or an exchange, and all its bindings. */
export function ExchangeBindings({ broker, exchange }: { broker: string; exchange: string }) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const qc = useQueryClient();
  const [kind, setKind] = useState<'queue' | 'exchange'>('queue');
  const [source, setSource] = useState<string | undefined>(exchange);
  const [destination, setDestination] = useState<string | undefined>();
  const [routingKey, setRoutingKey] = useState('');
  const { busy, run } = useSubmit(fail);
  const exchanges = useExchangeNames(broker);
  const queues = useQueueNames(broker, kind === 'queue');
  const q = useQuery({ queryKey: rabbitmqKeys.exchangePart(broker, exchange, 'bindings'), queryFn: () => getRabbitExchangeAllBindings({ brokerName: broker, exchangeName: exchange }) });
  const changed = () => void readAnew(qc, rabbitmqKeys.exchangePart(broker, exchange, 'bindings'));
  const bind = async () => {
    if (!source || !destination) return;
    await run(async () => {
      if (kind === 'queue') await bindQueue({ brokerName: broker, queueName: destination, exchangeName: source, routingKey });
      else await bindExchange({ brokerName: broker, source, destination, routingKey });
      showSuccess(t('bindings.created'));
      setRoutingKey('');
      changed();
    });
  };
  const names = (xs: readonly string[] | undefined) => (xs ?? []).map((x) => ({ value: x, label: x }));
  return (
    <div data-screen="rabbitmq-exchange-bindings">
      <h4>{t('bindings.createTitle')}</h4>
      <Form layout="vertical" component="div" className="zevu-rabbit-bind-form">
        <FieldRow id="rabbit-bind-kind" label={t('bindings.destinationType')} required>
          <Select
            id="rabbit-bind-kind"
            value={kind}
            onChange={(k) => {
              setKind(k);
              setDestination(undefined);
            }}
            options={[
              { value: 'queue', label: t('bindings.toQueue') },
              { value: 'exchange', label: t('bindings.toExchange') },
            ]}
          />
        </FieldRow>
        <FieldRow id="rabbit-bind-source" label={kind === 'queue' ? t('bindings.exchange') : t('bindings.source')} required>
          <Select id="rabbit-bind-source" showSearch value={source} onChange={setSource} options={names(exchanges.data)} />
        </FieldRow>
        <FieldRow id="rabbit-bind-destination" label={kind === 'queue' ? t('bindings.queue') : t('bindings.destination')} required>
          <Select id="rabbit-bind-destination" showSearch value={destination} onChange={setDestination} options={names(kind === 'queue' ? queues.data : exchanges.data)} />
        </FieldRow>
        <FieldRow id="rabbit-bind-key" label={t('bindings.routingKey')}>
          <Input id="rabbit-bind-key" value={routingKey} onChange={(e) => setRoutingKey(e.target.value)} />
        </FieldRow>
        <Button type="primary" disabled={!source || !destination} loading={busy} onClick={() => void bind()}>
          {t('bindings.bind')}
        </Button>
      </Form>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <BindingTable broker={broker} rows={q.error ? [] : (q.data ?? [])} loading={q.isFetching} onChanged={changed} />
    </div>
  );
}
