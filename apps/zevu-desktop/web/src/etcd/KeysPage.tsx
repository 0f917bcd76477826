// The keys ("keys"): key, value and time to live, paged by the backend.
import { Input } from 'antd';
import { useEffect, useState } from 'react';
import { createKeyValue, deleteKeyValue, deleteKeyValues, getKeyValues, updateKeyValue } from '../api/gen/operations';
import type { Model } from '../api/models';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { BrokerSection, useBrokerPage } from '../shared/brokerPage';
import { useSubmit } from '../shared/dialogs';
import { FieldRow } from '../shared/form';
import { FormDrawer } from './Drawer';
import { keyForm, keyProblems, keyRequest, type KeyForm } from './etcd';
import { EtcdList, type DrawerProps } from './EtcdList';
import { etcdKeys } from './keys';
import { etcdTexts } from './texts';

type EtcdKey = Model<'EtcdKey'>;

function KeyDrawer({ broker, open, editing, onClose, onSaved }: DrawerProps<EtcdKey> & { broker: string }) {
  const t = useTexts(etcdTexts);
  const fail = useFailure();
  const [form, setForm] = useState<KeyForm>(keyForm());
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) {
      setForm(keyForm(editing ?? undefined));
      setTouched(false);
    }
  }, [open, editing]);
  const problems = keyProblems(form);
  const bad = Object.keys(problems).length > 0;
  const save = () => {
    setTouched(true);
    if (bad) return;
    const body = keyRequest(form);
    void run(async () => {
      await (editing ? updateKeyValue({ brokerName: broker, etcdKey: body }) : createKeyValue({ brokerName: broker, etcdKey: body }));
      showSuccess(editing ? t('keys.updated') : t('keys.added'));
      onSaved();
      onClose();
    });
  };
  const help = (k: keyof KeyForm) => (touched && problems[k] ? t(problems[k] === 'number' ? 'common.number' : 'common.required') : undefined);
  return (
    <FormDrawer open={open} title={editing ? t('keys.editTitle', { key: editing.key }) : t('keys.addTitle')} onClose={onClose} onSave={save} busy={busy} blocked={touched && bad} className="zevu-etcd-key-drawer">
      <FieldRow id="etcd-key-key" label={t('keys.key')} required help={help('key')}>
        <Input id="etcd-key-key" value={form.key} readOnly={!!editing} onChange={(e) => setForm({ ...form, key: e.target.value })} autoFocus={!editing} />
      </FieldRow>
      <FieldRow id="etcd-key-value" label={t('keys.value')} required help={help('value')}>
        <Input.TextArea id="etcd-key-value" autoSize={{ minRows: 3, maxRows: 12 }} value={form.value} onChange={(e) => setForm({ ...form, value: e.target.value })} autoFocus={!!editing} />
      </FieldRow>
      <FieldRow id="etcd-key-ttl" label={t('keys.ttl')} help={help('ttl')}>
        <Input id="etcd-key-ttl" inputMode="numeric" value={form.ttl} onChange={(e) => setForm({ ...form, ttl: e.target.value })} />
      </FieldRow>
    </FormDrawer>
  );
}

function Keys({ broker }: { broker: string }) {
  const t = useTexts(etcdTexts);
  return (
    <EtcdList<EtcdKey, { page: number; perPage: number; search?: string }>
      screen="etcd-keys"
      label={t('keys.table')}
      listKey={etcdKeys.keys(broker)}
      queryKey={(q) => etcdKeys.keys(broker, q)}
      query={(q) => q}
      read={(q) => getKeyValues({ brokerName: broker, page: q.page, limit: q.perPage, search: q.search })}
      name={(k) => k.key}
      addLabel={t('keys.add')}
      columns={[
        { key: 'key', title: t('keys.key'), render: (_v, r) => <span className="zevu-etcd-cell">{r.key}</span> },
        { key: 'value', title: t('keys.value'), render: (_v, r) => <span className="zevu-etcd-cell">{r.value}</span> },
        { key: 'ttl', title: t('keys.ttl'), width: 180, render: (_v, r) => (r.ttl ? r.ttl : '') },
      ]}
      deleteOne={(keyName) => deleteKeyValue({ brokerName: broker, keyName })}
      deleteMany={(names) => deleteKeyValues({ brokerName: broker, body: names })}
      texts={{
        question: (key) => t('keys.deleteQuestion', { key }),
        manyQuestion: (keys) => t('keys.deleteManyQuestion', { keys }),
        deleted: t('keys.deleted'),
        deletedMany: t('keys.deletedMany'),
      }}
      drawer={(d) => <KeyDrawer broker={broker} {...d} />}
    />
  );
}

export default function KeysPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Keys broker={name} />
    </BrokerSection>
  );
}
