// A stream's "Сообщения": the broker message tab with the search depth
// beside the sort order, its expanded rows and its share link. A shared
// message sent to this stream opens in a dialog.
import { useQuery } from '@tanstack/react-query';
import { Button } from 'antd';
import { useMemo } from 'react';
import { useSearchParams } from 'react-router';
import { getNatsMessage, getNatsMessages } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { isFlagOn } from '../../shared/flags';
import { useUserSettings } from '../../shared/settings';
import { useTexts } from '../../i18n';
import { useChangeAddress } from '../../shared/addressNow';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { MessageViewer } from '../../editor';
import { BrokerMessagesTab, StoredSharedMessage, type MessageColumn } from '../../shared/messageTable';
import { SearchDepthInput, useSearchDepth } from '../../shared/SearchDepth';
import { filterQuery } from '../../shared/sizeDateFilter';
import { fileNames } from '../../shared/save';
import { NameDialog, useTemplateCalls } from '../../templates';
import { natsKeys } from '../keys';
import { messageRecord, messagesQuery, orderOf, sharedMessageLink, sharedSeq, storedOrder, toTemplate, withStoredOrder } from '../model';
import { natsTexts } from '../texts';

type Message = Model<'NatsMessageDto'>;

/** An expanded message: payload and headers, with "Добавить как шаблон" when `onTemplate` is given. */
function Detail({ m, onTemplate }: { m: Message; onTemplate?: () => void }) {
  const t = useTexts(natsTexts);
  const add = onTemplate ? <Button onClick={onTemplate}>{t('messages.asTemplate')}</Button> : undefined;
  return (
    <div className="zevu-nats-detail" data-seq={m.streamSeq}>
      <div>
        <MessageViewer text={m.payload} withFormat label={t('messages.payload')} extra={add} />
        <small>
          {m.subject} · {t('messages.seq')} {m.streamSeq ?? ''} · {formatDate(m.timestamp)} · {formatBytes(m.size ?? 0)}
        </small>
      </div>
      <MessageViewer text={JSON.stringify(m.headers ?? {}, null, 2)} withFormat label={t('messages.headers')} />
    </div>
  );
}

export default function MessagesTab({ broker, stream }: { broker: string; stream: string }) {
  const t = useTexts(natsTexts);
  const settings = useUserSettings();
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const depth = useSearchDepth();
  const calls = useTemplateCalls();
  const order = orderOf(params, storedOrder(settings.searchSettings));
  const query = messagesQuery(broker, stream, params, order, depth, filterQuery(params));
  const q = useQuery({ queryKey: natsKeys.messages(broker, stream, query), queryFn: () => getNatsMessages(query), placeholderData: (p) => p, refetchOnMount: 'always' });

  const columns = useMemo<MessageColumn<Message>[]>(
    () => [
      { name: 'id', title: t('messages.id'), minWidth: 180, text: (m) => m.id || String(m.streamSeq ?? '') },
      { name: 'subject', title: t('messages.subject'), minWidth: 180, text: (m) => m.subject ?? '' },
      { name: 'timestamp', title: t('messages.date'), minWidth: 180, text: (m) => formatDate(m.timestamp) },
    ],
    [t],
  );

  return (
    <BrokerMessagesTab<Message>
      t={t}
      screen="nats-stream-messages"
      prefix="zevu-nats"
      idPrefix="nats"
      type="NATS_MESSAGE_TABLE"
      params={params}
      changeAddress={changeAddress}
      order={order}
      orderTexts={{ label: t('common.order'), newest: t('common.newest'), oldest: t('common.oldest') }}
      storeOrder={(o) => settings.update({ searchSettings: withStoredOrder(settings.searchSettings, o) })}
      tools={<SearchDepthInput />}
      read={{ rows: q.error ? [] : (q.data?.items ?? []), error: q.error, fetching: q.isFetching, pageCount: q.data?.pageCount ?? 0, refetch: () => void q.refetch() }}
      columns={columns}
      rowKey={(m, i) => `${m.streamSeq ?? i}`}
      emptyText={q.error ? undefined : t('messages.none')}
      expanded={(m, onTemplate) => <Detail m={m} onTemplate={onTemplate} />}
      rowLabel={(m) => t('messages.rowMenu', { id: m.id || String(m.streamSeq ?? '') })}
      rowClassName="zevu-nats-message-menu"
      canShare={isFlagOn('broker.shareMessage')}
      shareLink={(m) => sharedMessageLink(window.location.origin, broker, stream, m.streamSeq)}
      record={messageRecord}
      fileName={fileNames.brokerMessage(broker, stream)}
      nameDialog={NameDialog}
      addTemplate={(m, name) => calls.add({ variant: 'nats-stream', broker, name: stream }, name, toTemplate(m))}
    >
      <StoredSharedMessage<Message>
        pick={(stored) => sharedSeq(stored, broker, stream)}
        queryKey={(seq) => natsKeys.message(broker, stream, seq)}
        read={(seq) => getNatsMessage({ brokerName: broker, streamName: stream, seq })}
        title={(seq) => t('messages.sharedTitle', { seq: String(seq) })}
        className="zevu-nats-shared-message"
      >
        {(m) => <Detail m={m} />}
      </StoredSharedMessage>
    </BrokerMessagesTab>
  );
}
