// One subject: "Обзор" (the highest version's facts and schema), "Структура"
// (the objects of a chosen version, rows expanding into their fields) and
// "Все версии" (view, update from, delete).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Button, Drawer, Pagination, Select, Space, Spin, Table, Tabs } from 'antd';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { deleteSubjectVersion, getAllSchemasVersions, getStructureForSubjectVersion, getSubjectConfig } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { CodeEditor } from '../../../editor';
import { showSuccess } from '../../../shared/toast';
import { useTexts } from '../../../i18n';
import { LoadFailed } from '../../../shared/LoadFailed';
import { useCluster } from '../../cluster';
import { kafkaPaths } from '../../paths';
import { componentKeys } from '../keys';
import { schemaPreview, shownSchema } from '../naming';
import { componentTexts } from '../texts';
import { ComponentSection, useQuestion } from '../ui';
import { UpdateSchemaDrawer, type SchemaVersionRef } from './UpdateSchemaDrawer';
import '../components.css';

type Version = Model<'KafkaSrSchema'>;
type SrObject = Model<'KafkaSrObject'>;

function Structure({ cluster, subject, versions }: { cluster: string; subject: string; versions: number[] }) {
  const t = useTexts(componentTexts);
  const highest = versions.length ? Math.max(...versions) : undefined;
  const [version, setVersion] = useState<number | undefined>(highest);
  const [page, setPage] = useState(1);
  const v = version ?? highest;
  const query = { brokerName: cluster, subjectName: subject, version: v ?? 0, page, perPage: 20 };
  const structure = useQuery({ queryKey: componentKeys.subjectPart(cluster, subject, 'structure', query), queryFn: () => getStructureForSubjectVersion(query), enabled: v !== undefined });
  return (
    <div data-screen="kafka-sr-structure">
      <Select<number>
        style={{ width: 260, marginBottom: 12 }}
        aria-label={t('sr.versionSelect')}
        value={v}
        onChange={(n) => { setVersion(n); setPage(1); }}
        options={[...versions].sort((a, b) => b - a).map((n) => ({ value: n, label: n === highest ? t('sr.versionCurrent', { version: n }) : t('sr.versionOther', { version: n }) }))}
      />
      {structure.error ? <LoadFailed error={structure.error} onRetry={() => void structure.refetch()} /> : null}
      <Table<SrObject>
        size="small"
        rowKey={(o) => `${o.name}:${o.type}`}
        loading={structure.isFetching}
        dataSource={structure.error ? [] : (structure.data?.objects ?? [])}
        pagination={false}
        locale={{ emptyText: t('sr.noStructure') }}
        expandable={{
          rowExpandable: (o) => !!o.fields?.length,
          expandedRowRender: (o) => (
            <Table size="small" rowKey="name" pagination={false} dataSource={o.fields ?? []} columns={[{ key: 'n', title: t('sr.fieldName'), dataIndex: 'name' }, { key: 't', title: t('sr.fieldType'), dataIndex: 'type' }]} />
          ),
        }}
        columns={[{ key: 'n', title: t('sr.fieldName'), dataIndex: 'name' }, { key: 't', title: t('sr.fieldType'), dataIndex: 'type' }]}
      />
      <Pagination className="zevu-kafka-pager" current={page} pageSize={20} total={(structure.data?.pageCount ?? 1) * 20} onChange={setPage} />
    </div>
  );
}

function Subject() {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const subject = useParams().subjectName ?? '';
  const navigate = useNavigate();
  const qc = useQueryClient();
  const [tab, setTab] = useState('overview');
  const [updating, setUpdating] = useState<SchemaVersionRef | null>(null);
  const [viewing, setViewing] = useState<Version | null>(null);
  const [page, setPage] = useState(1);
  const [ask, question] = useQuestion();
  const editable = cluster.may('canEditSchemaRegistryKafkaBroker');
  const config = useQuery({ queryKey: componentKeys.subjectPart(cluster.name, subject, 'config'), queryFn: () => getSubjectConfig({ brokerName: cluster.name, subjectName: subject }), refetchOnMount: 'always' });
  const vQuery = { brokerName: cluster.name, subjectName: subject, page, perPage: 20 };
  const versions = useQuery({ queryKey: componentKeys.subjectPart(cluster.name, subject, 'versions', vQuery), queryFn: () => getAllSchemasVersions(vQuery), enabled: tab === 'versions', placeholderData: (p) => p });
  const refresh = () => readAnew(qc, componentKeys.sr(cluster.name));
  const c = config.data;
  const highest = c?.versions?.length ? Math.max(...c.versions) : c?.latestVersion;

  const overview = config.error ? (
    <LoadFailed error={config.error} onRetry={() => void config.refetch()} />
  ) : !c ? (
    <Spin />
  ) : (
    <div data-screen="kafka-sr-overview">
      <dl className="zevu-kafka-sr-props">
        <dt>{t('sr.currentVersion')}</dt>
        <dd>{highest}</dd>
        <dt>{t('sr.totalVersions')}</dt>
        <dd>{c.versionCount ?? c.versions?.length ?? 0}</dd>
        <dt>{t('sr.compatibility')}</dt>
        <dd>{c.compatibility}</dd>
        <dt>{t('sr.type')}</dt>
        <dd>{c.schemaType}</dd>
        <dt>{t('sr.schemaId')}</dt>
        <dd>{c.keySchemaId}</dd>
      </dl>
      {editable ? (
        <Button type="primary" style={{ marginBottom: 12 }} onClick={() => setUpdating({ version: highest ?? 1, schema: c.schema, schemaType: c.schemaType })}>
          {t('sr.update')}
        </Button>
      ) : null}
      <CodeEditor value={shownSchema(c.schema, c.schemaType)} readOnly schemaType={c.schemaType} height={420} ariaLabel={t('sr.schema')} />
    </div>
  );

  const all = (
    <div data-screen="kafka-sr-versions">
      {versions.error ? <LoadFailed error={versions.error} onRetry={() => void versions.refetch()} /> : null}
      <Table<Version>
        size="small"
        rowKey="version"
        className="zevu-kafka-sr-versions"
        loading={versions.isFetching}
        // A soft-deleted version is gone for the user.
        dataSource={versions.error ? [] : (versions.data?.versions ?? []).filter((v) => !v.deleted)}
        pagination={false}
        locale={{ emptyText: t('sr.noVersions') }}
        expandable={{ rowExpandable: (v) => (v.schema?.length ?? 0) > 300, expandedRowRender: (v) => <pre className="zevu-code">{v.schema}</pre> }}
        columns={[
          { key: 'id', title: t('sr.id'), render: (_x, v) => v.schemaId },
          { key: 'version', title: t('sr.version'), render: (_x, v) => v.version },
          { key: 'schema', title: t('sr.schema'), render: (_x, v) => <code className="zevu-code">{schemaPreview(v.schema)}</code> },
          {
            key: 'actions',
            title: t('actions'),
            render: (_x, v) => (
              <Space>
                <Button size="small" onClick={() => setViewing(v)}>{t('sr.view')}</Button>
                {editable ? <Button size="small" onClick={() => setUpdating({ version: v.version ?? 1, schema: v.schema, schemaType: v.schemaType })}>{t('sr.update')}</Button> : null}
                {editable ? (
                  <Button
                    size="small"
                    danger
                    onClick={() =>
                      ask({
                        text: t('sr.deleteVersionAsk', { version: v.version }),
                        run: async () => {
                          await deleteSubjectVersion({ brokerName: cluster.name, subjectName: subject, version: v.version ?? 0 });
                          showSuccess(t('sr.versionDeleted'));
                          void refresh();
                        },
                      })
                    }
                  >
                    {t('sr.delete')}
                  </Button>
                ) : null}
              </Space>
            ),
          },
        ]}
      />
      <Pagination className="zevu-kafka-pager" current={page} pageSize={20} total={(versions.data?.pageCount ?? 1) * 20} onChange={setPage} />
    </div>
  );

  return (
    <div className="zevu-kafka-sr-subject" data-screen="kafka-sr-subject">
      <div className="zevu-kafka-component-head">
        <Button onClick={() => navigate(`${kafkaPaths.cluster(cluster.name)}/schema-registry`)}>{t('back')}</Button>
        <h3>{subject}</h3>
      </div>
      <Tabs
        activeKey={tab}
        onChange={setTab}
        items={[
          { key: 'overview', label: t('sr.overview'), children: overview },
          { key: 'structure', label: t('sr.structure'), children: c ? <Structure cluster={cluster.name} subject={subject} versions={c.versions ?? (highest ? [highest] : [])} /> : <Spin /> },
          { key: 'versions', label: t('sr.versions'), children: all },
        ]}
      />
      <UpdateSchemaDrawer cluster={cluster.name} subject={subject} shown={updating} onClose={() => setUpdating(null)} onCreated={() => void refresh()} />
      <Drawer open={viewing !== null} onClose={() => setViewing(null)} title={t('sr.viewTitle')} width={720} destroyOnHidden>
        <CodeEditor value={shownSchema(viewing?.schema, viewing?.schemaType)} readOnly schemaType={viewing?.schemaType} height={600} ariaLabel={t('sr.schema')} />
      </Drawer>
      {question}
    </div>
  );
}

export default function SubjectPage() {
  const t = useTexts(componentTexts);
  return (
    <ComponentSection has={(c) => c.hasSchemaRegistryConfigured} missing={t('notConfigured.sr')}>
      <Subject />
    </ComponentSection>
  );
}
