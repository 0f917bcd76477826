// Broker reads and writes of the management screen and the broker area.
//
// Broker records are read as the backend sends them: their family members
// (and the security members the interface description leaves out) must
// reach the forms and the information popover whole.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import {
  addBrokerRaw, copyBrokerByIdRaw, deleteBrokerById, disableBrokerByIdRaw, enableBrokerByIdRaw, getBrokers, getBrokersOrder,
  getManagementBrokersRaw, updateBrokerRaw, updateBrokersOrder,
} from '../api/gen/operations';
import { keys } from '../live/queryKeys';
import type { BrokerRecord } from './form/submit';

export interface SidebarBroker {
  name?: string;
  type?: string;
  status?: 'CREATED' | 'STARTED' | 'RUNNING' | 'ERROR';
  errorMessage?: string;
}

export interface ManagementPage {
  pageCount: number;
  brokers: BrokerRecord[];
}

export const managementKey = ['getManagementBrokers'] as const;

async function asRecord(raw: Promise<{ raw: Response }>): Promise<BrokerRecord> {
  const text = await (await raw).raw.text();
  return (text ? JSON.parse(text) : {}) as BrokerRecord;
}

export interface ManagementQuery {
  page?: number;
  perPage?: number;
  search?: string;
  type?: string;
}

export function useManagementBrokers(q: ManagementQuery) {
  return useQuery({
    queryKey: [...managementKey, q],
    queryFn: async (): Promise<ManagementPage> => {
      const params: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(q)) if (v !== undefined && v !== '' && !(typeof v === 'number' && Number.isNaN(v))) params[k] = v;
      const body = (await asRecord(getManagementBrokersRaw(params as never))) as { pageCount?: unknown; brokers?: unknown };
      return {
        pageCount: typeof body.pageCount === 'number' ? body.pageCount : 0,
        brokers: Array.isArray(body.brokers) ? (body.brokers as BrokerRecord[]) : [],
      };
    },
    refetchOnMount: 'always',
  });
}

/** The sidebar's list: fetched again each time the sidebar mounts and after every status event. */
export function useSidebarBrokers() {
  return useQuery({ queryKey: keys.brokers, queryFn: () => getBrokers() as Promise<SidebarBroker[]>, refetchOnMount: 'always' });
}

export function useBrokersOrder() {
  return useQuery({
    queryKey: keys.brokersOrder,
    queryFn: async () => {
      const v = (await getBrokersOrder()) as unknown;
      return Array.isArray(v) ? (v.filter((n) => typeof n === 'string') as string[]) : [];
    },
    refetchOnMount: 'always',
  });
}

/** Stores the whole list of names in the user's order. */
export function useStoreOrder() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (names: string[]) => updateBrokersOrder({ body: names } as never),
    onMutate: (names) => {
      qc.setQueryData(keys.brokersOrder, names);
    },
    onSettled: () => qc.invalidateQueries({ queryKey: keys.brokersOrder }),
  });
}

/** What a broker change makes stale; add, update and delete also the cluster statistics. */
export function refreshAfterChange(qc: QueryClient, withStatistics: boolean) {
  const stale: readonly (readonly unknown[])[] = [
    managementKey, keys.brokers, keys.brokersOrder, ['getAllTemplatedQueues'], ['getAllBrokerConnections'],
    ...(withStatistics ? [keys.kafkaClusters] : []),
  ];
  for (const key of stale) void qc.invalidateQueries({ queryKey: key as unknown[] });
}

export const brokerCalls = {
  add: (body: BrokerRecord) => asRecord(addBrokerRaw({ brokerDto: body as never })),
  update: (body: BrokerRecord) => asRecord(updateBrokerRaw({ brokerDto: body as never })),
  copy: (id: number, brokerName: string) => asRecord(copyBrokerByIdRaw({ id, brokerName } as never)),
  enable: (id: number) => asRecord(enableBrokerByIdRaw({ id } as never)),
  disable: (id: number) => asRecord(disableBrokerByIdRaw({ id } as never)),
  remove: (id: number) => deleteBrokerById({ id } as never),
};
