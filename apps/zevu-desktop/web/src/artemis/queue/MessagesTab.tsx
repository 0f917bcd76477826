// An Artemis queue's "Сообщения": search, sort order (stored), the date or
// size filter with "Устойчивое" (on at first), the download, and the
// message table with expanded rows and row actions (add as template,
// share, copy, save). A shared message sent to this queue opens in a dialog.
import { DownloadOutlined, FilterOutlined, MoreOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Checkbox, Dropdown, Input, Modal, Select } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { getMessage, getMessages } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../frame/auth';
import { isFlagOn } from '../../frame/flags';
import { useUserSettings } from '../../frame/settings';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { formatBytes } from '../../shared/bytes';
import { formatDate } from '../../shared/date';
import { LoadFailed } from '../../shared/LoadFailed';
import { MessageTable, MessageViewer, copyText, type MessageColumn } from '../../shared/messageTable';
import { ShareMessageDialog, shareLink } from '../../shared/ShareMessageDialog';
import { SizeDateFilter } from '../../shared/SizeDateFilter';
import { applyFilter, clearFilter } from '../../shared/sizeDateFilter';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { downloadData, fileNames } from '../../shell/save';
import { NameDialog, useTemplateCalls } from '../../templates';
import { artemisKeys } from '../keys';
import { artemisTexts } from '../texts';
import { ReadState, YesNo } from '../ui';
import { SHARED_ITEM, messagesQuery, orderOf, shareMembers, sharedId, storedOrder, withMessageDefaults, type Order } from './messages';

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

/** The message a shared link named, read by its id; the stored record goes when the dialog closes. */
function SharedMessage({ broker, address, queue }: { broker: string; address: string; queue: string }) {
  const t = useTexts(artemisTexts);
  const [id, setId] = useState(() => sharedId(localStorage.getItem(SHARED_ITEM), broker, address, queue));
  const q = useQuery({
    queryKey: [...artemisKeys.messages(broker, address, queue), 'shared', id ?? 0],
    queryFn: () => getMessage({ brokerName: broker, addressName: address, queueName: queue, id: id ?? 0 }),
    enabled: id !== undefined,
  });
  if (id === undefined) return null;
  const close = () => {
    localStorage.removeItem(SHARED_ITEM);
    setId(undefined);
  };
  return (
    <Modal open title={t('messages.sharedTitle', { id: String(id) })} width={900} footer={null} onCancel={close} className="zevu-artemis-shared-message">
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {q.data ? <Detail m={q.data} /> : null}
      </ReadState>
    </Modal>
  );
}

export default function MessagesTab({ broker, address, queue }: { broker: string; address: string; queue: string }) {
  const t = useTexts(artemisTexts);
  const fail = useFailure();
  const settings = useUserSettings();
  const [inAddress, setParams] = useSearchParams();
  // The address with its defaults ("durable", "searchDepth"): read at once
  // with what the address is about to hold, written into it just after.
  const defaults = withMessageDefaults(inAddress, settings.searchSettings.searchDepth);
  const params = defaults ?? inAddress;
  const defaultsText = defaults?.toString();
  const [search, setSearch] = useDebouncedParam('search');
  const [filterOpen, setFilterOpen] = useState(false);
  const [naming, setNaming] = useState<Message | null>(null);
  const [sharing, setSharing] = useState<Message | null>(null);
  const roles = useRoles();
  const canShare = roles.can('canShareMessage') && isFlagOn('broker.shareMessage');
  const menuButton = useRef<HTMLElement | null>(null);
  const calls = useTemplateCalls();
  useEffect(() => {
    if (defaultsText !== undefined) setParams(new URLSearchParams(defaultsText), { replace: true });
  }, [defaultsText, setParams]);
  const order = orderOf(params, storedOrder(settings.searchSettings));
  const query = messagesQuery(broker, address, queue, params, order);
  const q = useQuery({ queryKey: artemisKeys.messages(broker, address, queue, query), queryFn: () => getMessages(query), placeholderData: (p) => p });
  const rows = q.error ? [] : (q.data?.messages ?? []);
  const setOrder = (o: Order) => {
    const next = new URLSearchParams(params);
    next.set('orderBy', o);
    next.set('page', '1');
    setParams(next);
    const a = settings.searchSettings.artemisSearchSettings ?? {};
    settings.update({ searchSettings: { ...settings.searchSettings, artemisSearchSettings: { ...a, seekDirectionSecond: o } } });
  };
  const durable = params.get('durable') !== 'false';
  const setDurable = (on: boolean) => {
    const next = new URLSearchParams(params);
    next.set('durable', String(on));
    next.set('page', '1');
    setParams(next);
  };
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
      else if (key === 'save') void downloadData(JSON.stringify(m, null, 2), fileNames.brokerMessage(broker, queue)).catch(fail);
    },
  });
  const detail = (m: Message) => <Detail m={m} onTemplate={() => setNaming(m)} />;
  return (
    <div data-screen="artemis-queue-messages">
      <div className="zevu-artemis-toolbar">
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
        <Button icon={<FilterOutlined />} aria-pressed={filterOpen} onClick={() => setFilterOpen(!filterOpen)}>
          {t('messages.filter')}
        </Button>
        <Button icon={<DownloadOutlined />} onClick={() => void downloadData(JSON.stringify(rows, null, 2), fileNames.messages).catch(fail)}>
          {t('messages.download')}
        </Button>
      </div>
      {filterOpen ? (
        <div className="zevu-artemis-filter">
          <SizeDateFilter
            idPrefix="artemis-filter"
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
            extra={
              <Checkbox checked={durable} onChange={(e) => setDurable(e.target.checked)} style={{ alignSelf: 'flex-end' }}>
                {t('messages.durable')}
              </Checkbox>
            }
            onApply={(f) => setParams(applyFilter(params, f))}
            onClear={() => {
              const next = clearFilter(params);
              next.set('durable', 'true');
              setParams(next);
            }}
          />
        </div>
      ) : null}
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <MessageTable<Message>
        type="ARTEMIS_MESSAGE_TABLE"
        columns={columns}
        rows={rows}
        rowKey={(m, i) => `${m.id ?? i}`}
        loading={q.isFetching}
        emptyText={t('messages.none')}
        expanded={detail}
        actions={(m) => (
          <Dropdown trigger={['click']} menu={rowMenu(m)}>
            <Button type="text" size="small" icon={<MoreOutlined />} aria-label={t('messages.rowMenu', { id: String(m.id ?? '') })} onClick={(e) => (menuButton.current = e.currentTarget)} />
          </Dropdown>
        )}
        pager={{ page: Number(params.get('page') ?? 1) || 1, pageCount: q.data?.pageCount ?? 0, onChange: (p) => setParams(new URLSearchParams({ ...Object.fromEntries(params), page: String(p) })) }}
        label={t('messages.table')}
      />
      <NameDialog
        open={naming !== null}
        onCancel={() => setNaming(null)}
        onConfirm={(name) =>
          naming &&
          void calls
            .add({ variant: 'artemis-queue', broker, name: queue, parent: address }, name, asTemplate(naming))
            .then(() => {
              showSuccess(t('messages.templateAdded'));
              setNaming(null);
            })
            .catch(fail)
        }
        returnFocus={() => menuButton.current}
      />
      {sharing ? <ShareMessageDialog link={shareLink(window.location.origin, shareMembers(broker, address, queue, sharing.id))} idPrefix="artemis" onClose={() => setSharing(null)} /> : null}
      <SharedMessage broker={broker} address={address} queue={queue} />
    </div>
  );
}
