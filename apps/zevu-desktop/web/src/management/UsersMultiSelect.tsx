// The users selector: users with an id and a login, searchable, with "select all".
import { useTexts } from '../i18n';
import { managementTexts } from './texts';
import { useQuery } from '@tanstack/react-query';
import { Button, Divider, Select } from 'antd';
import { useMemo } from 'react';
import { getAllUsers } from '../api/gen/operations';
import { userOptions } from './groups';
import { managementKeys } from './keys';

export function UsersMultiSelect({ value, onChange, id, label }: { value: number[]; onChange: (ids: number[]) => void; id?: string; label?: string }) {
  const t = useTexts(managementTexts);
  const users = useQuery({ queryKey: managementKeys.users(), queryFn: () => getAllUsers() });
  const options = useMemo(() => userOptions(users.data), [users.data]);
  return (
    <Select
      id={id}
      aria-label={label}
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
      placeholder={t('groups.chooseUsers')}
      loading={users.isPending}
      style={{ width: '100%' }}
      popupRender={(menu) => (
        <>
          <Button type="link" size="small" onClick={() => onChange(options.map((o) => o.value))}>
            {t('groups.selectAll')}
          </Button>
          <Divider style={{ margin: '4px 0' }} />
          {menu}
        </>
      )}
    />
  );
}
