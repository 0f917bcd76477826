// The watchers ("observers"): a key (or every key under a prefix) and what
// a change of it raises; the backend notifies when the key changes.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Checkbox, Form, Input, Select } from 'antd';
import { useEffect, useState } from 'react';
import { createWatcher, deleteWatcher, deleteWatchers, getWatchers, updateWatcher } from '../api/gen/operations';
import type { Model } from '../api/models';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { BrokerSection, useBrokerPage } from '../shared/brokerPage';
import { useSubmit } from '../shared/dialogs';
import { FieldRow } from '../shared/form';
import { YesNo } from '../shared/listParts';
import { FormDrawer } from './Drawer';
import { KEY_EVENTS, watcherForm, watcherProblems, watcherRequest, type KeyEvent, type WatcherForm } from './etcd';
import { EtcdList, type DrawerProps } from './EtcdList';
import { etcdKeys } from './keys';
import { etcdTexts } from './texts';

type Watcher = Model<'EtcdPersonalWatcher'>;

function WatcherDrawer({ broker, open, editing, onClose, onSaved }: DrawerProps<Watcher> & { broker: string }) {
  const t = useTexts(etcdTexts);
  const fail = useFailure();
  const [form, setForm] = useState<WatcherForm>(watcherForm());
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) {
      setForm(watcherForm(editing ?? undefined));
      setTouched(false);
    }
  }, [open, editing]);
  const problems = watcherProblems(form);
  const bad = Object.keys(problems).length > 0;
  const save = () => {
    setTouched(true);
    if (bad) return;
    const body = watcherRequest(form);
    void run(async () => {
      await (editing ? updateWatcher({ brokerName: broker, etcdPersonalWatcher: body }) : createWatcher({ brokerName: broker, etcdPersonalWatcher: body }));
      showSuccess(editing ? t('watchers.updated') : t('watchers.added'));
      onSaved();
      onClose();
    });
  };
  const setAction = (i: number, action: KeyEvent) => setForm({ ...form, actions: form.actions.map((a, j) => (j === i ? { ...a, action } : a)) });
  return (
    <FormDrawer open={open} title={editing ? t('watchers.editTitle', { name: editing.name }) : t('watchers.addTitle')} onClose={onClose} onSave={save} busy={busy} blocked={touched && bad} className="zevu-etcd-watcher-drawer">
      <FieldRow id="etcd-watcher-name" label={t('watchers.name')} required help={touched && problems.name ? t('common.required') : undefined}>
        <Input id="etcd-watcher-name" value={form.name} readOnly={!!editing} onChange={(e) => setForm({ ...form, name: e.target.value })} autoFocus={!editing} />
      </FieldRow>
      <FieldRow id="etcd-watcher-key" label={t('watchers.key')} required help={touched && problems.key ? t('common.required') : undefined}>
        <Input id="etcd-watcher-key" value={form.key} onChange={(e) => setForm({ ...form, key: e.target.value })} />
      </FieldRow>
      <Form.Item>
        <Checkbox id="etcd-watcher-prefix" checked={form.prefix} onChange={(e) => setForm({ ...form, prefix: e.target.checked })}>
          {t('watchers.prefix')}
        </Checkbox>
      </Form.Item>
      <div className="zevu-etcd-rows-title" id="etcd-watcher-actions">
        {t('watchers.actions')}
      </div>
      <div className="zevu-etcd-rows" role="group" aria-labelledby="etcd-watcher-actions">
        {form.actions.map((a, i) => (
          <div className="zevu-etcd-row zevu-etcd-row-action" key={i} data-row={i}>
            <FieldRow id={`etcd-watcher-action-${i}`} label={t('watchers.action')}>
              <Select<KeyEvent> id={`etcd-watcher-action-${i}`} value={a.action} onChange={(v) => setAction(i, v)} options={KEY_EVENTS.map((v) => ({ value: v, label: v }))} />
            </FieldRow>
            <FieldRow id={`etcd-watcher-event-${i}`} label={t('watchers.event')}>
              <Select id={`etcd-watcher-event-${i}`} value={a.event} options={[{ value: 'NOTIFICATION_CENTER', label: t('watchers.notificationCenter') }]} />
            </FieldRow>
            <Button type="text" icon={<DeleteOutlined />} aria-label={t('common.removeRow', { n: i + 1 })} onClick={() => setForm({ ...form, actions: form.actions.filter((_x, j) => j !== i) })} />
          </div>
        ))}
      </div>
      {touched && problems.actions ? (
        <div className="ant-form-item-explain-error" role="alert">
          {t('watchers.noActions')}
        </div>
      ) : null}
      <Button icon={<PlusOutlined />} onClick={() => setForm({ ...form, actions: [...form.actions, { action: 'PUT', event: 'NOTIFICATION_CENTER' }] })}>
        {t('watchers.addAction')}
      </Button>
    </FormDrawer>
  );
}

function Watchers({ broker }: { broker: string }) {
  const t = useTexts(etcdTexts);
  return (
    <EtcdList<Watcher, { page: number; perPage: number; search?: string }>
      screen="etcd-watchers"
      label={t('watchers.table')}
      listKey={etcdKeys.watchers(broker)}
      queryKey={(q) => etcdKeys.watchers(broker, q)}
      query={(q) => q}
      read={(q) => getWatchers({ brokerName: broker, page: q.page, limit: q.perPage, search: q.search })}
      name={(w) => w.name}
      addLabel={t('watchers.add')}
      columns={[
        { key: 'name', title: t('watchers.name'), render: (_v, r) => r.name },
        { key: 'key', title: t('watchers.key'), render: (_v, r) => <span className="zevu-etcd-cell">{r.key}</span> },
        { key: 'prefix', title: t('watchers.prefix'), width: 120, render: (_v, r) => <YesNo value={r.prefix} /> },
      ]}
      deleteOne={(watcherName) => deleteWatcher({ brokerName: broker, watcherName })}
      deleteMany={(names) => deleteWatchers({ brokerName: broker, body: names })}
      texts={{
        question: (observer) => t('watchers.deleteQuestion', { observer }),
        manyQuestion: (observers) => t('watchers.deleteManyQuestion', { observers }),
        deleted: t('watchers.deleted'),
        deletedMany: t('watchers.deletedMany'),
      }}
      drawer={(d) => <WatcherDrawer broker={broker} {...d} />}
    />
  );
}

export default function WatchersPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Watchers broker={name} />
    </BrokerSection>
  );
}
