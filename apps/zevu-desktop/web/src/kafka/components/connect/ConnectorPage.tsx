// One connector: its actions, "Изменить соединение" (the configuration as
// JSON), and the tabs "Задачи" (each task restartable) and "Конфигурация".
import { ReloadOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../../../live/stale';
import { Button, Drawer, Form, Input, Pagination, Space, Spin, Table, Tabs } from 'antd';
import { useEffect, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { getActiveConnector, getActiveConnectorConfig, getActiveConnectorTasks, restartActiveConnectorTask, setActiveConnectorConfig } from '../../../api/gen/operations';
import type { Model } from '../../../api/models';
import { CodeEditor } from '../../../editor';
import { showSuccess } from '../../../shared/toast';
import { useFailure } from '../../../shared/useFailure';
import { useTexts } from '../../../i18n';
import { FieldRow } from '../../../shared/form';
import { LoadFailed } from '../../../shared/LoadFailed';
import { useCluster } from '../../cluster';
import { componentKeys } from '../keys';
import { componentPaths } from '../paths';
import { componentTexts } from '../texts';
import { ComponentSection } from '../ui';
import { configFromText, configText, type Config } from './connect';
import { ConnectorMenu } from './ConnectorMenu';
import { StatusTag } from './StatusTag';
import '../components.css';

type Task = Model<'KafkaConnectorTaskStatus'>;

function EditDrawer({ cluster, name, className, config, open, onClose, onSaved }: { cluster: string; name: string; className?: string; config: Config | undefined; open: boolean; onClose: () => void; onSaved: () => void }) {
  const t = useTexts(componentTexts);
  const fail = useFailure();
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (open) setText(configText(config ?? {}));
  }, [open, config]);
  const apply = async () => {
    setBusy(true);
    try {
      const parsed = configFromText(text);
      if (!parsed) return;
      await setActiveConnectorConfig({ brokerName: cluster, connectorName: name, setActiveConnectorConfigJSONRequestBody: parsed });
      showSuccess(t('connect.stateChanged'));
      onSaved();
      onClose();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title={t('connect.editTitle')}
      width={760}
      className="zevu-kafka-connect-edit"
      destroyOnHidden
      footer={
        <Button type="primary" loading={busy} disabled={configFromText(text) === null} onClick={() => void apply()}>
          {t('connect.apply')}
        </Button>
      }
    >
      <Form layout="vertical">
        <FieldRow id="connect-edit-name" label={t('connect.name')}>
          <Input id="connect-edit-name" value={name} readOnly />
        </FieldRow>
        <FieldRow id="connect-edit-class" label={t('connect.className')}>
          <Input id="connect-edit-class" value={className ?? ''} readOnly />
        </FieldRow>
      </Form>
      <CodeEditor value={text} onChange={setText} language="json" height={460} ariaLabel={t('connect.configJson')} />
    </Drawer>
  );
}

function Tasks({ cluster, name, editable, gone }: { cluster: string; name: string; editable: boolean; gone: boolean }) {
  const t = useTexts(componentTexts);
  const qc = useQueryClient();
  const fail = useFailure();
  const [page, setPage] = useState(1);
  const query = { brokerName: cluster, connectorName: name, page, perPage: 20 };
  const tasks = useQuery({ queryKey: componentKeys.connectorPart(cluster, name, 'tasks', query), queryFn: () => getActiveConnectorTasks(query), placeholderData: (p) => p, enabled: !gone });
  const restart = async (id: number) => {
    try {
      await restartActiveConnectorTask({ brokerName: cluster, connectorName: name, taskId: id });
      showSuccess(t('connect.taskRestarted'));
    } catch (e) {
      fail(e);
    }
    void readAnew(qc, componentKeys.connector(cluster, name));
  };
  return (
    <div data-screen="kafka-connect-tasks">
      {tasks.error ? <LoadFailed error={tasks.error} onRetry={() => void tasks.refetch()} /> : null}
      <Table<Task>
        size="small"
        rowKey={(r) => String(r.id)}
        className="zevu-kafka-connect-tasks"
        loading={tasks.isPending}
        dataSource={tasks.error ? [] : (tasks.data?.tasks ?? [])}
        pagination={false}
        locale={{ emptyText: t('connect.noTasks') }}
        expandable={{ rowExpandable: (r) => !!r.trace, expandedRowRender: (r) => <pre className="zevu-kafka-ksql-pre zevu-code">{r.trace}</pre> }}
        columns={[
          { key: 'id', title: t('connect.taskId'), width: 80, render: (_v, r) => r.id },
          { key: 'worker', title: t('connect.worker'), render: (_v, r) => r.worker_id },
          { key: 'state', title: t('connect.taskStatus'), render: (_v, r) => <StatusTag status={r.state} /> },
          {
            key: 'restart',
            width: 60,
            title: <span className="zevu-sr-only">{t('connect.restart')}</span>,
            render: (_v, r) =>
              editable && r.id !== undefined ? (
                <Button size="small" type="text" icon={<ReloadOutlined />} aria-label={t('connect.restartTask', { id: r.id })} title={t('connect.restartTask', { id: r.id })} onClick={() => void restart(r.id ?? 0)} />
              ) : null,
          },
        ]}
      />
      <Pagination className="zevu-kafka-pager" current={page} pageSize={20} hideOnSinglePage total={(tasks.data?.pageCount ?? 1) * 20} onChange={setPage} />
    </div>
  );
}

function Connector() {
  const t = useTexts(componentTexts);
  const cluster = useCluster();
  const name = useParams().connectorName ?? '';
  const navigate = useNavigate();
  const qc = useQueryClient();
  const [tab, setTab] = useState('tasks');
  const [editing, setEditing] = useState(false);
  // Deleted from this page: nothing of it is read again on the way out.
  const [gone, setGone] = useState(false);
  const editable = cluster.may('canEditKafkaConnectKafkaBroker');
  const info = useQuery({ queryKey: componentKeys.connector(cluster.name, name), queryFn: () => getActiveConnector({ brokerName: cluster.name, connectorName: name }), refetchOnMount: 'always', enabled: !gone });
  const config = useQuery({ queryKey: componentKeys.connectorPart(cluster.name, name, 'config'), queryFn: () => getActiveConnectorConfig({ brokerName: cluster.name, connectorName: name }), enabled: !gone });
  const list = () => navigate(componentPaths.connectors(cluster.name));
  const deleted = () => {
    setGone(true);
    void qc.cancelQueries({ queryKey: componentKeys.connector(cluster.name, name) });
    list();
  };
  const c = info.data;

  return (
    <div className="zevu-kafka-connector" data-screen="kafka-connect-connector">
      <div className="zevu-kafka-component-head">
        <Button onClick={list}>{t('back')}</Button>
        <h3>{name}</h3>
        <StatusTag status={c?.status} />
        {editable ? (
          <Space className="zevu-kafka-sr-add">
            <Button onClick={() => setEditing(true)} disabled={!config.data}>
              {t('connect.edit')}
            </Button>
            <ConnectorMenu cluster={cluster.name} name={name} status={c?.status} onDeleted={deleted} big />
          </Space>
        ) : null}
      </div>
      {info.error ? <LoadFailed error={info.error} onRetry={() => void info.refetch()} /> : null}
      {c?.className ? <p className="zevu-kafka-connect-class">{c.className}</p> : null}
      <Tabs
        activeKey={tab}
        onChange={setTab}
        items={[
          { key: 'tasks', label: t('connect.tasksTab'), children: <Tasks cluster={cluster.name} name={name} editable={editable} gone={gone} /> },
          {
            key: 'config',
            label: t('connect.configTab'),
            children: config.error ? (
              <LoadFailed error={config.error} onRetry={() => void config.refetch()} />
            ) : !config.data ? (
              <Spin />
            ) : (
              <div data-screen="kafka-connect-config-view">
                <CodeEditor value={configText(config.data)} language="json" readOnly height={460} ariaLabel={t('connect.configTab')} />
              </div>
            ),
          },
        ]}
      />
      <EditDrawer
        cluster={cluster.name}
        name={name}
        className={c?.className}
        config={config.data}
        open={editing}
        onClose={() => setEditing(false)}
        onSaved={() => void readAnew(qc, componentKeys.connect(cluster.name))}
      />
    </div>
  );
}

export default function ConnectorPage() {
  const t = useTexts(componentTexts);
  return (
    <ComponentSection has={(c) => c.hasKafkaConnectConfigured} missing={t('notConfigured.connect')}>
      <Connector />
    </ComponentSection>
  );
}
