// An Artemis queue's "Сообщения": the broker message tab with "Устойчивое"
// in its filter (on at first, and again after "Очистить всё"), the queue's
// columns, its expanded rows and its share link. A shared message sent to
// this queue opens in a dialog.
import { useQuery } from '@tanstack/react-query';
import { Button, Checkbox } from 'antd';
import { useMemo } from 'react';
import { getMessage, getMessages } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../shared/auth';
import { isFlagOn } from '../../shared/flags';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { useChangeAddress, useFilledAddress } from '../../shared/addressNow';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { MessageViewer } from '../../editor';
import { BrokerMessagesTab, StoredSharedMessage, type MessageColumn } from '../../shared/messageTable';
import { shareLink } from '../../shared/ShareMessageDialog';
import { clearFilter } from '../../shared/sizeDateFilter';
import { fileNames } from '../../shared/save';
import { NameDialog, useTemplateCalls } from '../../templates';
import { artemisKeys } from '../keys';
import { artemisTexts } from '../texts';
import { YesNo } from '../ui';
import { messagesQuery, orderOf, shareMembers, sharedId, storedOrder, withStoredOrder, withMessageDefaults } from './messages';

type Message = Model<'ArtemisMessageDto'>;

const textMap = (v: unknown): Record<string, string> => {
  const out: Record<string, string> = {};
  if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) out[k] = typeof x === 'string' ? x : JSON.stringify(x);
  return out;
};

/** A browsed message as the body of a new template. */
function asTemplate(m: Message): Model<'ArtemisMessageTemplate'> {
  return { type: 'ARTEMIS', body: m.body ?? '', headers: textMap(m.headers), durable: m.durable === true, createMessageId: false };
}

/** An expanded message: body and headers (the backend's record carries no properties), with "Добавить как шаблон" when `onTemplate` is given. */
function Detail({ m, onTemplate }: { m: Message; onTemplate?: () => void }) {
  const t = useTexts(artemisTexts);
  return (
    <div className="zevu-artemis-detail" data-message={m.id}>
      <MessageViewer text={m.body} withFormat showLabel label={t('messages.body')} extra={onTemplate ? <Button onClick={onTemplate}>{t('messages.asTemplate')}</Button> : undefined} />
      <MessageViewer text={JSON.stringify(m.headers ?? {}, null, 2)} withFormat showLabel label={t('messages.headers')} />
    </div>
  );
}

export default function MessagesTab({ broker, address, queue }: { broker: string; address: string; queue: string }) {
  const t = useTexts(artemisTexts);
  const settings = useUserSettings();
  // The address with its defaults ("durable", "searchDepth"): read at once
  // with what the address is about to hold, written into it just after.
  const filled = (p: URLSearchParams) => withMessageDefaults(p, settings.searchSettings.searchDepth);
  const params = useFilledAddress(filled);
  const changeAddress = useChangeAddress(filled);
  const roles = useRoles();
  const calls = useTemplateCalls();
  const order = orderOf(params, storedOrder(settings.searchSettings));
  const query = messagesQuery(broker, address, queue, params, order);
  const q = useQuery({ queryKey: artemisKeys.messages(broker, address, queue, query), queryFn: () => getMessages(query), placeholderData: (p) => p });
  const durable = params.get('durable') !== 'false';
  const setDurable = (on: boolean) =>
    changeAddress((next) => {
      next.set('durable', String(on));
      next.set('page', '1');
    });
  const columns = useMemo<MessageColumn<Message>[]>(
    () => [
      { name: 'id', title: t('messages.id'), text: (m) => String(m.id ?? '') },
      { name: 'timestamp', title: t('messages.date'), minWidth: 160, text: (m) => formatDate(m.timestamp) },
      { name: 'size', title: t('messages.size'), text: (m) => formatBytes(m.size ?? 0) },
      { name: 'userId', title: t('messages.userId'), text: (m) => String(m.userId ?? '') },
      { name: 'durable', title: t('messages.durableColumn'), render: (m) => <YesNo value={m.durable} /> },
      { name: 'priority', title: t('messages.priority'), text: (m) => String(m.priority ?? '') },
      { name: 'expiration', title: t('messages.expiration'), text: (m) => formatDate(m.expiration) },
    ],
    [t],
  );
  return (
    <BrokerMessagesTab<Message>
      t={t}
      screen="artemis-queue-messages"
      prefix="zevu-artemis"
      idPrefix="artemis"
      type="ARTEMIS_MESSAGE_TABLE"
      params={params}
      changeAddress={changeAddress}
      order={order}
      orderTexts={{ label: t('messages.order'), newest: t('messages.newest'), oldest: t('messages.oldest') }}
      storeOrder={(o) => settings.update({ searchSettings: withStoredOrder(settings.searchSettings, o) })}
      filterOpen={false}
      filterExtra={
        <Checkbox checked={durable} onChange={(e) => setDurable(e.target.checked)}>
          {t('messages.durable')}
        </Checkbox>
      }
      cleared={(p) => {
        const next = clearFilter(p);
        next.set('durable', 'true');
        return next;
      }}
      read={{ rows: q.error ? [] : (q.data?.messages ?? []), error: q.error, fetching: q.isFetching, pageCount: q.data?.pageCount ?? 0, refetch: () => void q.refetch() }}
      columns={columns}
      rowKey={(m, i) => `${m.id ?? i}`}
      emptyText={t('messages.none')}
      expanded={(m, onTemplate) => <Detail m={m} onTemplate={onTemplate} />}
      rowLabel={(m) => t('messages.rowMenu', { id: String(m.id ?? '') })}
      canShare={roles.can('canShareMessage') && isFlagOn('broker.shareMessage')}
      shareLink={(m) => shareLink(window.location.origin, shareMembers(broker, address, queue, m.id))}
      record={(m) => JSON.stringify(m, null, 2)}
      fileName={fileNames.brokerMessage(broker, queue)}
      nameDialog={NameDialog}
      addTemplate={(m, name) => calls.add({ variant: 'artemis-queue', broker, name: queue, parent: address }, name, asTemplate(m))}
    >
      <StoredSharedMessage<Message>
        pick={(stored) => sharedId(stored, broker, address, queue)}
        queryKey={(id) => [...artemisKeys.messages(broker, address, queue), 'shared', id]}
        read={(id) => getMessage({ brokerName: broker, addressName: address, queueName: queue, id })}
        title={(id) => t('messages.sharedTitle', { id: String(id) })}
        className="zevu-artemis-shared-message"
      >
        {(m) => <Detail m={m} />}
      </StoredSharedMessage>
    </BrokerMessagesTab>
  );
}
