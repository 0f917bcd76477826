// The brokers selector: a checkable tree, one parent per broker type.
import { useQuery } from '@tanstack/react-query';
import { TreeSelect } from 'antd';
import { useMemo } from 'react';
import { getAllBrokerConnections } from '../api/gen/operations';
import { useTexts } from '../i18n';
import { sharedTexts } from '../shared/texts';
import { allBrokersSelected, brokerTreeNodes, selectedBrokerIds } from './groups';
import { managementKeys } from './keys';
import { managementTexts } from './texts';

export function useBrokerTree() {
  return useQuery({ queryKey: managementKeys.brokerTree(), queryFn: () => getAllBrokerConnections() });
}

export function BrokersMultiSelect({ value, onChange, id, label }: { value: number[]; onChange: (ids: number[]) => void; id?: string; label?: string }) {
  const t = useTexts(managementTexts);
  const s = useTexts(sharedTexts);
  const tree = useBrokerTree();
  const nodes = useMemo(() => brokerTreeNodes(tree.data), [tree.data]);
  const all = allBrokersSelected(value, nodes);
  return (
    <TreeSelect
      id={id}
      aria-label={label}
      className="zevu-brokers-select"
      popupClassName="zevu-brokers-select-popup"
      treeData={nodes}
      treeCheckable
      treeDefaultExpandAll
      showCheckedStrategy={TreeSelect.SHOW_PARENT}
      showSearch
      treeNodeFilterProp="title"
      placeholder={s('common.chooseBroker')}
      value={value.map(String)}
      onChange={(keys: string[]) => onChange(selectedBrokerIds(keys, nodes))}
      maxTagCount={all ? 0 : 'responsive'}
      maxTagPlaceholder={(omitted) => (all ? t('groups.allSelected') : `+${omitted.length}`)}
      style={{ width: '100%' }}
      loading={tree.isPending}
    />
  );
}
