// The users selector: users with an id and a login, searchable, with "select all".
import { useQuery } from '@tanstack/react-query';
import { Button, Divider, Select } from 'antd';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { getAllUsers } from '../api/gen/operations';
import { userOptions, type ShortUser } from './groups';

export const usersKey = ['getAllUsers'] as const;

export function UsersMultiSelect({ value, onChange, id }: { value: number[]; onChange: (ids: number[]) => void; id?: string }) {
  const { t } = useTranslation();
  const users = useQuery({ queryKey: usersKey, queryFn: () => getAllUsers() as Promise<ShortUser[]> });
  const options = useMemo(() => userOptions(users.data), [users.data]);
  return (
    <Select
      id={id}
      mode="multiple"
      className="zevu-users-select"
      popupClassName="zevu-users-select-popup"
      options={options}
      value={value}
      onChange={onChange}
      optionFilterProp="label"
      showSearch
      allowClear
      maxTagCount="responsive"
      maxTagPlaceholder={(omitted) => `+${omitted.length}`}
      placeholder={t('management.groups.chooseUsers')}
      loading={users.isPending}
      style={{ width: '100%' }}
      popupRender={(menu) => (
        <>
          <Button type="link" size="small" onClick={() => onChange(options.map((o) => o.value))}>
            {t('management.groups.selectAll')}
          </Button>
          <Divider style={{ margin: '4px 0' }} />
          {menu}
        </>
      )}
    />
  );
}
