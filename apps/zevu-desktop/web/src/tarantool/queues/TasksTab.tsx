// A queue's tasks: server pages, rows that open to their data, "Закрыть"
// (bury) and "Удалить" per row, and "Новая задача".
import { PlusOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../live/stale';
import { Button, Table, Tag } from 'antd';
import { useState } from 'react';
import { buryQueueTask, deleteQueueTask, getQueueTasks } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useRoles } from '../../shared/auth';
import { confirmDialog } from '../../shared/confirm';
import { showSuccess } from '../../shared/toast';
import { useFailure } from '../../shared/useFailure';
import { useTexts } from '../../i18n';
import { Pager, useListParams } from '../../shared/listParts';
import { LoadFailed } from '../../shared/LoadFailed';
import { tarantoolKeys } from '../keys';
import { microsToHms } from '../tarantool';
import { tarantoolTexts } from '../texts';
import { CreateTaskDrawer } from './CreateTaskDrawer';

type Task = Model<'TarantoolTaskDto'>;

export function TasksTab({ broker, queueName, queueType }: { broker: string; queueName: string; queueType: Model<'TarantoolQueueType'> | undefined }) {
  const t = useTexts(tarantoolTexts);
  const roles = useRoles();
  const fail = useFailure();
  const qc = useQueryClient();
  const list = useListParams();
  const [creating, setCreating] = useState(false);
  const query = { page: list.page, perPage: list.perPage };
  const q = useQuery({
    queryKey: tarantoolKeys.tasks(broker, queueName, query),
    queryFn: () => getQueueTasks({ brokerName: broker, queueName, ...query }),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const refresh = () => void readAnew(qc, tarantoolKeys.queue(broker, queueName));
  const mayEdit = roles.can('canEditTarantoolQueueTask');
  const bury = async (taskId: number) => {
    try {
      await buryQueueTask({ brokerName: broker, queueName, taskId });
      showSuccess(t('tasks.buried'));
      refresh();
    } catch (e) {
      fail(e);
    }
  };
  const remove = (taskId: number, opener: HTMLElement | null) =>
    confirmDialog({
      message: t('tasks.deleteQuestion', { taskId }),
      returnFocus: opener,
      onConfirm: async () => {
        try {
          await deleteQueueTask({ brokerName: broker, queueName, taskId });
          showSuccess(t('tasks.deleted'));
          refresh();
        } catch (e) {
          fail(e);
        }
      },
    });
  return (
    <div data-screen="tarantool-tasks">
      <div className="zevu-tnt-toolbar">
        <div className="zevu-tnt-toolbar-end">
          {mayEdit ? (
            <Button type="primary" icon={<PlusOutlined />} onClick={() => setCreating(true)} className="zevu-tnt-add-task">
              {t('tasks.add')}
            </Button>
          ) : null}
        </div>
      </div>
      {q.error ? <LoadFailed error={q.error} onRetry={() => void q.refetch()} /> : null}
      <Table<Task>
        aria-label={t('tasks.table', { queueName })}
        className="zevu-tnt-task-table"
        size="small"
        rowKey={(r) => String(r.taskId)}
        loading={q.isFetching}
        dataSource={q.error ? [] : (q.data?.tasks ?? [])}
        pagination={false}
        locale={{ emptyText: q.isPending ? <span /> : t('common.noData') }}
        expandable={{ columnTitle: <span className="zevu-sr-only">{t('tasks.data')}</span>, expandedRowRender: (r) => <pre className="zevu-tnt-json" aria-label={t('tasks.data')}>{JSON.stringify(r.data ?? null, null, 2)}</pre> }}
        columns={[
          { key: 'id', title: t('tasks.id'), width: 90, render: (_v, r) => <span data-task={r.taskId}>{r.taskId}</span> },
          { key: 'state', title: t('tasks.state'), render: (_v, r) => (r.state ? <Tag data-value={r.state}>{t(`tasks.states.${r.state}`)}</Tag> : null) },
          { key: 'ttl', title: t('tasks.ttl'), render: (_v, r) => microsToHms(r.ttl) },
          { key: 'ttr', title: t('tasks.ttr'), render: (_v, r) => microsToHms(r.ttr) },
          {
            key: 'actions',
            width: 180,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, r) =>
              mayEdit && r.taskId !== undefined ? (
                <span className="zevu-tnt-row-actions">
                  {r.state !== 'BURIED' && r.state !== 'DONE' ? (
                    <Button size="small" type="link" className="zevu-tnt-bury" onClick={() => void bury(r.taskId ?? 0)}>
                      {t('tasks.bury')}
                    </Button>
                  ) : null}
                  <Button size="small" type="link" danger className="zevu-tnt-delete-task" onClick={(e) => remove(r.taskId ?? 0, e.currentTarget)}>
                    {t('tasks.delete')}
                  </Button>
                </span>
              ) : null,
          },
        ]}
      />
      <Pager page={list.page} perPage={list.perPage} pageCount={q.data?.pageCount} onChange={list.setPage} />
      <CreateTaskDrawer broker={broker} queueName={queueName} queueType={queueType} open={creating} onClose={() => setCreating(false)} onCreated={refresh} />
    </div>
  );
}
