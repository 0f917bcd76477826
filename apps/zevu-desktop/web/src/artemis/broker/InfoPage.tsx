// The broker's details ("broker/info"): connections, sessions, producers,
// each with its search box and pages, and the broker's settings.
import { useQuery } from '@tanstack/react-query';
import { Table, Tabs } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useNavigate, useParams } from 'react-router';
import { getBrokerConfig, getBrokerProducers, getConnections, getSessions } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { formatDate } from '../../shared/date';
import { LoadFailed } from '../../shared/LoadFailed';
import { artemisKeys } from '../keys';
import { INFO_TABS, artemisPaths, type InfoTab } from '../paths';
import { artemisTexts } from '../texts';
import { NameValueTable, Pager, ReadState, SearchBox, useListParams } from '../ui';

type ListQuery = { brokerName: string; page: number; perPage: number; search?: string };
type Listed<R> = { rows: R[]; pageCount: number };
type Connection = Model<'ConnectionDto'>;
type Session = Model<'SessionDto'>;
type Producer = Model<'ProducerDto'>;

const readConnections = async (q: ListQuery): Promise<Listed<Connection>> => {
  const r = await getConnections(q);
  return { rows: r.connections ?? [], pageCount: r.pageCount ?? 0 };
};
const readSessions = async (q: ListQuery): Promise<Listed<Session>> => {
  const r = await getSessions(q);
  return { rows: r.sessions ?? [], pageCount: r.pageCount ?? 0 };
};
const readProducers = async (q: ListQuery): Promise<Listed<Producer>> => {
  const r = await getBrokerProducers(q);
  return { rows: r.producers ?? [], pageCount: r.pageCount ?? 0 };
};

/** A column showing one field of the row as text (a date as day.month.year hours:minutes:seconds). */
function col<R extends object>(key: keyof R & string, title: string, date = false): ColumnsType<R>[number] {
  return { key, title, render: (_v: unknown, r: R) => (date ? formatDate(String(r[key] ?? '')) : String(r[key] ?? '')) };
}

function Listing<R extends object>({
  part,
  screen,
  read,
  rowKey,
  columns,
}: {
  part: 'connections' | 'sessions' | 'producers';
  screen: string;
  read: (q: ListQuery) => Promise<Listed<R>>;
  rowKey: (r: R, i?: number) => string;
  columns: ColumnsType<R>;
}) {
  const { name } = useBrokerPage();
  const list = useListParams();
  const query: ListQuery = { brokerName: name, page: list.page, perPage: list.perPage, ...(list.searched ? { search: list.searched } : {}) };
  const q = useQuery({
    queryKey: artemisKeys.details(name, part, query),
    queryFn: () => read(query),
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
        <Table<R> className={`zevu-artemis-${part}`} size="small" rowKey={rowKey} loading={q.isFetching} pagination={false} dataSource={q.data?.rows ?? []} columns={columns} />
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
      <NameValueTable data={q.data} screen="artemis-broker-settings" />
    </ReadState>
  );
}

function Info() {
  const t = useTexts(artemisTexts);
  const { name } = useBrokerPage();
  const navigate = useNavigate();
  const { '*': rest } = useParams();
  const active: InfoTab = (INFO_TABS as readonly string[]).includes(rest ?? '') ? (rest as InfoTab) : 'connections';
  const body = (k: InfoTab) => {
    switch (k) {
      case 'connections':
        return (
          <Listing<Connection>
            part="connections"
            screen="artemis-connections"
            read={readConnections}
            rowKey={(r, i) => r.id ?? String(i)}
            columns={[col('id', t('connections.id')), col('address', t('connections.address')), col('creation', t('connections.creation'), true), col('implementation', t('connections.implementation')), col('sessionCount', t('connections.sessions'))]}
          />
        );
      case 'sessions':
        return (
          <Listing<Session>
            part="sessions"
            screen="artemis-sessions"
            read={readSessions}
            rowKey={(r, i) => r.id ?? String(i)}
            columns={[col('id', t('sessions.id')), col('connectionId', t('sessions.connectionId')), col('user', t('sessions.user')), col('creation', t('sessions.creation'), true), col('consumerCount', t('sessions.consumers'))]}
          />
        );
      case 'produsers':
        return (
          <Listing<Producer>
            part="producers"
            screen="artemis-producers"
            read={readProducers}
            rowKey={(r, i) => `${r.sessionId ?? ''}/${r.addressName ?? ''}/${r.queueName ?? ''}/${i}`}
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
