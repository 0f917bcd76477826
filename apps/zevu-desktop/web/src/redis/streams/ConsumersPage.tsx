// The broker's consumers ("consumers"): every group's consumers, paged.
import { useQuery } from '@tanstack/react-query';
import { Input } from 'antd';
import { getRedisBrokerConsumers } from '../../api/gen/operations';
import { useTexts } from '../../i18n';
import { BrokerSection, useBrokerPage } from '../../shared/brokerPage';
import { LoadFailed } from '../../shared/LoadFailed';
import { useDebouncedParam } from '../../shared/useDebouncedParam';
import { redisKeys } from '../keys';
import { redisTexts } from '../texts';
import { ConsumerTable } from './GroupPage';
import { PER_PAGE, Pager, usePaging } from './StreamsPage';

function Consumers({ broker }: { broker: string }) {
  const t = useTexts(redisTexts);
  const [search, setSearch] = useDebouncedParam('search');
  const { page, setPage } = usePaging();
  const query = { search: search || undefined, page, perPage: PER_PAGE };
  const list = useQuery({ queryKey: redisKeys.consumers(broker, query), queryFn: () => getRedisBrokerConsumers({ brokerName: broker, ...query }), refetchOnMount: 'always' });
  return (
    <div data-screen="redis-consumers">
      <div className="zevu-redis-toolbar">
        <Input.Search allowClear style={{ width: 300 }} placeholder={t('common.search')} aria-label={t('common.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      {list.error ? <LoadFailed error={list.error} onRetry={() => void list.refetch()} /> : null}
      <ConsumerTable rows={list.error ? [] : (list.data?.items ?? [])} loading={list.isFetching} />
      <Pager page={page} pageCount={list.data?.pageCount ?? 0} onChange={setPage} label={t('common.pager')} />
    </div>
  );
}

export default function ConsumersPage() {
  const { name } = useBrokerPage();
  return (
    <BrokerSection>
      <Consumers broker={name} />
    </BrokerSection>
  );
}
