// SEND_SQL: the stored connection, and the drawer "Редактировать SQL запрос"
// with the script (a trial run shows its rows, paged by the backend, and
// fills the mapping from the result's columns) and the mapping of columns
// to scenario variables.
import { WarningOutlined } from '@ant-design/icons';
import { Button, Empty, Form, Input, Space, Table, Tabs, Tooltip } from 'antd';
import { useRef, useState } from 'react';
import { executeSqlAndGetResult } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { CodeEditor, sqlDialectOf } from '../../../editor';
import { confirmDialog } from '../../../shared/confirm';
import { showSuccess, showToast } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { connectionChoices, connectionsKeys, useConnection } from '../../connections/api';
import { PagedSelect } from '../PagedSelect';
import { DRAWER_EDITOR, DRAWER_WIDTH, DrawerLink, DrawerTitle, EditRows, Help, StepDrawer, useDrawerState } from '../parts';
import { sqlSelects, trialNeedsQuestion } from '../properties';
import { stepsTexts } from '../texts';
import type { StepFormProps } from './types';

type Rule = Model<'DataBindingRuleDto'>;
type Answer = Model<'SqlResultResponse'>;
export const PAGE_SIZES = [20, 50, 100] as const;

export function SqlHelp() {
  const t = useTexts(stepsTexts);
  return <Help parts={[t('sql.help.p1'), { code: t('sql.help.example') }, t('sql.help.p2'), t('sql.help.p3')]} />;
}

/** The binding rules a trial run's columns give: one per column, off, without a parameter name. */
export const rulesOfMeta = (meta: Answer['meta']): Rule[] => (meta ?? []).map((m) => ({ ...m, enabled: false, propertyName: '' }));

const asRules = (v: unknown): Rule[] =>
  Array.isArray(v)
    ? v.map((r: Rule) => ({ columnName: r?.columnName, columnType: r?.columnType, propertyName: r?.propertyName ?? '', propertyType: r?.propertyType, enabled: r?.enabled === true }))
    : [];

interface DrawerState {
  sql: string;
  bindingRules: Rule[];
  resultProperty: string;
}

function SqlDrawer({ open, onClose, record, set, credentialId, url }: { open: boolean; onClose: () => void; record: StepFormProps['record']; set: StepFormProps['set']; credentialId: number; url: string | undefined }) {
  const t = useTexts(stepsTexts);
  const fail = useFailure();
  const [tab, setTab] = useState('script');
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [paging, setPaging] = useState({ page: 1, perPage: 20 });
  const [running, setRunning] = useState(false);
  const afterRun = useRef<DrawerState | null>(null);
  const { opened, state, setState, changed } = useDrawerState<DrawerState>(
    open,
    () => ({ sql: typeof record.sql === 'string' ? record.sql : '', bindingRules: asRules(record.bindingRules), resultProperty: typeof record.resultProperty === 'string' ? record.resultProperty : '' }),
    () => {
      setAnswer(null);
      setTab('script');
      afterRun.current = null;
    },
  );
  const warn = sqlSelects(state.sql) && state.bindingRules.length === 0;

  const ask = async (page: number, perPage: number, sql: string, resultId?: string) => {
    setRunning(true);
    try {
      const r = await executeSqlAndGetResult({ page, perPage, executeSqlRequest: { sql, credentialId, resultId } });
      if (r.error !== undefined && r.error !== null) {
        showToast({ kind: 'error', description: r.error || t('sql.runFailed') });
        return null;
      }
      setAnswer(r);
      setPaging({ page, perPage });
      return r;
    } catch (e) {
      fail(e);
      return null;
    } finally {
      setRunning(false);
    }
  };

  const run = async () => {
    const r = await ask(1, paging.perPage, state.sql);
    if (!r) return;
    showSuccess(t('sql.runDone'));
    const next = { ...state, bindingRules: rulesOfMeta(r.meta) };
    setState(next);
    afterRun.current = next;
  };
  const tryRun = () => {
    if (!state.sql.trim()) return;
    if (trialNeedsQuestion(state.sql)) confirmDialog({ message: t('sql.confirmRun'), onConfirm: () => void run() });
    else void run();
  };

  const columns = (answer?.meta ?? []).map((m, i) => ({
    key: `${i}`,
    title: m.columnName || t('sql.unknownColumn'),
    dataIndex: m.columnName ?? `${i}`,
    width: 160,
    ellipsis: true,
    render: (v: unknown) => (v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v)),
  }));

  const items = [
    {
      key: 'script',
      label: t('sql.tabScript'),
      children: (
        <>
          <Space className="zevu-step-sql-tools">
            <Button
              onClick={() => {
                setState((s) => ({ ...s, sql: '', bindingRules: [] }));
                setAnswer(null);
              }}
            >
              {t('sql.clear')}
            </Button>
            <Button type="primary" loading={running} disabled={!state.sql.trim()} onClick={tryRun}>
              {t('sql.run')}
            </Button>
          </Space>
          <CodeEditor
            value={state.sql}
            onChange={(sql) => setState((s) => (s.sql === sql ? s : { ...s, sql, bindingRules: [] }))}
            language="sql"
            sqlDialect={sqlDialectOf(url)}
            {...DRAWER_EDITOR}
            ariaLabel={t('sql.editor')}
          />
          {answer ? (
            <Table
              className="zevu-step-sql-result"
              aria-label={t('sql.result')}
              size="small"
              rowKey={(_r, i) => String(i)}
              columns={columns}
              dataSource={answer.rows ?? []}
              virtual
              scroll={{ x: Math.max(600, columns.length * 160), y: 300 }}
              locale={{ emptyText: <Empty description={t('common.noData')} /> }}
              loading={running}
              pagination={{
                current: paging.page,
                pageSize: paging.perPage,
                total: answer.totalRows ?? (answer.pageCount ?? 1) * paging.perPage,
                showSizeChanger: true,
                pageSizeOptions: PAGE_SIZES.map(String),
                onChange: (page, perPage) => void ask(perPage !== paging.perPage ? 1 : page, perPage, state.sql, answer.resultId),
              }}
            />
          ) : null}
        </>
      ),
    },
    {
      key: 'mapping',
      label: (
        <Space size={4}>
          {t('sql.tabMapping')}
          {warn ? (
            <Tooltip title={t('sql.mappingEmpty')}>
              <WarningOutlined className="zevu-step-warning" aria-label={t('sql.mappingEmpty')} role="img" />
            </Tooltip>
          ) : null}
        </Space>
      ),
      children: (
        <Form layout="vertical" component="div">
          <Space className="zevu-step-sql-tools">
            <Button onClick={() => setState((s) => ({ ...s, bindingRules: [], resultProperty: '' }))}>{t('sql.clearMapping')}</Button>
          </Space>
          <FieldRow id="sql-resultProperty" label={t('sql.resultProperty')}>
            <Input id="sql-resultProperty" value={state.resultProperty} onChange={(e) => setState((s) => ({ ...s, resultProperty: e.target.value }))} />
          </FieldRow>
          <EditRows<Rule & Record<string, unknown>>
            id="sqlRules"
            label={t('sql.tabMapping')}
            rows={state.bindingRules}
            columns={[
              { key: 'enabled', title: t('common.enabled'), kind: 'check' },
              { key: 'columnName', title: t('sql.columnName'), kind: 'text', readOnly: true },
              { key: 'columnType', title: t('sql.columnType'), kind: 'text', readOnly: true },
              { key: 'propertyName', title: t('sql.propertyName'), kind: 'text' },
            ]}
            onChange={(rows) => setState((s) => ({ ...s, bindingRules: rows }))}
          />
        </Form>
      ),
    },
  ];

  return (
    <StepDrawer
      open={open}
      onClose={onClose}
      width={DRAWER_WIDTH + 140}
      className="zevu-step-drawer-sql"
      title={<DrawerTitle title={t('sql.title')} help={{ title: t('sql.title'), content: <SqlHelp /> }} />}
      footer={
        <Space>
          <Button
            onClick={() => {
              setState(afterRun.current ?? opened);
              setAnswer(null);
            }}
          >
            {t('common.reset')}
          </Button>
          <Button
            type="primary"
            disabled={!changed}
            onClick={() => {
              set({ sql: state.sql, bindingRules: state.bindingRules, resultProperty: state.resultProperty.trim() || null });
              onClose();
            }}
          >
            {t('common.save')}
          </Button>
        </Space>
      }
    >
      <Tabs
        activeKey={tab}
        onChange={setTab}
        items={items}
      />
    </StepDrawer>
  );
}

export function SqlForm({ uid, record, set, readOnly }: StepFormProps) {
  const t = useTexts(stepsTexts);
  const [open, setOpen] = useState(false);
  const id = typeof record.connectionCredentialsId === 'number' ? record.connectionCredentialsId : null;
  const connection = useConnection(id);
  const sql = typeof record.sql === 'string' ? record.sql : '';
  return (
    <>
      <FieldRow id={`${uid}-connection`} label={t('select.connection')} className="zevu-step-field" data-field="connectionCredentialsId">
        <PagedSelect<number>
          id={`${uid}-connection`}
          label={t('select.connection')}
          value={id}
          storedText={connection.data?.name}
          queryKey={connectionsKeys.choices()}
          fetchPage={connectionChoices}
          disabled={readOnly}
          onChange={(v) => set({ connectionCredentialsId: v })}
        />
      </FieldRow>
      <DrawerLink label={t('sql.editQuery')} text={sql} disabled={id === null || readOnly} onOpen={() => setOpen(true)} />
      {id !== null ? <SqlDrawer open={open} onClose={() => setOpen(false)} record={record} set={set} credentialId={id} url={connection.data?.properties?.url} /> : null}
    </>
  );
}
