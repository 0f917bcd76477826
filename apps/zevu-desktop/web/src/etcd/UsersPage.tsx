// The users ("users"): name (sorted by the backend), roles, and the form with
// "no password", the password typed twice and the roles, read page by page.
import { useInfiniteQuery } from '@tanstack/react-query';
import { Input, Select, Switch, Tag, type TableProps } from 'antd';
import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { addEtcdUser, deleteEtcdUser, deleteEtcdUsers, getEtcdUsers, getRoles, updateEtcdUser } from '../api/gen/operations';
import type { Model } from '../api/models';
import { showSuccess } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { useTexts } from '../i18n';
import { useChangeAddress } from '../shared/addressNow';
import { BrokerSection, useBrokerPage } from '../shared/brokerPage';
import { useSubmit } from '../shared/dialogs';
import { FieldRow } from '../shared/form';
import { FormDrawer } from './Drawer';
import { userForm, userProblems, userRequest, type UserForm } from './etcd';
import { EtcdList, type DrawerProps } from './EtcdList';
import { etcdKeys } from './keys';
import { etcdTexts } from './texts';

type User = Model<'EtcdUserInfo'>;
type SortOrder = Model<'SortOrder'>;

const ROLES_PAGE = 50;

/** The broker's roles as choices, one page at a time: the next page is read when the list is scrolled to its end. */
function useRoleChoices(broker: string, enabled: boolean) {
  const q = useInfiniteQuery({
    queryKey: etcdKeys.roleChoices(broker),
    queryFn: ({ pageParam }) => getRoles({ brokerName: broker, page: pageParam, limit: ROLES_PAGE }),
    initialPageParam: 1,
    getNextPageParam: (last, _all, page) => (page < (last.pageCount ?? 1) ? page + 1 : undefined),
    enabled,
  });
  const names = (q.data?.pages ?? []).flatMap((p) => (p.items ?? []).map((r) => r.name));
  return { names, q };
}

function UserDrawer({ broker, open, editing, onClose, onSaved }: DrawerProps<User> & { broker: string }) {
  const t = useTexts(etcdTexts);
  const fail = useFailure();
  const [form, setForm] = useState<UserForm>(userForm());
  const [touched, setTouched] = useState(false);
  const { busy, run } = useSubmit(fail);
  const roles = useRoleChoices(broker, open);
  useEffect(() => {
    if (open) {
      setForm(userForm(editing ?? undefined));
      setTouched(false);
    }
  }, [open, editing]);
  const problems = userProblems(form, !!editing);
  const bad = Object.keys(problems).length > 0;
  const save = () => {
    setTouched(true);
    if (bad) return;
    const body = userRequest(form);
    void run(async () => {
      await (editing ? updateEtcdUser({ brokerName: broker, updateEtcdUser: body }) : addEtcdUser({ brokerName: broker, updateEtcdUser: body }));
      showSuccess(editing ? t('users.updated') : t('users.added'));
      onSaved();
      onClose();
    });
  };
  const help = (k: 'userName' | 'password' | 'repeatPassword') => {
    const p = problems[k];
    if (!p) return undefined;
    // The mismatch shows as soon as both are typed; a missing field after a save.
    if (p === 'mismatch') return form.repeatPassword !== '' || touched ? t('users.mismatch') : undefined;
    return touched ? t('common.required') : undefined;
  };
  const noRoles = roles.q.isSuccess && roles.names.length === 0;
  return (
    <FormDrawer open={open} title={editing ? t('users.editTitle', { name: editing.userName ?? '' }) : t('users.addTitle')} onClose={onClose} onSave={save} busy={busy} blocked={touched && bad} className="zevu-etcd-user-drawer">
      <FieldRow id="etcd-user-name" label={t('users.userName')} required help={help('userName')}>
        <Input id="etcd-user-name" value={form.userName} readOnly={!!editing} onChange={(e) => setForm({ ...form, userName: e.target.value })} autoFocus={!editing} />
      </FieldRow>
      <FieldRow id="etcd-user-no-password" label={t('users.noPassword')}>
        <Switch id="etcd-user-no-password" checked={form.noPassword} onChange={(on) => setForm({ ...form, noPassword: on, password: on ? '' : form.password, repeatPassword: on ? '' : form.repeatPassword })} />
      </FieldRow>
      <FieldRow id="etcd-user-password" label={t('users.password')} required={!form.noPassword && !editing} help={help('password')} extra={editing && !form.noPassword ? t('users.keepPassword') : undefined}>
        <Input.Password id="etcd-user-password" disabled={form.noPassword} value={form.password} autoComplete="new-password" onChange={(e) => setForm({ ...form, password: e.target.value })} />
      </FieldRow>
      <FieldRow id="etcd-user-repeat" label={t('users.repeatPassword')} required={!form.noPassword && !editing} help={help('repeatPassword')}>
        <Input.Password id="etcd-user-repeat" disabled={form.noPassword} value={form.repeatPassword} autoComplete="new-password" onChange={(e) => setForm({ ...form, repeatPassword: e.target.value })} />
      </FieldRow>
      <FieldRow id="etcd-user-roles" label={t('users.roles')}>
        <Select
          id="etcd-user-roles"
          mode="multiple"
          allowClear
          tokenSeparators={[';']}
          disabled={noRoles}
          loading={roles.q.isFetching}
          placeholder={noRoles ? t('users.noRoles') : t('users.chooseRoles')}
          value={form.roles}
          onChange={(v: string[]) => setForm({ ...form, roles: v })}
          options={roles.names.map((n) => ({ value: n, label: n }))}
          onPopupScroll={(e) => {
            const el = e.currentTarget;
            if (el.scrollTop + el.clientHeight >= el.scrollHeight - 8 && roles.q.hasNextPage && !roles.q.isFetchingNextPage) void roles.q.fetchNextPage();
          }}
        />
      </FieldRow>
    </FormDrawer>
  );
}

function Users({ broker }: { broker: string }) {
  const t = useTexts(etcdTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const nameOrder: SortOrder | undefined = params.get('nameOrder') === 'DESC' ? 'DESC' : params.get('nameOrder') === 'ASC' ? 'ASC' : undefined;
  const onTableChange: TableProps<User>['onChange'] = (_p, _f, sorter) => {
    const s = Array.isArray(sorter) ? sorter[0] : sorter;
    changeAddress((next) => {
      if (s?.order === 'descend') next.set('nameOrder', 'DESC');
      else if (s?.order === 'ascend') next.set('nameOrder', 'ASC');
      else next.delete('nameOrder');
    });
  };
  return (
    <EtcdList<User, { page: number; perPage: number; search?: string; nameOrder?: SortOrder }>
      screen="etcd-users"
      label={t('users.table')}
      listKey={etcdKeys.users(broker)}
      queryKey={(q) => etcdKeys.users(broker, q)}
      query={(q) => ({ ...q, nameOrder })}
      read={(q) => getEtcdUsers({ brokerName: broker, ...q })}
      name={(u) => u.userName ?? ''}
      addLabel={t('users.add')}
      onTableChange={onTableChange}
      columns={[
        {
          key: 'name',
          title: t('users.name'),
          sorter: true,
          sortOrder: nameOrder === 'DESC' ? 'descend' : nameOrder === 'ASC' ? 'ascend' : null,
          render: (_v, r) => r.userName,
        },
        {
          key: 'roles',
          title: t('users.roles'),
          render: (_v, r) => (
            <span className="zevu-etcd-tags">
              {(r.roles ?? []).map((n) => (
                <Tag key={n}>{n}</Tag>
              ))}
            </span>
          ),
        },
      ]}
      deleteOne={(userName) => deleteEtcdUser({ brokerName: broker, userName })}
      deleteMany={(names) => deleteEtcdUsers({ brokerName: broker, body: names })}
      texts={{
        question: (userName) => t('users.deleteQuestion', { userName }),
        manyQuestion: (users) => t('users.deleteManyQuestion', { users }),
        deleted: t('users.deleted'),
        deletedMany: t('users.deletedMany'),
      }}
      drawer={(d) => <UserDrawer broker={broker} {...d} />}
    />
  );
}

export default function UsersPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Users broker={name} />
    </BrokerSection>
  );
}
