// The broker's details ("broker/info"): connections (with "Закрыть
// соединение"), channels and the broker's settings, each list with its
// search box and server-side pages.
import { CloseCircleOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Button, Table, Tabs, Tooltip } from 'antd';
import { useNavigate, useParams } from 'react-router';
import { closeRabbitConnection, getAllRabbitChannels, getRabbitAllConnections, getRabbitBrokerConfig } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../frame/confirm';
import { showSuccess } from '../../frame/toast';
import { useFailure } from '../../frame/useFailure';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { LoadFailed } from '../../shared/LoadFailed';
import { formatDate } from '../../shared/date';
import { rabbitmqKeys } from '../keys';
import { INFO_TABS, rabbitPaths, type InfoTab } from '../paths';
import { rabbitmqTexts } from '../texts';
import { NameValueTable, Pager, ReadState, SearchBox, YesNo, useListParams } from '../ui';

type Connection = Model<'RabbitConnectionDto'>;
type Channel = Model<'RabbitChannelDto'>;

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
          void qc.invalidateQueries({ queryKey: rabbitmqKeys.connections(name) });
        } catch (e) {
          fail(e);
        }
      },
    });
  return (
    <div data-screen="rabbitmq-connections">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Connection>
        className="zevu-rabbit-connections"
        size="small"
        rowKey={(c) => c.name ?? ''}
        loading={q.isFetching}
        pagination={false}
        scroll={{ x: 'max-content' }}
        dataSource={q.error ? [] : (q.data?.connections ?? [])}
        locale={{ emptyText: t('common.empty') }}
        columns={[
          { key: 'name', title: t('connections.name'), dataIndex: 'name' },
          { key: 'host', title: t('connections.host'), dataIndex: 'host' },
          { key: 'user', title: t('connections.user'), dataIndex: 'user' },
          { key: 'state', title: t('connections.state'), dataIndex: 'state' },
          { key: 'timeout', title: t('connections.timeout'), dataIndex: 'timeout' },
          { key: 'creation', title: t('connections.creation'), render: (_v, c) => formatDate(c.creation) },
          { key: 'actionUser', title: t('connections.actionUser'), dataIndex: 'actionUser' },
          { key: 'authMechanism', title: t('connections.authMechanism'), dataIndex: 'authMechanism' },
          { key: 'channelMax', title: t('connections.channelMax'), dataIndex: 'channelMax' },
          { key: 'channels', title: t('connections.channels'), dataIndex: 'channels' },
          { key: 'frameMax', title: t('connections.frameMax'), dataIndex: 'frameMax' },
          { key: 'peerHost', title: t('connections.peerHost'), dataIndex: 'peerHost' },
          { key: 'peerPort', title: t('connections.peerPort'), dataIndex: 'peerPort' },
          { key: 'port', title: t('connections.port'), dataIndex: 'port' },
          { key: 'protocol', title: t('connections.protocol'), dataIndex: 'protocol' },
          { key: 'type', title: t('connections.type'), dataIndex: 'type' },
          {
            key: 'actions',
            width: 50,
            fixed: 'right',
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, c) => (
              <Tooltip title={t('connections.close')}>
                <Button type="text" size="small" danger icon={<CloseCircleOutlined />} aria-label={`${t('connections.close')} ${c.name ?? ''}`} onClick={() => close(c)} />
              </Tooltip>
            ),
          },
        ]}
      />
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
  return (
    <div data-screen="rabbitmq-channels">
      <div className="zevu-rabbit-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Channel>
        className="zevu-rabbit-channels"
        size="small"
        rowKey={(c) => c.name ?? ''}
        loading={q.isFetching}
        pagination={false}
        dataSource={q.error ? [] : (q.data?.channels ?? [])}
        locale={{ emptyText: t('common.empty') }}
        columns={[
          { key: 'connection', title: t('channels.connectionName'), render: (_v, c) => String((c.connectionDetails as Record<string, unknown> | undefined)?.name ?? c.name ?? '') },
          { key: 'user', title: t('channels.user'), dataIndex: 'user' },
          { key: 'number', title: t('channels.number'), dataIndex: 'number' },
          { key: 'state', title: t('channels.state'), dataIndex: 'state' },
          { key: 'consumers', title: t('channels.consumers'), dataIndex: 'consumerCount' },
          { key: 'idleSince', title: t('channels.idleSince'), render: (_v, c) => formatDate(c.idleSince) },
          { key: 'actionUser', title: t('channels.actionUser'), dataIndex: 'actionUser' },
          { key: 'confirm', title: t('channels.confirm'), render: (_v, c) => <YesNo value={c.confirm} /> },
          { key: 'transactional', title: t('channels.transactional'), render: (_v, c) => <YesNo value={c.transactional} /> },
        ]}
      />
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
