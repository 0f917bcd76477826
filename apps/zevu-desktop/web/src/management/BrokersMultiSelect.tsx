// The brokers selector: a checkable tree, one parent per broker type.
import { useQuery } from '@tanstack/react-query';
import { TreeSelect } from 'antd';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { getAllBrokerConnections } from '../api/gen/operations';
import { allBrokersSelected, brokerTreeNodes, selectedBrokerIds, type BrokerTree } from './groups';

export const brokerTreeKey = ['getAllBrokerConnections'] as const;

export function useBrokerTree() {
  return useQuery({ queryKey: brokerTreeKey, queryFn: () => getAllBrokerConnections() as Promise<BrokerTree> });
}

export function BrokersMultiSelect({ value, onChange, id }: { value: number[]; onChange: (ids: number[]) => void; id?: string }) {
  const { t } = useTranslation();
  const tree = useBrokerTree();
  const nodes = useMemo(() => brokerTreeNodes(tree.data), [tree.data]);
  const all = allBrokersSelected(value, nodes);
  return (
    <TreeSelect
      id={id}
      className="zevu-brokers-select"
      popupClassName="zevu-brokers-select-popup"
      treeData={nodes}
      treeCheckable
      treeDefaultExpandAll
      showCheckedStrategy={TreeSelect.SHOW_PARENT}
      showSearch
      treeNodeFilterProp="title"
      placeholder={t('brokers.choose')}
      value={value.map(String)}
      onChange={(keys: string[]) => onChange(selectedBrokerIds(keys, nodes))}
      maxTagCount={all ? 0 : 'responsive'}
      maxTagPlaceholder={(omitted) => (all ? t('management.groups.allSelected') : `+${omitted.length}`)}
      style={{ width: '100%' }}
      loading={tree.isPending}
    />
  );
}
