// A queue's "Сообщения": the broker message tab with the queue's columns
// (the exchange as a link), its expanded rows (payload, properties,
// headers) and its share link. A shared message sent to this queue opens
// in a dialog.
import { useQuery } from '@tanstack/react-query';
import { Button } from 'antd';
import { useMemo } from 'react';
import { Link, useSearchParams } from 'react-router';
import { getRabbitMessage, getRabbitMessages, type GetRabbitMessagesParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../shared/auth';
import { isFlagOn } from '../../shared/flags';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { useChangeAddress } from '../../shared/addressNow';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { MessageViewer } from '../../editor';
import { BrokerMessagesTab, StoredSharedMessage, type MessageColumn } from '../../shared/messageTable';
import { shareLink } from '../../shared/ShareMessageDialog';
import { filterQuery } from '../../shared/sizeDateFilter';
import { fileNames } from '../../shared/save';
import { NameDialog, useTemplateCalls } from '../../templates';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { YesNo } from '../ui';
import { messagesQuery, orderOf, payloadSize, plainValues, shareMembers, sharedId, storedOrder, withStoredOrder, toTemplate } from './messages';

type Message = Model<'RabbitMessageDto'>;

/** An expanded message: payload, properties and headers, with "Добавить как шаблон" when `onTemplate` is given. */
function Detail({ m, onTemplate }: { m: Message; onTemplate?: () => void }) {
  const t = useTexts(rabbitmqTexts);
  const add = onTemplate ? <Button onClick={onTemplate}>{t('messages.asTemplate')}</Button> : undefined;
  return (
    <div className="zevu-rabbit-detail" data-message={m.id}>
      <div>
        <MessageViewer text={m.payload} withFormat showLabel label={t('messages.payload')} extra={add} />
        <small>{[formatDate(m.createDateTime), formatBytes(payloadSize(m))].filter(Boolean).join(' · ')}</small>
      </div>
      <MessageViewer text={JSON.stringify(plainValues(m.properties), null, 2)} withFormat showLabel label={t('messages.properties')} />
      <MessageViewer text={JSON.stringify(plainValues(m.headers), null, 2)} withFormat showLabel label={t('messages.headers')} />
    </div>
  );
}

export default function MessagesTab({ broker, queue }: { broker: string; queue: string }) {
  const t = useTexts(rabbitmqTexts);
  const settings = useUserSettings();
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const roles = useRoles();
  const calls = useTemplateCalls();
  const order = orderOf(params, storedOrder(settings.searchSettings));
  const query: GetRabbitMessagesParams = messagesQuery(broker, queue, params, order, filterQuery(params));
  const q = useQuery({ queryKey: rabbitmqKeys.messages(broker, queue, query), queryFn: () => getRabbitMessages(query), placeholderData: (p) => p });

  const columns = useMemo<MessageColumn<Message>[]>(
    () => [
      { name: 'id', title: t('messages.id'), text: (m) => String(m.id ?? '') },
      { name: 'creationDate', title: t('messages.date'), minWidth: 160, text: (m) => formatDate(m.createDateTime) },
      { name: 'routingKey', title: t('messages.routingKey'), text: (m) => m.routingKey ?? '' },
      { name: 'size', title: t('messages.size'), text: (m) => formatBytes(payloadSize(m)) },
      {
        name: 'exchange',
        title: t('messages.exchange'),
        text: (m) => m.exchangeName ?? '',
        render: (m) => (m.exchangeName ? <Link to={rabbitPaths.exchange(broker, m.exchangeName)}>{m.exchangeName}</Link> : null),
      },
      { name: 'redelivered', title: t('messages.redelivered'), render: (m) => <YesNo value={m.redelivered} /> },
    ],
    [t, broker],
  );

  return (
    <BrokerMessagesTab<Message>
      t={t}
      screen="rabbitmq-queue-messages"
      prefix="zevu-rabbit"
      idPrefix="rabbit"
      type="RABBITMQ_MESSAGE_TABLE"
      params={params}
      changeAddress={changeAddress}
      order={order}
      orderTexts={{ label: t('messages.order'), newest: t('messages.newest'), oldest: t('messages.oldest') }}
      storeOrder={(o) => settings.update({ searchSettings: withStoredOrder(settings.searchSettings, o) })}
      read={{ rows: q.error ? [] : (q.data?.messages ?? []), error: q.error, fetching: q.isFetching, pageCount: q.data?.pageCount ?? 0, refetch: () => void q.refetch() }}
      columns={columns}
      rowKey={(m, i) => `${m.id ?? i}`}
      emptyText={q.error ? undefined : t('messages.none')}
      expanded={(m, onTemplate) => <Detail m={m} onTemplate={onTemplate} />}
      rowLabel={(m) => t('messages.rowMenu', { id: String(m.id ?? '') })}
      canShare={roles.can('canShareMessage') && isFlagOn('broker.shareMessage')}
      shareLink={(m) => shareLink(window.location.origin, shareMembers(broker, queue, m))}
      record={(m) => JSON.stringify(m, null, 2)}
      fileName={fileNames.brokerMessage(broker, queue)}
      nameDialog={NameDialog}
      addTemplate={(m, name) => calls.add({ variant: 'rabbitmq-queue', broker, name: queue }, name, toTemplate(m))}
    >
      <StoredSharedMessage<Message>
        pick={(stored) => sharedId(stored, broker, queue)}
        queryKey={(id) => [...rabbitmqKeys.messages(broker, queue), 'shared', id]}
        read={(id) => getRabbitMessage({ brokerName: broker, queueName: queue, id })}
        title={(id) => t('messages.sharedTitle', { id: String(id) })}
        className="zevu-rabbit-shared-message"
      >
        {(m) => <Detail m={m} />}
      </StoredSharedMessage>
    </BrokerMessagesTab>
  );
}
