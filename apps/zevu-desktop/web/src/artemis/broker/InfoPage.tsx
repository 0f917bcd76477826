// The broker's details ("broker/info"): connections, sessions, producers,
// each with its search box and pages, and the broker's settings.
import { useQuery } from '@tanstack/react-query';
import { Table, Tabs } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useNavigate, useParams } from 'react-router';
import { getBrokerConfig, getBrokerProducers, getConnections, getSessions } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatDate } from '../../shared/date';
import { LoadFailed } from '../../shared/LoadFailed';
import { artemisKeys } from '../keys';
import { INFO_TABS, artemisPaths, type InfoTab } from '../paths';
import { artemisTexts } from '../texts';
import { NameValueTable, Pager, ReadState, SearchBox, useListParams } from '../ui';

type Row = Record<string, unknown>;

function Listing({ part, screen, columns }: { part: 'connections' | 'sessions' | 'producers'; screen: string; columns: ColumnsType<Row> }) {
  const { name } = useBrokerPage();
  const list = useListParams();
  const query = { brokerName: name, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const q = useQuery({
    queryKey: artemisKeys.details(name, part, query),
    queryFn: async () => {
      const r = (part === 'connections' ? await getConnections(query) : part === 'sessions' ? await getSessions(query) : await getBrokerProducers(query)) as Record<string, unknown>;
      return { rows: (r[part] ?? []) as Row[], pageCount: Number(r.pageCount ?? 0) };
    },
    placeholderData: (p) => p,
  });
  return (
    <div data-screen={screen}>
      <div className="zevu-artemis-toolbar">
        <SearchBox value={list.search} onChange={list.setSearch} />
      </div>
      {q.error ? (
        <LoadFailed error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <Table<Row> className={`zevu-artemis-${part}`} size="small" rowKey={(r, i) => String(r.id ?? r.sessionId ?? i)} loading={q.isFetching} pagination={false} dataSource={q.data?.rows ?? []} columns={columns} />
      )}
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
    </div>
  );
}

function Settings() {
  const { name } = useBrokerPage();
  const q = useQuery({ queryKey: artemisKeys.config(name), queryFn: () => getBrokerConfig({ brokerName: name }) });
  return (
    <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
      <NameValueTable data={q.data as Record<string, unknown> | undefined} screen="artemis-broker-settings" />
    </ReadState>
  );
}

function Info() {
  const t = useTexts(artemisTexts);
  const { name } = useBrokerPage();
  const navigate = useNavigate();
  const { '*': rest } = useParams();
  const active: InfoTab = (INFO_TABS as readonly string[]).includes(rest ?? '') ? (rest as InfoTab) : 'connections';
  const col = (key: string, title: string, date = false) => ({ key, title, render: (_v: unknown, r: Row) => (date ? formatDate(r[key] as string) : String(r[key] ?? '')) });
  const body = (k: InfoTab) => {
    switch (k) {
      case 'connections':
        return (
          <Listing
            part="connections"
            screen="artemis-connections"
            columns={[col('id', t('connections.id')), col('address', t('connections.address')), col('creation', t('connections.creation'), true), col('implementation', t('connections.implementation')), col('sessionCount', t('connections.sessions'))]}
          />
        );
      case 'sessions':
        return (
          <Listing
            part="sessions"
            screen="artemis-sessions"
            columns={[col('id', t('sessions.id')), col('connectionId', t('sessions.connectionId')), col('user', t('sessions.user')), col('creation', t('sessions.creation'), true), col('consumerCount', t('sessions.consumers'))]}
          />
        );
      case 'produsers':
        return (
          <Listing
            part="producers"
            screen="artemis-producers"
            columns={[
              col('connectionId', t('producers.connectionId')), col('sessionId', t('producers.sessionId')), col('msgSent', t('producers.sent')), col('addressName', t('producers.address')),
              col('queueName', t('producers.queue')), col('lastUUIDSent', t('producers.lastUuid')),
            ]}
          />
        );
      case 'settings':
        return <Settings />;
    }
  };
  return (
    <Tabs
      activeKey={active}
      onChange={(k) => navigate(artemisPaths.info(name, k as InfoTab))}
      destroyOnHidden
      items={INFO_TABS.map((k) => ({ key: k, label: t(`broker.tabs.${k}`), children: active === k ? body(k) : null }))}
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
