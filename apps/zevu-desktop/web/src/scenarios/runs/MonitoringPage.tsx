// "/ui/scenarios/monitoring": the launch statistics (stacked bars by date
// with a range brush, and the ring of successful against failed runs), the
// launch dynamics (an area by date), the three counters, and the table of
// every scenario's latest run. Everything is read afresh whenever the page
// is shown.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Alert, Empty, Table, type TableProps } from 'antd';
import { useMemo } from 'react';
import { useNavigate } from 'react-router';
import { Area, AreaChart, Bar, BarChart, Brush, CartesianGrid, Cell, Legend, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { getScenariosChart1, getScenariosChart2, getScenariosChart3, getScenariosMonitoring, type GetScenariosMonitoringParams } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { PageTitle } from '../../shared/PageTitle';
import { useTexts } from '../../i18n';
import { LoadFailed } from '../../shared/LoadFailed';
import { ReadState } from '../../shared/listParts';
import { scenariosKeys } from '../keys';
import { chartDateLabel, INVALID_DATE, runDateText } from './format';
import { putTableChange, sortOrderOf, StatusTag, tableOrderOf, useDurationWords, usePageParams } from './parts';
import { runsTexts } from './texts';
import { listTexts } from '../workspace/texts';
import { scenariosPaths } from '../paths';

type Row = Model<'ScenarioMonitoringDto'>;

const GREEN = '#43A047';
const RED = '#F53924';
const ORANGE = '#f37022';
const MONTHS = ['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9', 'm10', 'm11', 'm12'] as const;
const fresh = { staleTime: 0, gcTime: 0, refetchOnMount: 'always' as const };

function useMonths(): string[] {
  const t = useTexts(runsTexts);
  return MONTHS.map((m) => t(`monitoring.months.${m}`));
}

/** The chart's points with their labels; "Invalid date format" when a date has another form. */
function labelled<T extends { date?: string }>(items: readonly T[] | undefined, months: string[]): { points: (T & { label: string })[] } | { error: string } {
  try {
    const sorted = [...(items ?? [])].sort((a, b) => (a.date ?? '').localeCompare(b.date ?? ''));
    return { points: sorted.map((i) => ({ ...i, label: chartDateLabel(i.date ?? '', months) })) };
  } catch {
    return { error: INVALID_DATE };
  }
}

function LaunchStatistics() {
  const t = useTexts(runsTexts);
  const months = useMonths();
  const q = useQuery({ queryKey: scenariosKeys.chart(1), queryFn: () => getScenariosChart1({ scenariosChart1RequestDto: {} }), ...fresh });
  const data = useMemo(() => labelled(q.data?.items, months), [q.data, months]);
  const total = 'points' in data ? data.points.reduce((s, p) => s + (p.totalLaunch ?? 0), 0) : 0;
  const failed = 'points' in data ? data.points.reduce((s, p) => s + (p.unsuccessfulLaunch ?? 0), 0) : 0;
  const ring = [
    { name: t('monitoring.succeeded'), value: total - failed, color: GREEN },
    { name: t('monitoring.failed'), value: failed, color: RED },
  ].filter((s) => s.value > 0);
  return (
    <section className="zevu-run-panel" aria-labelledby="scn-stats-title" data-panel="statistics">
      <h3 id="scn-stats-title">{t('monitoring.stats')}</h3>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {'error' in data ? (
          <Alert type="error" showIcon message={data.error} role="alert" />
        ) : !data.points.length ? (
          <Empty className="zevu-run-chart-empty" description={t('monitoring.noData')} />
        ) : (
          <div className="zevu-run-stats">
            <div className="zevu-run-stats-bars" data-chart="launches">
              <ResponsiveContainer width="100%" height={250} initialDimension={{ width: 480, height: 250 }}>
                <BarChart data={data.points} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
                  <CartesianGrid strokeDasharray="3 3" />
                  <XAxis dataKey="label" />
                  <YAxis allowDecimals={false} />
                  <Tooltip />
                  <Legend />
                  <Bar dataKey="totalLaunch" name={t('monitoring.total')} stackId="runs" fill={GREEN} barSize={20} isAnimationActive={false} />
                  <Bar dataKey="unsuccessfulLaunch" name={t('monitoring.failed')} stackId="runs" fill={RED} barSize={20} isAnimationActive={false} />
                  <Brush dataKey="label" height={20} stroke={ORANGE} />
                </BarChart>
              </ResponsiveContainer>
            </div>
            <div data-chart="ring">
              <PieChart width={250} height={250}>
                <Pie data={ring} dataKey="value" nameKey="name" innerRadius={75} outerRadius={100} isAnimationActive={false}>
                  {ring.map((s) => (
                    <Cell key={s.name} fill={s.color} />
                  ))}
                </Pie>
                <Tooltip />
                <Legend />
              </PieChart>
            </div>
          </div>
        )}
      </ReadState>
    </section>
  );
}

function LaunchDynamics() {
  const t = useTexts(runsTexts);
  const months = useMonths();
  const q = useQuery({ queryKey: scenariosKeys.chart(2), queryFn: () => getScenariosChart2({ scenariosChart2RequestDto: {} }), ...fresh });
  const data = useMemo(() => labelled(q.data?.items, months), [q.data, months]);
  return (
    <section className="zevu-run-panel" aria-labelledby="scn-dynamics-title" data-panel="dynamics">
      <h3 id="scn-dynamics-title">{t('monitoring.dynamics')}</h3>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        {'error' in data ? (
          <Alert type="error" showIcon message={data.error} role="alert" />
        ) : !data.points.length ? (
          <Empty className="zevu-run-chart-empty" description={t('monitoring.noData')} />
        ) : (
          <div data-chart="dynamics">
            <ResponsiveContainer width="100%" height={250} initialDimension={{ width: 480, height: 250 }}>
              <AreaChart data={data.points} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
                <CartesianGrid strokeDasharray="3 3" />
                <XAxis dataKey="label" />
                <YAxis allowDecimals={false} />
                <Tooltip />
                <Area type="monotone" dataKey="totalLaunch" name={t('monitoring.total')} stroke={ORANGE} fill={ORANGE} fillOpacity={0.3} dot={{ r: 3, fill: ORANGE }} isAnimationActive={false} />
              </AreaChart>
            </ResponsiveContainer>
          </div>
        )}
      </ReadState>
    </section>
  );
}

function StatusSummary() {
  const t = useTexts(runsTexts);
  const q = useQuery({ queryKey: scenariosKeys.chart(3), queryFn: () => getScenariosChart3(), ...fresh });
  const first = q.data?.items?.[0];
  const counters = [
    { key: 'total', label: t('monitoring.all'), value: first?.total ?? 0 },
    { key: 'run', label: t('monitoring.active'), value: first?.run ?? 0 },
    { key: 'error', label: t('monitoring.withError'), value: first?.error ?? 0 },
  ];
  return (
    <section className="zevu-run-panel" aria-labelledby="scn-summary-title" data-panel="summary">
      <h3 id="scn-summary-title">{t('monitoring.summary')}</h3>
      <ReadState pending={q.isPending} error={q.error} onRetry={() => void q.refetch()}>
        <dl className="zevu-run-counters">
          {counters.map((c) => (
            <div key={c.key} className="zevu-run-counter" data-counter={c.key}>
              <dt className="zevu-run-counter-label">{c.label}</dt>
              <dd className="zevu-run-counter-value" style={{ margin: 0 }}>
                {c.value}
              </dd>
            </div>
          ))}
        </dl>
      </ReadState>
    </section>
  );
}

const SORTABLE = ['NAME', 'START_TIME', 'END_TIME', 'STATE', 'DURATION'] as const;

function MonitoringTable() {
  const t = useTexts(runsTexts);
  const navigate = useNavigate();
  const duration = useDurationWords();
  const { params, changeAddress, page, perPage } = usePageParams(20);
  const sortBy = SORTABLE.find((s) => s === params.get('sortBy'));
  const sortOrder = sortOrderOf(tableOrderOf(params.get('sortOrder')));
  const query: GetScenariosMonitoringParams = { page, perPage };
  if (sortBy) query.sortBy = sortBy;
  if (sortOrder) query.sortOrder = sortOrder;
  const q = useQuery({ queryKey: scenariosKeys.monitoringTable({ ...query }), queryFn: () => getScenariosMonitoring(query), ...fresh, placeholderData: keepPreviousData });
  const order = tableOrderOf(params.get('sortOrder'));
  const sorted = (key: (typeof SORTABLE)[number]) => ({ sorter: true, sortOrder: sortBy === key ? order : null });
  const columns: TableProps<Row>['columns'] = [
    { key: 'NAME', title: t('monitoring.name'), dataIndex: 'name', ...sorted('NAME') },
    { key: 'START_TIME', title: t('history.start'), dataIndex: 'startTime', ...sorted('START_TIME'), render: (v: string) => runDateText(v) },
    { key: 'END_TIME', title: t('history.end'), dataIndex: 'endTime', ...sorted('END_TIME'), render: (v: string) => runDateText(v) },
    { key: 'STATE', title: t('history.state'), dataIndex: 'state', ...sorted('STATE'), render: (v: Row['state']) => <StatusTag status={v} /> },
    { key: 'DURATION', title: t('history.duration'), dataIndex: 'duration', ...sorted('DURATION'), render: (v: number | undefined) => duration(v) },
    { key: 'created', title: t('monitoring.created'), dataIndex: 'creationTime', render: (v: string) => runDateText(v) },
    { key: 'initiator', title: t('history.initiator'), dataIndex: 'initiator', render: (v: string) => (v === 'USER' || v === 'SCHEDULE' ? t(`launchType.${v}`) : v) },
  ];
  const onChange: TableProps<Row>['onChange'] = (pagination, _f, sorter, { action }) =>
    changeAddress((next) => putTableChange(next, pagination, sorter, action));
  return (
    <>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Row>
        className="zevu-run-table zevu-monitoring-table"
        aria-label={t('monitoring.table')}
        rowKey="id"
        size="small"
        loading={q.isPending || (q.isFetching && q.isPlaceholderData)}
        dataSource={q.data?.items ?? []}
        columns={columns}
        onChange={onChange}
        onRow={(r) => ({ onDoubleClick: () => r.id !== undefined && navigate(scenariosPaths.scenario(r.id)) })}
        locale={{ emptyText: <Empty description={t('monitoring.noData')} /> }}
        pagination={{ current: page, pageSize: perPage, total: (q.data?.pageCount ?? 1) * perPage, showSizeChanger: false, hideOnSinglePage: true }}
      />
    </>
  );
}

export default function MonitoringPage() {
  const list = useTexts(listTexts);
  return (
    <div className="zevu-screen zevu-run-page" data-screen="scenario-monitoring">
      <PageTitle>
        <h2 className="zevu-page-title">{list('title')}</h2>
      </PageTitle>
      <div className="zevu-run-panels">
        <LaunchStatistics />
        <div className="zevu-run-side-panels">
          <StatusSummary />
          <LaunchDynamics />
        </div>
      </div>
      <MonitoringTable />
    </div>
  );
}
