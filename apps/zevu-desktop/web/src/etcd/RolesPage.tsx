// The roles ("roles"): a name and its access rows (key, permission, prefix).
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Checkbox, Input, Select } from 'antd';
import { useEffect, useState } from 'react';
import { createRole, deleteRole, deleteRoles, getRoles, updateRole } from '../api/gen/operations';
import type { Model } from '../api/models';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { BrokerSection, useBrokerPage } from '../shared/brokerPage';
import { useSubmit } from '../shared/dialogs';
import { FieldRow } from '../shared/form';
import { FormDrawer } from './Drawer';
import { PERMISSIONS, roleForm, roleProblems, roleRequest, type AccessRow, type RoleForm } from './etcd';
import { EtcdList, type DrawerProps } from './EtcdList';
import { etcdKeys } from './keys';
import { etcdTexts } from './texts';

type Role = Model<'EtcdRole'>;

function RoleDrawer({ broker, open, editing, onClose, onSaved }: DrawerProps<Role> & { broker: string }) {
  const t = useTexts(etcdTexts);
  const fail = useFailure();
  const [form, setForm] = useState<RoleForm>(roleForm());
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  useEffect(() => {
    if (open) {
      setForm(roleForm(editing ?? undefined));
      setTouched(false);
    }
  }, [open, editing]);
  const problems = roleProblems(form);
  const bad = !!problems.name || problems.rows.length > 0;
  const save = () => {
    setTouched(true);
    if (bad) return;
    const body = roleRequest(form);
    void run(async () => {
      await (editing ? updateRole({ brokerName: broker, etcdRole: body }) : createRole({ brokerName: broker, etcdRole: body }));
      showSuccess(editing ? t('roles.updated') : t('roles.added'));
      onSaved();
      onClose();
    });
  };
  const setRow = (i: number, row: Partial<AccessRow>) => setForm({ ...form, access: form.access.map((a, j) => (j === i ? { ...a, ...row } : a)) });
  return (
    <FormDrawer open={open} title={editing ? t('roles.editTitle', { name: editing.name }) : t('roles.addTitle')} onClose={onClose} onSave={save} busy={busy} blocked={touched && bad} className="zevu-etcd-role-drawer">
      <FieldRow id="etcd-role-name" label={t('roles.name')} required help={touched && problems.name ? t('common.required') : undefined}>
        <Input id="etcd-role-name" value={form.name} readOnly={!!editing} onChange={(e) => setForm({ ...form, name: e.target.value })} autoFocus={!editing} />
      </FieldRow>
      <div className="zevu-etcd-rows-title" id="etcd-role-access">
        {t('roles.access')}
      </div>
      <div className="zevu-etcd-rows" role="group" aria-labelledby="etcd-role-access">
        {form.access.map((a, i) => (
          <div className="zevu-etcd-row zevu-etcd-row-access" key={i} data-row={i}>
            <FieldRow id={`etcd-role-key-${i}`} label={t('roles.key')} required help={touched && problems.rows.includes(i) ? t('common.required') : undefined}>
              <Input id={`etcd-role-key-${i}`} value={a.key} onChange={(e) => setRow(i, { key: e.target.value })} />
            </FieldRow>
            <FieldRow id={`etcd-role-permission-${i}`} label={t('roles.permission')}>
              <Select id={`etcd-role-permission-${i}`} value={a.permission} onChange={(permission) => setRow(i, { permission })} options={PERMISSIONS.map((p) => ({ value: p, label: t(`roles.${p}`) }))} />
            </FieldRow>
            <Checkbox id={`etcd-role-prefix-${i}`} checked={a.prefix} onChange={(e) => setRow(i, { prefix: e.target.checked })} className="zevu-etcd-row-check">
              {t('roles.prefix')}
            </Checkbox>
            <Button type="text" icon={<DeleteOutlined />} aria-label={t('common.removeRow', { n: i + 1 })} onClick={() => setForm({ ...form, access: form.access.filter((_x, j) => j !== i) })} />
          </div>
        ))}
      </div>
      <Button icon={<PlusOutlined />} onClick={() => setForm({ ...form, access: [...form.access, { key: '', permission: 'READ', prefix: false }] })}>
        {t('roles.addAccess')}
      </Button>
    </FormDrawer>
  );
}

function Roles({ broker }: { broker: string }) {
  const t = useTexts(etcdTexts);
  return (
    <EtcdList<Role, { page: number; perPage: number; search?: string }>
      screen="etcd-roles"
      label={t('roles.table')}
      listKey={etcdKeys.roles(broker)}
      queryKey={(q) => etcdKeys.roles(broker, q)}
      query={(q) => q}
      read={(q) => getRoles({ brokerName: broker, page: q.page, limit: q.perPage, search: q.search })}
      name={(r) => r.name}
      addLabel={t('roles.add')}
      columns={[{ key: 'name', title: t('roles.name'), render: (_v, r) => r.name }]}
      deleteOne={(roleName) => deleteRole({ brokerName: broker, roleName })}
      deleteMany={(names) => deleteRoles({ brokerName: broker, body: names })}
      texts={{
        question: (roleName) => t('roles.deleteQuestion', { roleName }),
        manyQuestion: (roles) => t('roles.deleteManyQuestion', { roles }),
        deleted: t('roles.deleted'),
        deletedMany: t('roles.deletedMany'),
      }}
      drawer={(d) => <RoleDrawer broker={broker} {...d} />}
    />
  );
}

export default function RolesPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Roles broker={name} />
    </BrokerSection>
  );
}
