// "/ui/scenarios/list/:scenarioId/versions": the stored versions of one
// scenario (the actual one marked, without a menu); the others are made
// actual or deleted after a question; a row opens that version in the editor.
import { MoreOutlined } from '@ant-design/icons';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Dropdown, Empty, Table, type MenuProps, type TableProps } from 'antd';
import { useNavigate, useParams } from 'react-router';
import { changeVersion, deleteVersion, getScenarioVersions } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { confirmDialog } from '../../shared/confirm';
import { PageTitle } from '../../shared/PageTitle';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { LoadFailed } from '../../shared/LoadFailed';
import { scenariosKeys } from '../keys';
import { runDate } from './format';
import { Crumbs, usePageParams } from './parts';
import { runsTexts } from './texts';
import { scenariosPaths } from '../paths';

type Version = Model<'ScenarioVersionDto'>;

export default function VersionsPage() {
  const t = useTexts(runsTexts);
  const { scenarioId = '' } = useParams();
  const id = Number(scenarioId);
  const navigate = useNavigate();
  const qc = useQueryClient();
  const fail = useFailure();
  const { changeAddress, page, perPage } = usePageParams(20);
  const q = useQuery({
    queryKey: scenariosKeys.versionsPage(id, page, perPage),
    queryFn: () => getScenarioVersions({ scenarioId: id, page, perPage }),
    enabled: Number.isInteger(id),
    refetchOnMount: 'always',
    placeholderData: keepPreviousData,
  });
  const reread = () => readAnew(qc, scenariosKeys.versions(id));

  const act = (v: Version, key: string, opener: HTMLElement | null) => {
    if (v.id === undefined) return;
    const versionId = v.id;
    if (key === 'actual') {
      void changeVersion({ scenarioId: id, versionId })
        .then(() => {
          showSuccess(t('versions.madeActual'));
          void reread();
          void readAnew(qc, scenariosKeys.one(id));
          void readAnew(qc, scenariosKeys.list());
        })
        .catch(fail);
    } else if (key === 'delete') {
      confirmDialog({
        message: t('versions.ask', { version: versionId }),
        returnFocus: opener,
        onConfirm: async () => {
          try {
            await deleteVersion({ scenarioId: id, versionId });
            showSuccess(t('versions.deleted'));
            await reread();
          } catch (e) {
            fail(e);
          }
        },
      });
    }
  };

  const columns: TableProps<Version>['columns'] = [
    {
      key: 'version',
      title: t('versions.version'),
      dataIndex: 'version',
      render: (hash: string | undefined, v) => {
        const short = (hash ?? '').slice(-6);
        return v.actual ? (
          <span className="zevu-run-actual" data-actual="true">
            <span className="zevu-run-dot" role="img" aria-label={t('versions.actual')} title={t('versions.actual')} />
            {short}
          </span>
        ) : (
          <span>{short}</span>
        );
      },
    },
    { key: 'name', title: t('versions.name'), dataIndex: 'name' },
    { key: 'created', title: t('versions.created'), dataIndex: 'created', render: (d: Date | undefined) => runDate(d instanceof Date ? d : null) },
    { key: 'timeout', title: t('versions.timeout'), dataIndex: 'timeout', render: (v: string | undefined) => (v ? v : '—') },
    {
      key: 'actions',
      width: 56,
      title: <span className="zevu-sr-only">{t('versions.menu', { version: '' })}</span>,
      render: (_: unknown, v) => {
        if (v.actual) return null;
        const items: MenuProps['items'] = [
          { key: 'actual', label: t('versions.makeActual') },
          { key: 'delete', label: t('versions.delete'), danger: true },
        ];
        return (
          <Dropdown
            trigger={['click']}
            menu={{
              items,
              onClick: ({ key, domEvent }) => {
                domEvent.stopPropagation();
                act(v, key, document.activeElement instanceof HTMLElement ? document.activeElement : null);
              },
            }}
          >
            <Button type="text" size="small" aria-label={t('versions.menu', { version: v.id ?? '' })} icon={<MoreOutlined />} onClick={(e) => e.stopPropagation()} />
          </Dropdown>
        );
      },
    },
  ];

  return (
    <div className="zevu-screen zevu-run-page" data-screen="scenario-versions">
      <PageTitle>
        <h2 className="zevu-page-title">{t('versions.title')}</h2>
      </PageTitle>
      <Crumbs id={scenarioId} name={q.data?.name} />
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Version>
        className="zevu-run-table zevu-versions-table"
        aria-label={t('versions.table')}
        rowKey="id"
        size="small"
        loading={q.isPending || (q.isFetching && q.isPlaceholderData)}
        dataSource={q.data?.versions ?? []}
        columns={columns}
        onRow={(v) => ({ onClick: () => navigate(scenariosPaths.scenario(id), { state: { versionId: v.id, timeout: v.timeout } }) })}
        locale={{ emptyText: <Empty description={t('versions.empty')} /> }}
        pagination={{
          current: page,
          pageSize: perPage,
          total: (q.data?.pageCount ?? 1) * perPage,
          showSizeChanger: false,
          hideOnSinglePage: true,
          onChange: (p) => changeAddress((next) => void next.set('page', String(p))),
        }}
      />
    </div>
  );
}
