// Broker reads and writes of the management screen and the broker area.
//
// Broker records are read as the backend sends them: their family members
// (and the security members the interface description leaves out) must
// reach the forms and the information popover whole.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  addBrokerRaw, copyBrokerByIdRaw, deleteBrokerById, disableBrokerByIdRaw, enableBrokerByIdRaw, getBrokers, getBrokersOrder,
  getManagementBrokersRaw, updateBrokerRaw, updateBrokersOrder, type GetManagementBrokersParams,
} from '../api/gen/operations';
import type { Model } from '../api/models';
import { readAnew, useMarkStale } from '../live/stale';
import { keys } from '../live/queryKeys';
import type { BrokerRecord } from '../shared/brokerForm';
import type { Families } from './families';
import { brokersKeys } from './keys';

/** One broker of the sidebar's list. */
export type SidebarEntry = Model<'BrokerStatistic'>;

export interface ManagementPage {
  pageCount: number;
  brokers: BrokerRecord[];
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

async function asRecord(raw: Promise<{ raw: Response }>): Promise<BrokerRecord> {
  const text = await (await raw).raw.text();
  const value: unknown = text ? JSON.parse(text) : {};
  return isObj(value) ? value : {};
}

/** The record a form sends, as the interface's broker record: refused without a family. */
export function brokerDto(record: BrokerRecord, isFamily: Families['isFamily']): Model<'BrokerDto'> {
  const { type } = record;
  if (!isFamily(type)) throw new Error(`a broker of type ${String(type)} cannot be stored`);
  return { ...record, type };
}

export type ManagementQuery = GetManagementBrokersParams;

export function useManagementBrokers(q: ManagementQuery) {
  return useQuery({
    queryKey: brokersKeys.management(q),
    queryFn: async (): Promise<ManagementPage> => {
      const params: ManagementQuery = {};
      if (q.page !== undefined && !Number.isNaN(q.page)) params.page = q.page;
      if (q.perPage !== undefined && !Number.isNaN(q.perPage)) params.perPage = q.perPage;
      if (q.search) params.search = q.search;
      if (q.type) params.type = q.type;
      const body = await asRecord(getManagementBrokersRaw(params));
      return {
        pageCount: typeof body.pageCount === 'number' ? body.pageCount : 0,
        brokers: Array.isArray(body.brokers) ? body.brokers.filter(isObj) : [],
      };
    },
    refetchOnMount: 'always',
  });
}

/** The sidebar's list: fetched again each time the sidebar mounts and after every status event. */
export function useSidebarBrokers() {
  return useQuery({ queryKey: keys.brokers, queryFn: () => getBrokers(), refetchOnMount: 'always' });
}

export function useBrokersOrder() {
  return useQuery({
    queryKey: keys.brokersOrder,
    queryFn: async () => {
      const v = await getBrokersOrder();
      return Array.isArray(v) ? v.filter((n) => typeof n === 'string') : [];
    },
    refetchOnMount: 'always',
  });
}

/** Stores the whole list of names in the user's order. */
export function useStoreOrder() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (names: string[]) => updateBrokersOrder({ body: names }),
    onMutate: (names) => {
      qc.setQueryData(keys.brokersOrder, names);
    },
    onSettled: () => readAnew(qc, keys.brokersOrder),
  });
}

/**
 * What a broker change makes stale, in every area that says so; add, update
 * and delete also the cluster statistics.
 */
export function useRefreshAfterChange() {
  const markStale = useMarkStale();
  return (withStatistics: boolean) => markStale({ type: 'BROKERS_CHANGED', payload: { statistics: withStatistics } });
}

export const brokerCalls = {
  add: (body: BrokerRecord, isFamily: Families['isFamily']) => asRecord(addBrokerRaw({ brokerDto: brokerDto(body, isFamily) })),
  update: (body: BrokerRecord, isFamily: Families['isFamily']) => asRecord(updateBrokerRaw({ brokerDto: brokerDto(body, isFamily) })),
  copy: (id: number, brokerName: string) => asRecord(copyBrokerByIdRaw({ id, brokerName })),
  enable: (id: number) => asRecord(enableBrokerByIdRaw({ id })),
  disable: (id: number) => asRecord(disableBrokerByIdRaw({ id })),
  remove: (id: number) => deleteBrokerById({ id }),
};
