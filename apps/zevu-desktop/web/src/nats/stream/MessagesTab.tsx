// A stream's "Сообщения": search, sort order (stored), search depth, the
// date or size filter, the download of the shown messages, and the message
// table with expanded rows and per-row actions (add as template, share,
// copy, save). A shared message sent to this stream opens in a dialog.
import { DownloadOutlined, FilterOutlined, MoreOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Dropdown, Form, Input, Modal, Select } from 'antd';
import { useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { getAllUsers, getNatsMessage, getNatsMessages, shareMessage } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { isFlagOn } from '../../frame/flags';
import { useUserSettings } from '../../frame/settings';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { FieldRow } from '../../shared/form';
import { LoadFailed } from '../../shared/LoadFailed';
import { MessageTable, MessageViewer, copyText, type MessageColumn } from '../../shared/messageTable';
import { SearchDepthInput, useSearchDepth } from '../../shared/SearchDepth';
import { SizeDateFilter } from '../../shared/SizeDateFilter';
import { applyFilter, clearFilter, filterQuery } from '../../shared/sizeDateFilter';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { downloadData, fileNames } from '../../shell/save';
import { NameDialog, useTemplateCalls } from '../../templates';
import { natsKeys } from '../keys';
import { SHARED_ITEM, messageRecord, messagesQuery, orderOf, sharedMessageLink, sharedSeq, storedOrder, toTemplate, withStoredOrder, type Order } from '../model';
import { natsTexts } from '../texts';
import { ReadState } from '../ui';

type Message = Model<'NatsMessageDto'>;

function ShareDialog({ broker, stream, message, onClose }: { broker: string; stream: string; message: Message; onClose: () => void }) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const [users, setUsers] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const list = useQuery({ queryKey: [...natsKeys.all(), 'share-users'], queryFn: () => getAllUsers({}) });
  const send = async () => {
    setBusy(true);
    try {
      await shareMessage({
        shareMessageDto: {
          link: sharedMessageLink(window.location.origin, broker, stream, message.streamSeq),
          userDtos: (list.data ?? []).filter((u) => u.id !== undefined && users.includes(u.id)),
        },
      });
      showSuccess(t('messages.shared'));
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal open title={t('messages.share')} onCancel={onClose} onOk={() => void send()} okButtonProps={{ disabled: users.length === 0, loading: busy }} okText={t('common.confirm')} cancelText={t('common.cancel')}>
      <Form layout="vertical" component="div">
        <FieldRow id="nats-share-users" label={t('messages.shareUsers')}>
          <Select<number[]>
            id="nats-share-users"
            mode="multiple"
            loading={list.isPending}
            value={users}
            onChange={setUsers}
            options={(list.data ?? []).flatMap((u) => (u.id === undefined ? [] : [{ value: u.id, label: [u.name, u.surname].filter(Boolean).join(' ') || u.login || String(u.id) }]))}
          />
        </FieldRow>
      </Form>
    </Modal>
  );
}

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

/** The message a shared link named, read by its sequence; the stored record goes when the dialog closes. */
function SharedMessage({ broker, stream }: { broker: string; stream: string }) {
  const t = useTexts(natsTexts);
  const [seq, setSeq] = useState(() => sharedSeq(localStorage.getItem(SHARED_ITEM), broker, stream));
  const q = useQuery({
    queryKey: natsKeys.message(broker, stream, seq ?? 0),
    queryFn: () => getNatsMessage({ brokerName: broker, streamName: stream, seq: seq ?? 0 }),
    enabled: seq !== undefined,
  });
  if (seq === undefined) return null;
  const close = () => {
    localStorage.removeItem(SHARED_ITEM);
    setSeq(undefined);
  };
  return (
    <Modal open title={t('messages.sharedTitle', { seq: String(seq) })} width={900} footer={null} onCancel={close} className="zevu-nats-shared-message">
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {q.data ? <Detail m={q.data} /> : null}
      </ReadState>
    </Modal>
  );
}

export default function MessagesTab({ broker, stream }: { broker: string; stream: string }) {
  const t = useTexts(natsTexts);
  const fail = useFailure();
  const settings = useUserSettings();
  const [search, setSearch] = useDebouncedParam('search');
  const [params, setParams] = useSearchParams();
  const depth = useSearchDepth();
  const [filterOpen, setFilterOpen] = useState(params.has('fromDate') || params.has('toDate') || params.has('fromSize') || params.has('toSize'));
  const [naming, setNaming] = useState<Message | null>(null);
  const [sharing, setSharing] = useState<Message | null>(null);
  const menuButton = useRef<HTMLElement | null>(null);
  const calls = useTemplateCalls();
  const order = orderOf(params, storedOrder(settings.searchSettings));
  const query = messagesQuery(broker, stream, params, order, depth, filterQuery(params));
  const q = useQuery({ queryKey: natsKeys.messages(broker, stream, query), queryFn: () => getNatsMessages(query), placeholderData: (p) => p, refetchOnMount: 'always' });
  const rows = q.error ? [] : (q.data?.items ?? []);
  const canShare = isFlagOn('broker.shareMessage');

  const setOrder = (o: Order) => {
    const next = new URLSearchParams(params);
    next.set('orderBy', o);
    next.set('page', '1');
    setParams(next);
    settings.update({ searchSettings: withStoredOrder(settings.searchSettings, o) });
  };
  const goto = (page: number) => {
    const next = new URLSearchParams(params);
    next.set('page', String(page));
    setParams(next);
  };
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
      else if (key === 'copy') void copyText(messageRecord(m), t('messages.copied'));
      else if (key === 'save') void downloadData(messageRecord(m), fileNames.brokerMessage(broker, stream)).catch(fail);
    },
  });

  const columns = useMemo<MessageColumn<Message>[]>(
    () => [
      { name: 'id', title: t('messages.id'), minWidth: 180, text: (m) => m.id || String(m.streamSeq ?? '') },
      { name: 'subject', title: t('messages.subject'), minWidth: 180, text: (m) => m.subject ?? '' },
      { name: 'timestamp', title: t('messages.date'), minWidth: 180, text: (m) => formatDate(m.timestamp) },
    ],
    [t],
  );

  return (
    <div data-screen="nats-stream-messages">
      <div className="zevu-nats-toolbar">
        <Input.Search allowClear style={{ width: 350 }} placeholder={t('messages.searchPlaceholder')} aria-label={t('messages.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <Select<Order>
          aria-label={t('common.order')}
          value={order}
          onChange={setOrder}
          style={{ width: 180 }}
          options={[
            { value: 'NEWEST_FIRST', label: t('common.newest') },
            { value: 'OLDEST_FIRST', label: t('common.oldest') },
          ]}
        />
        <SearchDepthInput />
        <Button icon={<FilterOutlined />} aria-pressed={filterOpen} onClick={() => setFilterOpen(!filterOpen)} className="zevu-nats-filter-button">
          {t('messages.filter')}
        </Button>
        <Button icon={<DownloadOutlined />} onClick={() => void downloadData(JSON.stringify(rows, null, 2), fileNames.messages).catch(fail)} className="zevu-nats-download">
          {t('messages.download')}
        </Button>
      </div>
      {filterOpen ? (
        <div className="zevu-nats-filter">
          <SizeDateFilter
            idPrefix="nats-filter"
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
        type="NATS_MESSAGE_TABLE"
        columns={columns}
        rows={rows}
        rowKey={(m, i) => `${m.streamSeq ?? i}`}
        loading={q.isFetching}
        emptyText={q.error ? undefined : t('messages.none')}
        expanded={(m) => <Detail m={m} onTemplate={() => setNaming(m)} />}
        actions={(m) => (
          <Dropdown trigger={['click']} menu={rowMenu(m)}>
            <Button
              type="text"
              size="small"
              icon={<MoreOutlined />}
              aria-label={t('messages.rowMenu', { id: m.id || String(m.streamSeq ?? '') })}
              className="zevu-nats-message-menu"
              onClick={(e) => (menuButton.current = e.currentTarget)}
            />
          </Dropdown>
        )}
        pager={{ page: query.page ?? 1, pageCount: q.data?.pageCount ?? 0, onChange: goto }}
        label={t('messages.table')}
      />
      <NameDialog
        open={naming !== null}
        onCancel={() => setNaming(null)}
        onConfirm={(name) =>
          naming &&
          void calls
            .add({ variant: 'nats-stream', broker, name: stream }, name, toTemplate(naming))
            .then(() => {
              showSuccess(t('messages.templateAdded'));
              setNaming(null);
            })
            .catch(fail)
        }
        returnFocus={() => menuButton.current}
      />
      {sharing ? <ShareDialog broker={broker} stream={stream} message={sharing} onClose={() => setSharing(null)} /> : null}
      <SharedMessage broker={broker} stream={stream} />
    </div>
  );
}
