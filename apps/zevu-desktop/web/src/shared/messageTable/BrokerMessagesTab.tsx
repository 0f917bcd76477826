// The message tab of the queue-like families (a RabbitMQ or Artemis queue,
// a NATS stream): search, sort order, the date or size filter, the download
// of the shown messages, and the message table with expanded rows and each
// row's "⋮" menu (add as template, share, copy, save). The family gives its
// read, its columns, its expanded row, its texts and what it keeps apart
// (the stored order, the filter's own fields, the share link).
import { DownloadOutlined, FilterOutlined } from '@ant-design/icons';
import { Button, Input, Select } from 'antd';
import { useRef, useState, type ComponentType, type ReactNode } from 'react';
import { showSuccess } from '../toast';
import { useFailure } from '../useFailure';
import type { TextKey, TextValues } from '../../i18n';
import { downloadData, fileNames } from '../save';
import type { ChangeAddress } from '../addressNow';
import { LoadFailed } from '../LoadFailed';
import { MenuButton } from '../MenuButton';
import { ShareMessageDialog } from '../ShareMessageDialog';
import { SizeDateFilter } from '../SizeDateFilter';
import { applyFilter, clearFilter, type FilterProblem } from '../sizeDateFilter';
import { useDebouncedParam } from '../useDebouncedParam';
import type { KeptType } from './columns';
import { MessageTable, type MessageColumn } from './MessageTable';
import { copyText } from '../clipboard';

import type { MessageOrder } from './address';

export type { MessageOrder };

/** The texts a family's table holds for this tab, under these keys. */
export interface MessagesTabTable {
  messages: Record<'search' | 'searchPlaceholder' | 'filter' | 'download' | 'table' | 'none' | 'asTemplate' | 'templateAdded' | 'share' | 'copy' | 'copied' | 'save', string>;
  filter: Record<'seekType' | 'date' | 'size' | 'from' | 'to' | 'apply' | 'clearAll' | FilterProblem, string>;
}

/** The dialog that names a new template (the templates' own, given by the family). */
export interface TemplateNameDialogProps {
  open: boolean;
  onCancel: () => void;
  onConfirm: (name: string) => void;
  returnFocus?: () => HTMLElement | null | undefined;
}

export interface BrokerMessagesTabProps<M> {
  /** the family's texts (any table with these keys) */
  t: (key: TextKey<MessagesTabTable>, values?: TextValues) => string;
  /** the tab's `data-screen` */
  screen: string;
  /** the family's class prefix (`-toolbar`, `-filter`, `-filter-button`, `-download`) */
  prefix: string;
  /** the ids' prefix (`-filter-…`, `-share-users`) */
  idPrefix: string;
  type: KeptType;
  /** the address the tab reads (with the defaults it is about to take) */
  params: URLSearchParams;
  /** a change of the address, made from it as the router has it (with those defaults) */
  changeAddress: ChangeAddress;
  order: MessageOrder;
  orderTexts: { label: string; newest: string; oldest: string };
  /** keeps a chosen order in the user's settings (the address is changed here) */
  storeOrder: (o: MessageOrder) => void;
  /** controls after the order (the search depth) */
  tools?: ReactNode;
  /** the filter open at first; else whether the address holds one */
  filterOpen?: boolean;
  /** fields of the family's own in the filter */
  filterExtra?: ReactNode;
  /** the address "Очистить всё" leaves; else the one without the filter */
  cleared?: (params: URLSearchParams) => URLSearchParams;
  read: { rows: M[]; error: unknown; fetching: boolean; pageCount: number; refetch: () => void };
  columns: MessageColumn<M>[];
  rowKey: (m: M, index: number) => string;
  /** the text of an empty table; else the table's own */
  emptyText?: string;
  expanded: (m: M, onTemplate: () => void) => ReactNode;
  /** the row menu button's accessible name and class */
  rowLabel: (m: M) => string;
  rowClassName?: string;
  /** whether "Поделиться сообщением" is offered, and the link it sends */
  canShare: boolean;
  shareLink: (m: M) => string;
  /** the text "Скопировать в буфер" and "Сохранить как файл" give, and the file's name */
  record: (m: M) => string;
  fileName: string;
  nameDialog: ComponentType<TemplateNameDialogProps>;
  addTemplate: (m: M, name: string) => Promise<unknown>;
  /** more of the tab (the dialog of a shared message) */
  children?: ReactNode;
}

const FILTER_PARAMS = ['fromDate', 'toDate', 'fromSize', 'toSize'] as const;

export function BrokerMessagesTab<M>(p: BrokerMessagesTabProps<M>) {
  const { t, params, changeAddress } = p;
  const fail = useFailure();
  const [search, setSearch] = useDebouncedParam('search');
  const [filterOpen, setFilterOpen] = useState(() => p.filterOpen ?? FILTER_PARAMS.some((k) => params.has(k)));
  const [naming, setNaming] = useState<M | null>(null);
  const [sharing, setSharing] = useState<M | null>(null);
  // The row menu button the naming dialog gives the focus back to.
  const opener = useRef<HTMLElement | null>(null);
  const NameDialog = p.nameDialog;

  const setOrder = (o: MessageOrder) => {
    changeAddress((next) => {
      next.set('orderBy', o);
      next.set('page', '1');
    });
    p.storeOrder(o);
  };
  const goto = (page: number) => changeAddress((next) => void next.set('page', String(page)));
  // Each row's "⋮" button alone until its first use builds the menu; Escape closes it.
  const rowMenu = (m: M) => (
    <MenuButton
      label={p.rowLabel(m)}
      className={p.rowClassName}
      items={[
        { key: 'template', label: t('messages.asTemplate') },
        ...(p.canShare ? [{ key: 'share', label: t('messages.share') }] : []),
        { key: 'copy', label: t('messages.copy') },
        { key: 'save', label: t('messages.save') },
      ]}
      onClick={({ key }, button) => {
        opener.current = button;
        if (key === 'template') setNaming(m);
        else if (key === 'share') setSharing(m);
        else if (key === 'copy') void copyText(p.record(m), t('messages.copied'));
        else if (key === 'save') void downloadData(p.record(m), p.fileName).catch(fail);
      }}
    />
  );

  return (
    <div data-screen={p.screen}>
      <div className={`${p.prefix}-toolbar zevu-mt-toolbar`}>
        <Input.Search allowClear className="zevu-mt-search" placeholder={t('messages.searchPlaceholder')} aria-label={t('messages.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <Select<MessageOrder>
          aria-label={p.orderTexts.label}
          value={p.order}
          onChange={setOrder}
          style={{ width: 164 }}
          options={[
            { value: 'NEWEST_FIRST', label: p.orderTexts.newest },
            { value: 'OLDEST_FIRST', label: p.orderTexts.oldest },
          ]}
        />
        {p.tools}
        <span className="zevu-mt-toolbar-buttons">
          <Button icon={<FilterOutlined />} aria-pressed={filterOpen} onClick={() => setFilterOpen(!filterOpen)} className={`${p.prefix}-filter-button`}>
            {t('messages.filter')}
          </Button>
          <Button icon={<DownloadOutlined />} onClick={() => void downloadData(JSON.stringify(p.read.rows, null, 2), fileNames.messages).catch(fail)} className={`${p.prefix}-download`}>
            {t('messages.download')}
          </Button>
        </span>
      </div>
      {filterOpen ? (
        <div className={`${p.prefix}-filter`}>
          <SizeDateFilter
            idPrefix={`${p.idPrefix}-filter`}
            params={params}
            texts={{
              seekType: t('filter.seekType'),
              date: t('filter.date'),
              size: t('filter.size'),
              from: t('filter.from'),
              to: t('filter.to'),
              apply: t('filter.apply'),
              clearAll: t('filter.clearAll'),
              problem: (problem) => t(`filter.${problem}`),
            }}
            extra={p.filterExtra}
            onApply={(f) => changeAddress((now) => applyFilter(now, f))}
            onClear={() => changeAddress(p.cleared ?? clearFilter)}
          />
        </div>
      ) : null}
      {p.read.error ? <LoadFailed error={p.read.error} onRetry={p.read.refetch} /> : null}
      <MessageTable<M>
        type={p.type}
        columns={p.columns}
        rows={p.read.rows}
        rowKey={p.rowKey}
        loading={p.read.fetching}
        emptyText={p.emptyText}
        expanded={(m) => p.expanded(m, () => setNaming(m))}
        actions={rowMenu}
        pager={{ page: Number(params.get('page') ?? 1) || 1, pageCount: p.read.pageCount, onChange: goto }}
        label={t('messages.table')}
      />
      <NameDialog
        open={naming !== null}
        onCancel={() => setNaming(null)}
        onConfirm={(name) =>
          naming &&
          void p
            .addTemplate(naming, name)
            .then(() => {
              showSuccess(t('messages.templateAdded'));
              setNaming(null);
            })
            .catch(fail)
        }
        returnFocus={() => opener.current}
      />
      {sharing ? <ShareMessageDialog link={p.shareLink(sharing)} idPrefix={p.idPrefix} onClose={() => setSharing(null)} /> : null}
      {p.children}
    </div>
  );
}

