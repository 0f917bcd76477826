// "/ui/scenarios/list/:scenarioId/history": the runs of one scenario, with
// the filter ("Фильтр"), server-side sorting by the two dates and the
// duration, and server-side pages; filter, sort and page live in the address.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Button, DatePicker, Empty, Form, Select, Table, type TableProps } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useState } from 'react';
import { useLocation, useParams } from 'react-router';
import { getScenarioHistory } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { PageTitle } from '../../shared/PageTitle';
import { useTexts } from '../../i18n';
import { FieldRow } from '../../shared/form';
import { LoadFailed } from '../../shared/LoadFailed';
import { scenariosKeys } from '../keys';
import { LAUNCH_STATES, runDateText } from './format';
import { DATE_KINDS, emptyFilter, FILTER_PARAMS, filterMissing, filterOf, historyQuery, LAUNCH_TYPES, withFilter, type HistoryFilter } from './history';
import { Crumbs, putTableChange, StateTag, tableOrderOf, useDurationWords, usePageParams } from './parts';
import { runsTexts } from './texts';

type Run = Model<'ScenarioHistoryDto'>;

const PICKER_FORMAT = 'DD-MM-YYYY HH:mm:ss';

function navName(state: unknown): string | undefined {
  if (state && typeof state === 'object' && 'name' in state && typeof state.name === 'string') return state.name;
  return undefined;
}

export default function HistoryPage() {
  const t = useTexts(runsTexts);
  const { scenarioId = '' } = useParams();
  const id = Number(scenarioId);
  const loc = useLocation();
  const name = navName(loc.state);
  const { params, changeAddress, page, perPage } = usePageParams(15);
  const [showFilter, setShowFilter] = useState(() => FILTER_PARAMS.some((k) => params.has(k)));
  const query = historyQuery(id, params, page, perPage);
  const runs = useQuery({
    queryKey: scenariosKeys.historyPage(id, { ...query, startDate: query.startDate?.toISOString(), endDate: query.endDate?.toISOString() }),
    queryFn: () => getScenarioHistory(query),
    enabled: Number.isInteger(id),
    staleTime: 0,
    gcTime: 0,
    refetchOnMount: 'always',
    placeholderData: keepPreviousData,
  });
  const duration = useDurationWords();

  const sortBy = params.get('sortBy');
  const order = tableOrderOf(params.get('sortOrder'));
  const columns: TableProps<Run>['columns'] = [
    { key: 'START_TIME', title: t('history.start'), dataIndex: 'startTime', sorter: true, sortOrder: sortBy === 'START_TIME' ? order : null, render: (v: string) => runDateText(v) || '-' },
    { key: 'END_TIME', title: t('history.end'), dataIndex: 'endTime', sorter: true, sortOrder: sortBy === 'END_TIME' ? order : null, render: (v: string) => runDateText(v) || '-' },
    { key: 'state', title: t('history.state'), dataIndex: 'state', render: (v: Run['state']) => <StateTag state={v} /> },
    { key: 'DURATION', title: t('history.duration'), dataIndex: 'duration', sorter: true, sortOrder: sortBy === 'DURATION' ? order : null, render: (v: number | undefined) => duration(v) },
    { key: 'initiator', title: t('history.initiator'), dataIndex: 'initiator', render: (v: string) => (v === 'USER' || v === 'SCHEDULE' ? t(`launchType.${v}`) : v) },
  ];
  // The page keeps the state it was opened with (the scenario's name).
  const keep = { state: loc.state };
  const onChange: TableProps<Run>['onChange'] = (pagination, _filters, sorter, { action }) =>
    changeAddress((next) => putTableChange(next, pagination, sorter, action), keep);

  return (
    <div className="zevu-screen zevu-run-page" data-screen="scenario-history">
      <PageTitle>
        <h2 className="zevu-page-title">{t('history.title')}</h2>
      </PageTitle>
      <Crumbs id={scenarioId} name={name} />
      <div className="zevu-run-toolbar">
        <Button type="link" className="zevu-run-filter-toggle" aria-expanded={showFilter} aria-controls="scn-history-filter" onClick={() => setShowFilter(!showFilter)}>
          {t('history.filter')}
        </Button>
      </div>
      {showFilter ? (
        <Filter
          initial={filterOf(params)}
          onConfirm={(f) => changeAddress((now) => withFilter(now, f), keep)}
          onClear={() =>
            changeAddress((next) => {
              for (const k of FILTER_PARAMS) next.delete(k);
              next.set('page', '1');
            }, keep)
          }
        />
      ) : null}
      {runs.error ? <LoadFailed error={runs.error} onRetry={() => void runs.refetch()} /> : null}
      <Table<Run>
        className="zevu-run-table zevu-history-table"
        aria-label={t('history.table')}
        rowKey="id"
        size="small"
        loading={runs.isPending || (runs.isFetching && runs.isPlaceholderData)}
        dataSource={runs.data?.items ?? []}
        columns={columns}
        onChange={onChange}
        locale={{ emptyText: <Empty description={t('monitoring.noData')} /> }}
        pagination={{ current: page, pageSize: perPage, total: (runs.data?.pageCount ?? 1) * perPage, showSizeChanger: false, hideOnSinglePage: true }}
      />
    </div>
  );
}

function Filter({ initial, onConfirm, onClear }: { initial: HistoryFilter; onConfirm: (f: HistoryFilter) => void; onClear: () => void }) {
  const t = useTexts(runsTexts);
  const [f, setF] = useState<HistoryFilter>(initial);
  const [tried, setTried] = useState(false);
  const missing = filterMissing(f);
  const put = <K extends keyof HistoryFilter>(k: K, v: HistoryFilter[K]) => setF((x) => ({ ...x, [k]: v }));
  const from = f.startTime ? dayjs(f.startTime) : null;
  const to = f.endTime ? dayjs(f.endTime) : null;
  return (
    <Form layout="vertical" id="scn-history-filter" className="zevu-run-filter" onFinish={() => undefined}>
      <FieldRow id="scn-history-kind" label={t('history.date')}>
        <Select id="scn-history-kind" allowClear value={f.dateSearchType ?? undefined} options={DATE_KINDS.map((k) => ({ value: k, label: t(`dateKind.${k}`) }))} onChange={(v) => put('dateSearchType', v ?? null)} popupClassName="zevu-history-kind-options" />
      </FieldRow>
      <FieldRow id="scn-history-from" label={t('history.from')} required={f.dateSearchType === 'PERIOD'} help={tried && missing.startTime ? t('history.required') : undefined}>
        <DatePicker
          id="scn-history-from"
          showTime
          format={PICKER_FORMAT}
          style={{ width: '100%' }}
          value={from}
          disabledDate={(d: Dayjs) => !!to && d.isAfter(to, 'day')}
          onChange={(d: Dayjs | null) => put('startTime', d ? d.millisecond(0).toDate() : null)}
          popupClassName="zevu-history-from-picker"
        />
      </FieldRow>
      <FieldRow id="scn-history-to" label={t('history.to')} required={f.dateSearchType === 'PERIOD'} help={tried && missing.endTime ? t('history.required') : undefined}>
        <DatePicker
          id="scn-history-to"
          showTime
          format={PICKER_FORMAT}
          style={{ width: '100%' }}
          value={to}
          disabledDate={(d: Dayjs) => !!from && d.isBefore(from, 'day')}
          onChange={(d: Dayjs | null) => put('endTime', d ? d.millisecond(0).toDate() : null)}
          popupClassName="zevu-history-to-picker"
        />
      </FieldRow>
      <FieldRow id="scn-history-state" label={t('history.state')}>
        <Select id="scn-history-state" allowClear value={f.state ?? undefined} options={LAUNCH_STATES.map((s) => ({ value: s, label: t(`state.${s}`) }))} onChange={(v) => put('state', v ?? null)} popupClassName="zevu-history-state-options" />
      </FieldRow>
      <FieldRow id="scn-history-initiator" label={t('history.initiator')}>
        <Select id="scn-history-initiator" allowClear value={f.initiator ?? undefined} options={LAUNCH_TYPES.map((s) => ({ value: s, label: t(`launchType.${s}`) }))} onChange={(v) => put('initiator', v ?? null)} popupClassName="zevu-history-initiator-options" />
      </FieldRow>
      <div className="zevu-run-filter-buttons">
        <Button
          type="primary"
          onClick={() => {
            setTried(true);
            if (!missing.startTime && !missing.endTime) onConfirm(f);
          }}
        >
          {t('history.confirm')}
        </Button>
        <Button
          onClick={() => {
            setF(emptyFilter());
            setTried(false);
            onClear();
          }}
        >
          {t('history.clear')}
        </Button>
      </div>
    </Form>
  );
}
