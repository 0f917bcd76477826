// The destination choices of a step's broker, by family: Kafka topic,
// RabbitMQ queue, Artemis address then one of its queues, Redis stream then
// one of its groups, NATS stream, Tarantool space. Choosing an address or a
// stream clears the queue or group below it. Nothing is read while the
// broker is unavailable.
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { destinationFetch, stepsKeys, useArtemisQueues } from './api';
import { LocalSelect, PagedSelect } from './PagedSelect';
import type { Family, QueueSelector, SelectorField } from './properties';
import { stepsTexts } from './texts';

export interface DestinationsProps {
  uid: string;
  family: Family;
  selector: QueueSelector;
  onChange: (patch: Partial<Record<SelectorField, string | null>>) => void;
  disabled: boolean;
}

export function Destinations({ uid, family, selector, onChange, disabled }: DestinationsProps) {
  const t = useTexts(stepsTexts);
  const broker = selector.brokerName ?? '';
  const artemisQueues = useArtemisQueues(broker, selector.addressName, family === 'ARTEMIS' && !disabled);
  const row = (field: SelectorField, label: string, control: JSX.Element) => (
    <FieldRow id={`${uid}-${field}`} label={label} className="zevu-step-field" data-field={field}>
      {control}
    </FieldRow>
  );
  const paged = (field: SelectorField, label: string, what: 'main' | 'group', clear?: SelectorField, stream?: string) =>
    row(
      field,
      label,
      <PagedSelect<string>
        id={`${uid}-${field}`}
        label={label}
        value={selector[field] ?? null}
        queryKey={stepsKeys.destinations(family, broker, what, stream)}
        fetchPage={destinationFetch(family, broker, what, stream)}
        disabled={disabled || (what === 'group' && !stream)}
        onChange={(v) => onChange(clear ? { [field]: v, [clear]: null } : { [field]: v })}
      />,
    );
  switch (family) {
    case 'KAFKA':
      return paged('topicName', t('select.topic'), 'main');
    case 'RABBITMQ':
      return paged('queueName', t('select.queue'), 'main');
    case 'NATS':
      return paged('streamName', t('select.stream'), 'main');
    case 'TARANTOOL':
      return paged('spaceName', t('select.space'), 'main');
    case 'REDIS':
      return (
        <>
          {paged('streamName', t('select.stream'), 'main', 'groupName')}
          {paged('groupName', t('select.group'), 'group', undefined, selector.streamName ?? undefined)}
        </>
      );
    case 'ARTEMIS':
      return (
        <>
          {paged('addressName', t('select.address'), 'main', 'queueName')}
          {row(
            'queueName',
            t('select.queue'),
            <LocalSelect<string>
              id={`${uid}-queueName`}
              label={t('select.queue')}
              value={selector.queueName ?? null}
              choices={(artemisQueues.data ?? []).map((q) => ({ value: q, label: q, text: q }))}
              loading={artemisQueues.isFetching}
              disabled={disabled || !selector.addressName}
              onChange={(v) => onChange({ queueName: v })}
            />,
          )}
        </>
      );
  }
}
