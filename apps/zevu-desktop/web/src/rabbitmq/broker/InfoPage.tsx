// The broker's details ("broker/info"): connections (with "Закрыть
// соединение"), channels and the broker's settings, each list with its
// search box and server-side pages.
import { CloseCircleOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Descriptions, Table, Tabs, Tooltip } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import type { ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import { closeRabbitConnection, getAllRabbitChannels, getRabbitAllConnections, getRabbitBrokerConfig } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { LoadFailed } from '../../shared/LoadFailed';
import { formatDate } from '../../shared/date';
import { useFittedColumns } from '../../shared/fitColumns';
import { rabbitmqKeys } from '../keys';
import { INFO_TABS, rabbitPaths, type InfoTab } from '../paths';
import { rabbitmqTexts } from '../texts';
import { NameValueTable, Pager, ReadState, SearchBox, YesNo, useListParams } from '../ui';

type Connection = Model<'RabbitConnectionDto'>;
type Channel = Model<'RabbitChannelDto'>;

/** A row's fields that its table has no column for, shown when the row is opened. */
function RowDetails({ items }: { items: readonly { key: string; label: string; value: ReactNode }[] }) {
  return (
    <Descriptions
      className="zevu-rabbit-row-details"
      bordered
      size="small"
      column={2}
      items={items.map((i) => ({ key: i.key, label: i.label, children: <span data-field={i.key}>{i.value ?? ''}</span> }))}
    />
  );
}

/** The column of a list's "open the row" buttons, its title read by a screen reader only. */
const DETAILS_WIDTH = 40;
const detailsColumn = (title: string) => ({ columnTitle: <span className="zevu-sr-only">{title}</span>, columnWidth: DETAILS_WIDTH });

function Connections() {
  const t = useTexts(rabbitmqTexts);
  const { name } = useBrokerPage();
  const list = useListParams();
  const fail = useFailure();
  const qc = useQueryClient();
  const query = { brokerName: name, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const q = useQuery({ queryKey: rabbitmqKeys.connections(name, query), queryFn: () => getRabbitAllConnections(query), placeholderData: (p) => p });
  const close = (c: Connection) =>
    confirmDialog({
      message: (
        <>
          {t('connections.closeQuestion')}
          <b>{c.name}</b>?
        </>
      ),
      onConfirm: async () => {
        try {
          await closeRabbitConnection({ brokerName: name, connectionName: c.name ?? '' });
          showSuccess(t('connections.closed'));
          void readAnew(qc, rabbitmqKeys.connections(name));
        } catch (e) {
          fail(e);
        }
      },
    });
  // The other fields are in the row's details: all of them would not fit a pane.
  const columns: ColumnsType<Connection> = [
    { key: 'name', title: t('connections.name'), dataIndex: 'name', ellipsis: true },
    { key: 'user', title: t('connections.user'), dataIndex: 'user', width: 112, ellipsis: true },
    { key: 'state', title: t('connections.state'), dataIndex: 'state', width: 104, ellipsis: true },
    { key: 'channels', title: t('connections.channels'), dataIndex: 'channels', width: 96, ellipsis: true },
    { key: 'protocol', title: t('connections.protocol'), dataIndex: 'protocol', width: 104, ellipsis: true },
    { key: 'creation', title: t('connections.creation'), width: 176, ellipsis: true, render: (_v, c) => formatDate(c.creation) },
    {
      key: 'actions',
      width: 50,
      title: <span className="zevu-sr-only">{t('common.actions')}</span>,
      render: (_v, c) => (
        <Tooltip title={t('connections.close')}>
          <Button type="text" size="small" danger icon={<CloseCircleOutlined />} aria-label={`${t('connections.close')} ${c.name ?? ''}`} onClick={() => close(c)} />
        </Tooltip>
      ),
    },
  ];
  const table = useFittedColumns(columns, 200, DETAILS_WIDTH);
  return (
    <div data-screen="rabbitmq-connections">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <div ref={table.ref}>
        <Table<Connection>
          className="zevu-rabbit-connections"
          size="small"
          rowKey={(c) => c.name ?? ''}
          loading={q.isFetching}
          pagination={false}
          dataSource={q.error ? [] : (q.data?.connections ?? [])}
          locale={{ emptyText: t('common.empty') }}
          expandable={{
            ...detailsColumn(t('common.details')),
            expandedRowRender: (c) => (
              <RowDetails
                items={(['host', 'timeout', 'actionUser', 'authMechanism', 'channelMax', 'frameMax', 'peerHost', 'peerPort', 'port', 'type'] as const).map((k) => ({
                  key: k,
                  label: t(`connections.${k}`),
                  value: c[k] as ReactNode,
                }))}
              />
            ),
          }}
          columns={table.columns}
        />
      </div>
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
    </div>
  );
}

function Channels() {
  const t = useTexts(rabbitmqTexts);
  const { name } = useBrokerPage();
  const list = useListParams();
  const query = { brokerName: name, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const q = useQuery({ queryKey: rabbitmqKeys.channels(name, query), queryFn: () => getAllRabbitChannels(query), placeholderData: (p) => p });
  const columns: ColumnsType<Channel> = [
    { key: 'connection', title: t('channels.connectionName'), ellipsis: true, render: (_v, c) => String((c.connectionDetails as Record<string, unknown> | undefined)?.name ?? c.name ?? '') },
    { key: 'user', title: t('channels.user'), dataIndex: 'user', width: 112, ellipsis: true },
    { key: 'number', title: t('channels.number'), dataIndex: 'number', width: 80, ellipsis: true },
    { key: 'state', title: t('channels.state'), dataIndex: 'state', width: 104, ellipsis: true },
    { key: 'consumers', title: t('channels.consumers'), dataIndex: 'consumerCount', width: 112, ellipsis: true },
    { key: 'idleSince', title: t('channels.idleSince'), width: 176, ellipsis: true, render: (_v, c) => formatDate(c.idleSince) },
  ];
  const table = useFittedColumns(columns, 200, DETAILS_WIDTH);
  return (
    <div data-screen="rabbitmq-channels">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <div ref={table.ref}>
        <Table<Channel>
          className="zevu-rabbit-channels"
          size="small"
          rowKey={(c) => c.name ?? ''}
          loading={q.isFetching}
          pagination={false}
          dataSource={q.error ? [] : (q.data?.channels ?? [])}
          locale={{ emptyText: t('common.empty') }}
          expandable={{
            ...detailsColumn(t('common.details')),
            expandedRowRender: (c) => (
              <RowDetails
                items={[
                  { key: 'actionUser', label: t('channels.actionUser'), value: c.actionUser },
                  { key: 'confirm', label: t('channels.confirm'), value: <YesNo value={c.confirm} /> },
                  { key: 'transactional', label: t('channels.transactional'), value: <YesNo value={c.transactional} /> },
                ]}
              />
            ),
          }}
          columns={table.columns}
        />
      </div>
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
    </div>
  );
}

function Settings() {
  const { name } = useBrokerPage();
  const q = useQuery({ queryKey: rabbitmqKeys.config(name), queryFn: () => getRabbitBrokerConfig({ brokerName: name }) });
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <NameValueTable data={q.data} screen="rabbitmq-broker-settings" />
    </ReadState>
  );
}

function Info() {
  const t = useTexts(rabbitmqTexts);
  const { name } = useBrokerPage();
  const navigate = useNavigate();
  const { '*': rest } = useParams();
  const active: InfoTab = (INFO_TABS as readonly string[]).includes(rest ?? '') ? (rest as InfoTab) : 'connections';
  return (
    <Tabs
      activeKey={active}
      onChange={(k) => navigate(rabbitPaths.info(name, k as InfoTab))}
      destroyOnHidden
      items={[
        { key: 'connections', label: t('broker.tabs.connections'), children: <Connections /> },
        { key: 'channels', label: t('broker.tabs.channels'), children: <Channels /> },
        { key: 'settings', label: t('broker.tabs.settings'), children: <Settings /> },
      ]}
    />
  );
}

export default function InfoPage() {
  return (
    <BrokerSection>
      <Info />
    </BrokerSection>
  );
}
