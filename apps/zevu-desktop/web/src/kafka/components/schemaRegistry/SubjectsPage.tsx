// The cluster's Schema Registry subjects: paged on the server ("page",
// "perPage", "q" in the address), compatibility changes, deletion and the
// "Создание схемы" sidebar.
import { MoreOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Button, Dropdown, Input, Pagination, Table, Tag } from 'antd';
import { useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { customizeSubjectConfig, deleteSubject, getAllSubjects } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { useChangeAddress } from '../../../shared/addressNow';
import { LoadFailed } from '../../../shared/LoadFailed';
import { useCluster } from '../../cluster';
import { kafkaPaths } from '../../paths';
import { componentKeys } from '../keys';
import { COMPATIBILITY_MODES } from '../naming';
import { componentTexts } from '../texts';
import { ComponentSection, useQuestion } from '../ui';
import { CreateSchemaDrawer } from './CreateSchemaDrawer';
import '../components.css';

type Subject = Model<'KafkaSrSubject'>;

function Subjects() {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const navigate = useNavigate();
  const qc = useQueryClient();
  const fail = useFailure();
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const [search, setSearch] = useState(params.get('q') ?? '');
  const [creating, setCreating] = useState(false);
  const [ask, question] = useQuestion();
  const page = Number(params.get('page') ?? 1) || 1;
  const perPage = Number(params.get('perPage') ?? 20) || 20;
  const q = params.get('q') ?? '';
  const query = { brokerName: cluster.name, page, perPage, ...(q ? { search: q } : {}) };
  const list = useQuery({ queryKey: componentKeys.subjects(cluster.name, query), queryFn: () => getAllSubjects(query), placeholderData: (p) => p, refetchOnMount: 'always' });
  const editable = cluster.may('canEditSchemaRegistryKafkaBroker');
  const refresh = () => readAnew(qc, componentKeys.sr(cluster.name));
  const setQuery = (next: Record<string, string | number>) =>
    changeAddress((p) => {
      for (const [k, v] of Object.entries(next)) (v === '' ? p.delete(k) : p.set(k, String(v)));
    });

  const changeCompatibility = async (s: Subject, compatibility: Model<'KafkaSrCompatibilityModeEnum'>) => {
    try {
      await customizeSubjectConfig({ brokerName: cluster.name, subjectName: s.subject ?? '', kafkaSrConfig: { compatibility } });
      showSuccess(t('sr.compatibilityUpdated'));
      void refresh();
    } catch (e) {
      fail(e);
    }
  };

  return (
    <div className="zevu-kafka-sr" data-screen="kafka-sr-subjects">
      <div className="zevu-kafka-component-head">
        <Input.Search
          allowClear
          style={{ width: 300 }}
          placeholder={t('sr.search')}
          aria-label={t('sr.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onSearch={(v) => setQuery({ q: v.trim(), page: 1 })}
        />
        {editable ? (
          <Button type="primary" onClick={() => setCreating(true)} className="zevu-kafka-sr-add">
            {t('sr.add')}
          </Button>
        ) : null}
      </div>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <Table<Subject>
        size="small"
        rowKey="subject"
        className="zevu-kafka-sr-table"
        loading={list.isFetching}
        dataSource={list.error ? [] : (list.data?.subjects ?? [])}
        pagination={false}
        locale={{ emptyText: t('sr.empty') }}
        onRow={(s) => ({ onClick: () => navigate(kafkaPaths.subject(cluster.name, s.subject ?? '')), className: 'zevu-clickable-row' })}
        columns={[
          { key: 'type', title: t('sr.format'), width: 110, render: (_v, s) => <Tag>{s.schemaType}</Tag> },
          { key: 'name', title: t('sr.name'), render: (_v, s) => <a href={kafkaPaths.subject(cluster.name, s.subject ?? '')} onClick={(e) => e.preventDefault()}>{s.subject}</a> },
          { key: 'compatibility', title: t('sr.compatibility'), render: (_v, s) => s.compatibility },
          { key: 'version', title: t('sr.version'), render: (_v, s) => s.latestVersion },
          { key: 'count', title: t('sr.count'), render: (_v, s) => s.availableVersions?.length ?? 0 },
          {
            key: 'actions',
            width: 50,
            title: <span className="zevu-sr-only">{t('actions')}</span>,
            render: (_v, s) =>
              editable ? (
                <span onClick={(e) => e.stopPropagation()}>
                  <Dropdown
                    trigger={['click']}
                    menu={{
                      items: [
                        {
                          key: 'compatibility',
                          label: t('sr.changeCompatibility'),
                          children: COMPATIBILITY_MODES.filter((m) => m !== s.compatibility).map((m) => ({ key: m, label: m })),
                        },
                        { key: 'delete', label: t('sr.delete'), danger: true },
                      ],
                      onClick: ({ key, keyPath }) => {
                        if (key === 'delete') {
                          ask({
                            text: t('sr.deleteAsk', { schemaName: s.subject }),
                            run: async () => {
                              await deleteSubject({ brokerName: cluster.name, subjectName: s.subject ?? '' });
                              showSuccess(t('sr.deleted'));
                              void refresh();
                            },
                          });
                        } else if (keyPath.includes('compatibility')) void changeCompatibility(s, key as Model<'KafkaSrCompatibilityModeEnum'>);
                      },
                    }}
                  >
                    <Button type="text" size="small" icon={<MoreOutlined />} aria-label={t('rowActions', { name: s.subject })} className="zevu-kafka-row-menu" />
                  </Dropdown>
                </span>
              ) : null,
          },
        ]}
      />
      <Pagination
        className="zevu-kafka-pager"
        current={page}
        pageSize={perPage}
        total={(list.data?.pageCount ?? 1) * perPage}
        showSizeChanger
        onChange={(p, size) => setQuery({ page: size !== perPage ? 1 : p, perPage: size })}
      />
      <CreateSchemaDrawer open={creating} onClose={() => setCreating(false)} cluster={cluster.name} onCreated={() => void refresh()} />
      {question}
    </div>
  );
}

export default function SubjectsPage() {
  const t = useTexts(componentTexts);
  return (
    <ComponentSection has={(c) => c.hasSchemaRegistryConfigured} missing={t('notConfigured.sr')}>
      <Subjects />
    </ComponentSection>
  );
}
