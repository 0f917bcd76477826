// A ksqlDB stream, table or query: "Обзор", "Данные" (its fields, filtered
// by text), "Ksql", "Метрики" (streams and tables), "Топология" and
// "План выполнения" (queries) and "Ошибки" (a click shows the whole text).
import { useQuery } from '@tanstack/react-query';
import { Button, Descriptions, Input, Modal, Spin, Table, Tabs, Tag } from 'antd';
import { useState, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getQuery, getStream, getTable } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { CodeEditor } from '../../../editor';
import { useTexts } from '../../../i18n';
import { formatDate } from '../../../shared/date';
import { LoadFailed } from '../../../shared/LoadFailed';
import { useCluster } from '../../cluster';
import { componentKeys } from '../keys';
import { componentPaths, type KsqlKind } from '../paths';
import { componentTexts } from '../texts';
import { ComponentSection } from '../ui';
import { stateKey } from './ksql';
import '../components.css';

type Field = Model<'KsqlFieldDto'>;
type Short = Model<'KsqlShortQueryDto'>;
interface ErrorRow {
  key: number;
  first: string;
  second: string;
  timestamp?: number;
  text: string;
}

function Fields({ fields }: { fields: readonly Field[] | undefined }) {
  const t = useTexts(componentTexts);
  const [filter, setFilter] = useState('');
  const f = filter.trim().toLowerCase();
  const shown = (fields ?? []).filter((x) => !f || `${x.name ?? ''} ${x.type ?? ''}`.toLowerCase().includes(f));
  return (
    <div data-screen="kafka-ksql-fields">
      <Input.Search allowClear style={{ width: 300, marginBottom: 12 }} placeholder={t('ksql.fieldsFilter')} aria-label={t('ksql.fieldsFilter')} value={filter} onChange={(e) => setFilter(e.target.value)} />
      <Table<Field>
        size="small"
        rowKey={(x) => x.name ?? ''}
        dataSource={shown}
        pagination={false}
        locale={{ emptyText: t('ksql.noFields') }}
        columns={[
          { key: 'name', title: t('ksql.fieldName'), render: (_v, x) => x.name },
          { key: 'type', title: t('ksql.fieldType'), render: (_v, x) => x.type },
        ]}
      />
    </div>
  );
}

function Errors({ rows, query }: { rows: ErrorRow[]; query: boolean }) {
  const t = useTexts(componentTexts);
  const [shown, setShown] = useState<ErrorRow | null>(null);
  return (
    <div data-screen="kafka-ksql-errors">
      <Table<ErrorRow>
        size="small"
        rowKey="key"
        dataSource={rows}
        pagination={false}
        locale={{ emptyText: t('ksql.noErrors') }}
        onRow={(r) => ({ onClick: () => setShown(r), className: 'zevu-clickable-row' })}
        columns={[
          { key: 'first', title: query ? t('ksql.error') : t('ksql.errorName'), ellipsis: true, render: (_v, r) => <a href="#" onClick={(e) => e.preventDefault()}>{r.first}</a> },
          { key: 'second', title: query ? t('ksql.errorType') : t('ksql.errorValue'), render: (_v, r) => r.second },
          { key: 'date', title: t('ksql.date'), width: 180, render: (_v, r) => (r.timestamp ? formatDate(new Date(r.timestamp)) : '') },
        ]}
      />
      <Modal open={shown !== null} title={t('ksql.errorText')} onCancel={() => setShown(null)} footer={<Button onClick={() => setShown(null)}>{t('ksql.close')}</Button>} width={720}>
        <pre className="zevu-kafka-ksql-pre zevu-code">{shown?.text}</pre>
      </Modal>
    </div>
  );
}

function QueryTags({ list }: { list: readonly Short[] | undefined }) {
  const t = useTexts(componentTexts);
  return (
    <>
      {(list ?? []).map((q) => (
        <Tag key={q.id}>
          {q.id} · {t(`ksql.states.${stateKey(q.state)}`)}
        </Tag>
      ))}
    </>
  );
}

const Pre = ({ text, screen }: { text: string | undefined; screen: string }) => (
  <pre className="zevu-kafka-ksql-pre zevu-code" data-screen={screen}>
    {text ?? ''}
  </pre>
);

function Overview({ items }: { items: { key: string; label: string; value: ReactNode }[] }) {
  return <Descriptions bordered size="small" column={2} data-screen="kafka-ksql-overview" items={items.map((i) => ({ key: i.key, label: i.label, children: i.value }))} />;
}

function ResourceDetails({ kind, name }: { kind: 'streams' | 'tables'; name: string }) {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const read = useQuery({
    queryKey: componentKeys.ksqlItem(cluster.name, kind === 'streams' ? 'stream' : 'table', name),
    queryFn: () => (kind === 'streams' ? getStream({ brokerName: cluster.name, streamName: name }) : getTable({ brokerName: cluster.name, tableName: name })),
    refetchOnMount: 'always',
  });
  if (read.error) return <LoadFailed error={read.error} onRetry={() => void read.refetch()} />;
  const d = read.data;
  if (!d) return <Spin />;
  const errors: ErrorRow[] = (d.errors ?? []).map((e, i) => ({ key: i, first: e.name ?? '', second: e.value ?? '', timestamp: e.timestamp, text: `${e.name ?? ''}: ${e.value ?? ''}` }));
  return (
    <Tabs
      items={[
        {
          key: 'overview',
          label: t('ksql.overview'),
          children: (
            <Overview
              items={[
                { key: 'type', label: t('ksql.type'), value: d.type },
                { key: 'topic', label: t('ksql.topic'), value: d.topic?.name },
                { key: 'partitions', label: t('ksql.partitions'), value: d.topic?.partitions },
                { key: 'replication', label: t('ksql.replication'), value: d.topic?.replication },
                { key: 'reads', label: t('ksql.reads'), value: <QueryTags list={d.reads} /> },
                { key: 'writes', label: t('ksql.writesTo'), value: <QueryTags list={d.writes} /> },
                { key: 'constrains', label: t('ksql.constrains'), value: (d.constrains ?? []).join(', ') },
              ]}
            />
          ),
        },
        { key: 'data', label: t('ksql.data'), children: <Fields fields={d.fields} /> },
        { key: 'ksql', label: t('ksql.ksql'), children: <CodeEditor value={d.ksql ?? ''} language="sql" readOnly height={320} ariaLabel={t('ksql.ksql')} /> },
        {
          key: 'metrics',
          label: t('ksql.metrics'),
          children: (
            <Table
              size="small"
              data-screen="kafka-ksql-metrics"
              rowKey={(m) => m.name ?? ''}
              dataSource={d.metrics ?? []}
              pagination={false}
              locale={{ emptyText: t('ksql.noMetrics') }}
              columns={[
                { key: 'k', title: t('ksql.metricKey'), render: (_v, m) => m.name },
                { key: 'v', title: t('ksql.metricValue'), render: (_v, m) => m.value },
              ]}
            />
          ),
        },
        { key: 'errors', label: t('ksql.errors'), children: <Errors rows={errors} query={false} /> },
      ]}
    />
  );
}

function QueryDetails({ id }: { id: string }) {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const read = useQuery({ queryKey: componentKeys.ksqlItem(cluster.name, 'query', id), queryFn: () => getQuery({ brokerName: cluster.name, queryName: id }), refetchOnMount: 'always' });
  if (read.error) return <LoadFailed error={read.error} onRetry={() => void read.refetch()} />;
  const d = read.data;
  if (!d) return <Spin />;
  const errors: ErrorRow[] = (d.errors ?? []).map((e, i) => ({ key: i, first: e.error ?? '', second: e.type ?? '', timestamp: e.timestamp, text: e.error ?? '' }));
  return (
    <Tabs
      items={[
        {
          key: 'overview',
          label: t('ksql.overview'),
          children: (
            <Overview
              items={[
                { key: 'type', label: t('ksql.type'), value: d.type },
                { key: 'state', label: t('ksql.state'), value: t(`ksql.states.${stateKey(d.state)}`) },
                { key: 'sources', label: t('ksql.sources'), value: (d.sources ?? []).join(', ') },
                { key: 'sinks', label: t('ksql.sinks'), value: (d.sinks ?? []).join(', ') },
                { key: 'window', label: t('ksql.windowedType'), value: d.windowedType },
                { key: 'group', label: t('ksql.consumerGroup'), value: d.consumerGroup },
              ]}
            />
          ),
        },
        { key: 'data', label: t('ksql.data'), children: <Fields fields={d.fields} /> },
        { key: 'ksql', label: t('ksql.ksql'), children: <CodeEditor value={d.ksql ?? ''} language="sql" readOnly height={320} ariaLabel={t('ksql.ksql')} /> },
        { key: 'topology', label: t('ksql.topology'), children: <Pre text={d.topology} screen="kafka-ksql-topology" /> },
        { key: 'plan', label: t('ksql.plan'), children: <Pre text={d.plan} screen="kafka-ksql-plan" /> },
        { key: 'errors', label: t('ksql.errors'), children: <Errors rows={errors} query /> },
      ]}
    />
  );
}

function Item({ kind }: { kind: KsqlKind }) {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const params = useParams();
  const name = (kind === 'streams' ? params.streamName : kind === 'tables' ? params.tableName : params.queryId) ?? '';
  return (
    <div className="zevu-kafka-ksql-item" data-screen={`kafka-ksql-${kind}-item`}>
      <div className="zevu-kafka-component-head">
        <Button onClick={() => navigate(componentPaths.ksql(cluster.name, kind))}>{t('back')}</Button>
        <h3>{name}</h3>
      </div>
      {kind === 'queries' ? <QueryDetails id={name} /> : <ResourceDetails kind={kind} name={name} />}
    </div>
  );
}

function Section({ kind }: { kind: KsqlKind }) {
  const t = useTexts(componentTexts);
  return (
    <ComponentSection has={(c) => c.hasKsqlDbConfigured} missing={t('notConfigured.ksql')}>
      <Item kind={kind} />
    </ComponentSection>
  );
}

export const StreamPage = () => <Section kind="streams" />;
export const TablePage = () => <Section kind="tables" />;
export const QueryPage = () => <Section kind="queries" />;
