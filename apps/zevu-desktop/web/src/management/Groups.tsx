// The user groups page: named groups of users with the brokers they may see.
import { MoreOutlined, PlusOutlined } from '@ant-design/icons';
import { zodResolver } from '@hookform/resolvers/zod';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import { Button, Drawer, Dropdown, Form, Input, Space, Table } from 'antd';
import { useMemo, useRef, useState } from 'react';
import { Controller, useForm, useWatch } from 'react-hook-form';
import { useSearchParams } from 'react-router';
import { z } from '../shared/zod';
import { createUserGroup, deleteUserGroup, getUserGroups, updateUserGroup } from '../api/gen/operations';
import { useRoles } from '../shared/auth';
import { confirmDialog } from '../shared/confirm';
import { PageTitle } from '../shared/PageTitle';
import { showToast } from '../shared/toast';
import { useFailure } from '../shared/useFailure';
import { isTextKey, useTexts } from '../i18n';
import { useChangeAddress } from '../shared/addressNow';
import { useSubmit } from '../shared/dialogs';
import { useFocusReturn } from '../shared/focus';
import { FieldRow } from '../shared/form';
import { sharedTexts } from '../shared/texts';
import { useDebouncedParam } from '../shared/useDebouncedParam';
import { BrokersMultiSelect, useBrokerTree } from './BrokersMultiSelect';
import {
  applyFilter, brokerNamesCell, clearFilter, filterIsSet, groupBody, groupFormValues, groupsQuery, userLoginsCell,
  type GroupFormValues, type UserGroup,
} from './groups';
import { managementKeys } from './keys';
import { managementTexts } from './texts';
import { UsersMultiSelect } from './UsersMultiSelect';

const schema = z.object({
  name: z.string().refine((v) => v.trim() !== '', { message: 'common.required' }),
  users: z.array(z.number()),
  brokers: z.array(z.number()),
});

/** A row's menu; its button gets the focus back when what an entry opened has closed. */
function RowActions({ group, onEdit, onDelete }: {
  group: UserGroup;
  onEdit: (g: UserGroup, from: HTMLElement | null) => void;
  onDelete: (g: UserGroup, from: HTMLElement | null) => void;
}) {
  const t = useTexts(managementTexts);
  const s = useTexts(sharedTexts);
  const roles = useRoles();
  const button = useRef<HTMLButtonElement>(null);
  const items = [
    ...(roles.can('canUpdateManagementGroups') ? [{ key: 'edit', label: s('common.edit'), onClick: () => onEdit(group, button.current) }] : []),
    ...(roles.can('canDeleteManagementGroups') ? [{ key: 'delete', label: s('common.delete'), danger: true, onClick: () => onDelete(group, button.current) }] : []),
  ];
  return items.length ? (
    <Dropdown menu={{ items }} trigger={['click']} autoFocus>
      <Button ref={button} type="text" size="small" icon={<MoreOutlined />} aria-label={t('groups.rowActions', { name: group.name ?? '' })} />
    </Dropdown>
  ) : null;
}

function GroupDrawer({ row, open, onClose, returnFocus }: { row: UserGroup | null; open: boolean; onClose: () => void; returnFocus?: HTMLElement | null }) {
  const t = useTexts(managementTexts);
  const s = useTexts(sharedTexts);
  const requiredText = (message: string | undefined) => (isTextKey(sharedTexts, message) ? s(message) : message);
  const qc = useQueryClient();
  const fail = useFailure();
  const editing = !!row;
  const start = useMemo(() => groupFormValues(row ?? undefined), [row]);
  const form = useForm<GroupFormValues>({ resolver: zodResolver(schema), mode: 'onChange', defaultValues: start });
  const { busy, run } = useSubmit(fail);
  // Each opening mounts a fresh drawer (see its key below): the form starts
  // from the row's values without a reset.
  const name = useWatch({ control: form.control, name: 'name' });
  const valid = typeof name === 'string' && name.trim() !== '';
  // Read on every render: the form reports a change of a state member only
  // to a reader that has read it before. Read behind "valid &&", the first
  // change (a pasted name) left "Добавить" disabled.
  const { isDirty } = form.formState;

  const close = () => onClose();
  useFocusReturn(open, returnFocus);

  const submit = form.handleSubmit(async (values) => {
    await run(async () => {
      const body = groupBody(values);
      if (editing) await updateUserGroup({ id: row?.id ?? NaN, userGroupDto: body });
      else await createUserGroup({ userGroupDto: body });
      showToast({ kind: 'success', description: t(editing ? 'groups.updated' : 'groups.created') });
      void readAnew(qc, managementKeys.groups());
      // Closed only once the group is stored: a refused write keeps what was typed.
      onClose();
    });
  });

  const nameState = form.getFieldState('name', form.formState);
  return (
    <Drawer
      open={open}
      onClose={close}
      width={500}
      destroyOnHidden
      rootClassName="zevu-group-drawer"
      closable={{ 'aria-label': s('common.close') }}
      title={t(editing ? 'groups.editTitle' : 'groups.addTitle')}
      footer={
        <Space style={{ display: 'flex', justifyContent: 'flex-end' }}>
          <Button onClick={close} disabled={busy}>
            {s('common.cancel')}
          </Button>
          <Button type="primary" loading={busy} disabled={!valid || !isDirty || busy} onClick={() => void submit()}>
            {t(editing ? 'groups.update' : 'groups.add')}
          </Button>
        </Space>
      }
    >
      <Form layout="vertical" onFinish={() => void submit()}>
        <FieldRow
          id="groupName"
          label={t('groups.name')}
          required
          help={nameState.error && (nameState.isDirty || nameState.isTouched) ? requiredText(nameState.error.message) : undefined}
        >
          <Controller name="name" control={form.control} render={({ field }) => <Input id="groupName" {...field} autoComplete="off" />} />
        </FieldRow>
        <FieldRow id="groupUsers" label={t('groups.users')}>
          <Controller name="users" control={form.control} render={({ field }) => <UsersMultiSelect id="groupUsers" value={field.value as number[]} onChange={field.onChange} />} />
        </FieldRow>
        <FieldRow id="groupBrokers" label={t('groups.brokers')}>
          <Controller
            name="brokers"
            control={form.control}
            render={({ field }) => <BrokersMultiSelect id="groupBrokers" value={field.value as number[]} onChange={field.onChange} />}
          />
        </FieldRow>
      </Form>
    </Drawer>
  );
}

function GroupsFilter() {
  const t = useTexts(managementTexts);
  const s = useTexts(sharedTexts);
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  const [search, setSearch] = useDebouncedParam('search');
  const fromAddress = groupsQuery(params);
  const [users, setUsers] = useState<number[]>(fromAddress.users ?? []);
  const [brokers, setBrokers] = useState<number[]>(fromAddress.brokers ?? []);
  const same = (a: number[], b: number[] | undefined) => a.length === (b ?? []).length && a.every((v, i) => v === (b ?? [])[i]);
  const changed = !same(users, fromAddress.users) || !same(brokers, fromAddress.brokers);
  const anySet = filterIsSet(params) || users.length > 0 || brokers.length > 0;
  return (
    <div className="zevu-filter-row zevu-groups-filter">
      <Input.Search allowClear aria-label={s('common.search')} placeholder={s('common.search')} value={search} onChange={(e) => setSearch(e.target.value)} style={{ width: 240 }} />
      <div style={{ width: 240 }}>
        <UsersMultiSelect value={users} onChange={setUsers} id="filterUsers" label={t('groups.users')} />
      </div>
      <div style={{ width: 260 }}>
        <BrokersMultiSelect value={brokers} onChange={setBrokers} id="filterBrokers" label={t('groups.brokers')} />
      </div>
      <Button type="primary" disabled={!changed} onClick={() => changeAddress((now) => applyFilter(now, users, brokers))} className="zevu-groups-apply">
        {t('groups.apply')}
      </Button>
      <Button
        disabled={!anySet}
        onClick={() => {
          setUsers([]);
          setBrokers([]);
          setSearch('');
          changeAddress(clearFilter);
        }}
        className="zevu-groups-clear"
      >
        {s('common.cancel')}
      </Button>
    </div>
  );
}

export default function Groups() {
  const t = useTexts(managementTexts);
  const s = useTexts(sharedTexts);
  const roles = useRoles();
  const qc = useQueryClient();
  const fail = useFailure();
  const [params] = useSearchParams();
  const query = groupsQuery(params);
  const groups = useQuery({ queryKey: managementKeys.groups(query), queryFn: () => getUserGroups(query) });
  const tree = useBrokerTree();
  const [drawer, setDrawer] = useState<{ open: boolean; row: UserGroup | null; n: number; from?: HTMLElement | null }>({ open: false, row: null, n: 0 });
  const openDrawer = (row: UserGroup | null, from?: HTMLElement | null) => setDrawer((d) => ({ open: true, row, n: d.n + 1, from }));

  const remove = (row: UserGroup, from: HTMLElement | null) => {
    if (!row.name) return;
    confirmDialog({
      message: t('groups.deleteQuestion', { groupName: row.name }),
      returnFocus: from,
      returnFallback: () => document.querySelector<HTMLElement>('.zevu-add-group'),
      onConfirm: async () => {
        try {
          await deleteUserGroup({ id: row.id ?? NaN });
          showToast({ kind: 'success', description: t('groups.deleted') });
          void readAnew(qc, managementKeys.groups());
        } catch (e) {
          fail(e);
        }
      },
    });
  };

  return (
    <div className="zevu-screen zevu-groups" data-screen="management-groups">
      <PageTitle>
        <h2 className="zevu-page-title">{t('title')}</h2>
      </PageTitle>
      <div className="zevu-filter-row">
        <GroupsFilter />
        <span style={{ flex: 1 }} />
        {roles.can('canCreateManagementGroups') ? (
          <Button type="primary" icon={<PlusOutlined />} onClick={() => openDrawer(null)} className="zevu-add-group">
            {t('groups.addTitle')}
          </Button>
        ) : null}
      </div>
      <Table<UserGroup>
        className="zevu-groups-table"
        rowKey={(g) => String(g.id)}
        loading={groups.isPending}
        dataSource={Array.isArray(groups.data) ? groups.data : []}
        locale={{ emptyText: s('common.noData') }}
        pagination={false}
        columns={[
          { key: 'name', title: t('groups.name'), dataIndex: 'name' },
          { key: 'brokers', title: t('groups.brokers'), render: (_v, g) => brokerNamesCell(g.brokers, tree.data) },
          { key: 'users', title: t('groups.users'), render: (_v, g) => userLoginsCell(g.users) },
          {
            key: 'actions',
            width: '5%',
            render: (_v, g) => <RowActions group={g} onEdit={openDrawer} onDelete={remove} />,
          },
        ]}
      />
      <GroupDrawer key={drawer.n} open={drawer.open} row={drawer.row} returnFocus={drawer.from} onClose={() => setDrawer((d) => ({ ...d, open: false }))} />
    </div>
  );
}
