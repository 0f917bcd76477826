// A queue's "Сообщения": search, sort order (stored), the extended date or
// size filter, the download of the shown messages, and the message table
// with expanded rows and per-row actions (add as template, share, copy,
// save). A shared message sent to this queue opens in a dialog.
import { DownloadOutlined, FilterOutlined, MoreOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Dropdown, Input, Modal, Select } from 'antd';
import { useMemo, useRef, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { LoadFailed } from '../../shared/LoadFailed';
import { getRabbitMessage, getRabbitMessages, type GetRabbitMessagesParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../frame/auth';
import { isFlagOn } from '../../frame/flags';
import { useUserSettings } from '../../frame/settings';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { MessageTable, MessageViewer, copyText, type MessageColumn } from '../../shared/messageTable';
import { ShareMessageDialog, shareLink } from '../../shared/ShareMessageDialog';
import { SizeDateFilter } from '../../shared/SizeDateFilter';
import { applyFilter, clearFilter, filterQuery } from '../../shared/sizeDateFilter';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { downloadData, fileNames } from '../../shell/save';
import { NameDialog, useTemplateCalls } from '../../templates';
import { rabbitmqKeys } from '../keys';
import { rabbitPaths } from '../paths';
import { rabbitmqTexts } from '../texts';
import { ReadState, YesNo } from '../ui';
import { SHARED_ITEM, messagesQuery, orderOf, payloadSize, shareMembers, sharedId, storedOrder, toTemplate, type Order } from './messages';

type Message = Model<'RabbitMessageDto'>;

/** An expanded message: payload, properties and headers, with "Добавить как шаблон" when `onTemplate` is given. */
function Detail({ m, onTemplate }: { m: Message; onTemplate?: () => void }) {
  const t = useTexts(rabbitmqTexts);
  const add = onTemplate ? <Button onClick={onTemplate}>{t('messages.asTemplate')}</Button> : undefined;
  return (
    <div className="zevu-rabbit-detail" data-message={m.id}>
      <div>
        <MessageViewer text={m.payload} withFormat showLabel label={t('messages.payload')} extra={add} />
        <small>
          {formatDate(m.createDateTime)} · {formatBytes(payloadSize(m))}
        </small>
      </div>
      <MessageViewer text={JSON.stringify(m.properties ?? {}, null, 2)} withFormat showLabel label={t('messages.properties')} />
      <MessageViewer text={JSON.stringify(m.headers ?? {}, null, 2)} withFormat showLabel label={t('messages.headers')} />
    </div>
  );
}

/** The message a shared link named, read by its id; the stored record goes when the dialog closes. */
function SharedMessage({ broker, queue }: { broker: string; queue: string }) {
  const t = useTexts(rabbitmqTexts);
  const [id, setId] = useState(() => sharedId(localStorage.getItem(SHARED_ITEM), broker, queue));
  const q = useQuery({
    queryKey: [...rabbitmqKeys.messages(broker, queue), 'shared', id ?? 0],
    queryFn: () => getRabbitMessage({ brokerName: broker, queueName: queue, id: id ?? 0 }),
    enabled: id !== undefined,
  });
  if (id === undefined) return null;
  const close = () => {
    localStorage.removeItem(SHARED_ITEM);
    setId(undefined);
  };
  return (
    <Modal open title={t('messages.sharedTitle', { id: String(id) })} width={900} footer={null} onCancel={close} className="zevu-rabbit-shared-message">
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {q.data ? <Detail m={q.data} /> : null}
      </ReadState>
    </Modal>
  );
}

export default function MessagesTab({ broker, queue }: { broker: string; queue: string }) {
  const t = useTexts(rabbitmqTexts);
  const fail = useFailure();
  const settings = useUserSettings();
  const [search, setSearch] = useDebouncedParam('search');
  const [params, setParams] = useSearchParams();
  const [filterOpen, setFilterOpen] = useState(params.has('fromDate') || params.has('toDate') || params.has('fromSize') || params.has('toSize'));
  const [naming, setNaming] = useState<Message | null>(null);
  const [sharing, setSharing] = useState<Message | null>(null);
  const roles = useRoles();
  const canShare = roles.can('canShareMessage') && isFlagOn('broker.shareMessage');
  const menuButton = useRef<HTMLElement | null>(null);
  const calls = useTemplateCalls();
  const order = orderOf(params, storedOrder(settings.searchSettings));
  const query: GetRabbitMessagesParams = messagesQuery(broker, queue, params, order, filterQuery(params));
  const q = useQuery({ queryKey: rabbitmqKeys.messages(broker, queue, query), queryFn: () => getRabbitMessages(query), placeholderData: (p) => p });
  const rows = q.error ? [] : (q.data?.messages ?? []);

  const setOrder = (o: Order) => {
    const next = new URLSearchParams(params);
    next.set('orderBy', o);
    next.set('page', '1');
    setParams(next);
    const stored = settings.searchSettings.rabbitSearchSettings ?? {};
    settings.update({ searchSettings: { ...settings.searchSettings, rabbitSearchSettings: { ...stored, seekDirectionSecond: o } } });
  };
  const goto = (page: number) => {
    const next = new URLSearchParams(params);
    next.set('page', String(page));
    setParams(next);
  };
  const fileOf = () => fileNames.brokerMessage(broker, queue);
  const rowMenu = (m: Message) => ({
    items: [
      { key: 'template', label: t('messages.asTemplate') },
      ...(canShare ? [{ key: 'share', label: t('messages.share') }] : []),
      { key: 'copy', label: t('messages.copy') },
      { key: 'save', label: t('messages.save') },
    ],
    onClick: ({ key }: { key: string }) => {
      if (key === 'template') setNaming(m);
      else if (key === 'share') setSharing(m);
      else if (key === 'copy') void copyText(JSON.stringify(m, null, 2), t('messages.copied'));
      else if (key === 'save') void downloadData(JSON.stringify(m, null, 2), fileOf()).catch(fail);
    },
  });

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

  const detail = (m: Message) => <Detail m={m} onTemplate={() => setNaming(m)} />;

  return (
    <div data-screen="rabbitmq-queue-messages">
      <div className="zevu-rabbit-toolbar">
        <Input.Search allowClear style={{ width: 350 }} placeholder={t('messages.searchPlaceholder')} aria-label={t('messages.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <Select<Order>
          aria-label={t('messages.order')}
          value={order}
          onChange={setOrder}
          style={{ width: 180 }}
          options={[
            { value: 'NEWEST_FIRST', label: t('messages.newest') },
            { value: 'OLDEST_FIRST', label: t('messages.oldest') },
          ]}
        />
        <Button icon={<FilterOutlined />} aria-pressed={filterOpen} onClick={() => setFilterOpen(!filterOpen)} className="zevu-rabbit-filter-button">
          {t('messages.filter')}
        </Button>
        <Button icon={<DownloadOutlined />} onClick={() => void downloadData(JSON.stringify(rows, null, 2), fileNames.messages).catch(fail)} className="zevu-rabbit-download">
          {t('messages.download')}
        </Button>
      </div>
      {filterOpen ? (
        <div className="zevu-rabbit-filter">
          <SizeDateFilter
            idPrefix="rabbit-filter"
            params={params}
            texts={{
              seekType: t('filter.seekType'),
              date: t('filter.date'),
              size: t('filter.size'),
              from: t('filter.from'),
              to: t('filter.to'),
              apply: t('filter.apply'),
              clearAll: t('filter.clearAll'),
              problem: (p) => t(`filter.${p}`),
            }}
            onApply={(f) => setParams(applyFilter(params, f))}
            onClear={() => setParams(clearFilter(params))}
          />
        </div>
      ) : null}
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <MessageTable<Message>
        type="RABBITMQ_MESSAGE_TABLE"
        columns={columns}
        rows={rows}
        rowKey={(m, i) => `${m.id ?? i}`}
        loading={q.isFetching}
        emptyText={q.error ? undefined : t('messages.none')}
        expanded={detail}
        actions={(m) => (
          <Dropdown trigger={['click']} menu={rowMenu(m)}>
            <Button type="text" size="small" icon={<MoreOutlined />} aria-label={t('messages.rowMenu', { id: String(m.id ?? '') })} onClick={(e) => (menuButton.current = e.currentTarget)} />
          </Dropdown>
        )}
        pager={{ page: Number(params.get('page') ?? 1) || 1, pageCount: q.data?.pageCount ?? 0, onChange: goto }}
        label={t('messages.table')}
      />
      <NameDialog
        open={naming !== null}
        onCancel={() => setNaming(null)}
        onConfirm={(name) =>
          naming &&
          void calls
            .add({ variant: 'rabbitmq-queue', broker, name: queue }, name, toTemplate(naming))
            .then(() => {
              showSuccess(t('messages.templateAdded'));
              setNaming(null);
            })
            .catch(fail)
        }
        returnFocus={() => menuButton.current}
      />
      {sharing ? <ShareMessageDialog link={shareLink(window.location.origin, shareMembers(broker, queue, sharing))} idPrefix="rabbit" onClose={() => setSharing(null)} /> : null}
      <SharedMessage broker={broker} queue={queue} />
    </div>
  );
}
