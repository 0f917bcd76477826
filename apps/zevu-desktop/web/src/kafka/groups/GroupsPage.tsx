// The cluster's consumer groups ("consumer-groups"): search by id and
// state, server-side sorting and paging, offset reset and deletion.
import { useQuery } from '@tanstack/react-query';
import { Button, Form, Input, Pagination, Select, Table } from 'antd';
import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { getConsumerGroupsPage } from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { useTexts } from '../../i18n';
import { useChangeAddress, useFilledAddress } from '../../shared/addressNow';
import { BrokerSection } from '../../shared/brokerPage';
import { useTextFit } from '../../shared/fitColumns';
import { LoadFailed } from '../../shared/LoadFailed';
import { MenuButton } from '../../shared/MenuButton';
import { useCluster } from '../cluster';
import { kafkaKeys } from '../keys';
import { kafkaPaths } from '../paths';
import { kafkaTexts } from '../texts';
import { StateTag } from '../topic/ConsumerGroupsTab';
import { groupsQuery, STATES, statesOf, withGroupDefaults, withGroupSearch, withGroupSort, withoutGroupSearch } from './groups';
import { ResetDialog } from './ResetDialog';
import { useDeleteGroup } from './useDeleteGroup';

type Group = Model<'KafkaConsumerGroup'>;

const sortOrder = (params: URLSearchParams, column: string) =>
  params.get('sortBy') === column ? (params.get('sortDirection') === 'desc' ? ('descend' as const) : ('ascend' as const)) : null;

function Groups() {
  const t = useTexts(kafkaTexts);
  const cluster = useCluster();
  // The address with its defaults is read at once; the address takes them a moment later.
  const params = useFilledAddress(withGroupDefaults);
  const [search, setSearch] = useState(params.get('q') ?? '');
  const [states, setStates] = useState<string[]>(statesOf(params));
  const [resetting, setResetting] = useState<string | null>(null);
  const remove = useDeleteGroup(cluster.name);

  // A change starts from the address as the router has it (with its defaults), a page chosen just before included.
  const change = useChangeAddress(withGroupDefaults);
  useEffect(() => {
    setSearch(params.get('q') ?? '');
    setStates(statesOf(params));
  }, [params]);

  const query = groupsQuery(cluster.name, params);
  const list = useQuery({
    queryKey: kafkaKeys.groups(cluster.name, query),
    queryFn: () => getConsumerGroupsPage(query),
    refetchOnMount: 'always',
    placeholderData: (p) => p,
  });
  const changed = search.trim() !== (params.get('q') ?? '') || states.join(',') !== statesOf(params).join(',');
  const page = Number(params.get('page') ?? 1);
  const perPage = Number(params.get('perPage') ?? 20);
  const pageCount = list.data?.pageCount ?? 0;
  const locked = cluster.isReadOnly;
  // The placeholder is long: the field is as wide as it needs (its padding, border and clear button beside the text).
  const [searchField, searchWidth] = useTextFit(t('groups.search'), 48, 300);

  return (
    <div className="zevu-kafka-groups" data-screen="kafka-groups">
      <Form layout="inline" className="zevu-kafka-toolbar" onFinish={() => change((now) => withGroupSearch(now, search, states))}>
        <Form.Item>
          <Input
            ref={(r) => searchField(r?.input ?? null)}
            allowClear
            style={{ width: searchWidth }}
            placeholder={t('groups.search')}
            aria-label={t('groups.search')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </Form.Item>
        <Form.Item>
          <Select<string[]>
            mode="multiple"
            allowClear
            style={{ minWidth: 260 }}
            placeholder={t('groups.states')}
            aria-label={t('groups.statesLabel')}
            value={states}
            onChange={setStates}
            options={STATES.map((s) => ({ value: s, label: s }))}
            popupClassName="zevu-kafka-group-states"
          />
        </Form.Item>
        <Button type="primary" htmlType="submit" disabled={!changed}>
          {t('groups.find')}
        </Button>
        <Button onClick={() => change(withoutGroupSearch)}>{t('groups.clear')}</Button>
      </Form>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <Table<Group>
        className="zevu-kafka-group-table"
        size="small"
        rowKey="groupId"
        loading={list.isFetching}
        dataSource={list.error ? [] : (list.data?.consumerGroups ?? [])}
        pagination={false}
        locale={{ emptyText: t('groups.empty') }}
        onChange={(_p, _f, sorter) => {
          const s = Array.isArray(sorter) ? sorter[0] : sorter;
          change((now) => withGroupSort(now, s?.columnKey as string | undefined, s?.order));
        }}
        columns={[
          { key: 'id', title: t('groups.id'), sorter: true, sortOrder: sortOrder(params, 'id'), render: (_v, g) => <Link to={kafkaPaths.group(cluster.name, g.groupId)}>{g.groupId}</Link> },
          { key: 'members', title: t('groups.members'), sorter: true, sortOrder: sortOrder(params, 'members'), render: (_v, g) => g.members ?? 0 },
          { key: 'topics', title: t('groups.topics'), render: (_v, g) => g.topics ?? 0 },
          { key: 'behind', title: t('groups.behind'), render: (_v, g) => g.messagesBehind ?? 0 },
          { key: 'coordinator', title: t('groups.coordinator'), render: (_v, g) => g.coordinator?.id ?? 0 },
          { key: 'state', title: t('groups.state'), sorter: true, sortOrder: sortOrder(params, 'state'), render: (_v, g) => <StateTag state={g.state} /> },
          {
            key: 'actions',
            width: 50,
            title: <span className="zevu-sr-only">{t('common.actions')}</span>,
            render: (_v, g) => (
              <MenuButton
                disabled={locked}
                items={[
                  { key: 'reset', label: t('groups.reset') },
                  { key: 'delete', label: t('groups.delete'), danger: true },
                ]}
                onClick={({ key }) => (key === 'reset' ? setResetting(g.groupId) : remove(g.groupId))}
                label={t('common.rowActions', { name: g.groupId })}
                className="zevu-kafka-row-menu"
              />
            ),
          },
        ]}
      />
      {pageCount > 1 ? (
        <Pagination
          aria-label={t('groups.pager')}
          current={page}
          pageSize={perPage}
          total={pageCount * perPage}
          showSizeChanger={false}
          onChange={(p) =>
            change((now) => {
              now.set('page', String(p));
              return now;
            })
          }
          style={{ marginTop: 12, textAlign: 'right' }}
        />
      ) : null}
      {resetting ? <ResetDialog cluster={cluster.name} group={resetting} onClose={() => setResetting(null)} /> : null}
    </div>
  );
}

export default function GroupsPage() {
  return (
    <BrokerSection>
      <Groups />
    </BrokerSection>
  );
}
