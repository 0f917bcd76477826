// The step forms' reads: the templated queues and the registered brokers
// (read whole, shared by every card), and the paged lists of the
// destination, connection, collection, request and scenario choices.
import { useQuery } from '@tanstack/react-query';
import {
  getAllTemplatedQueues,
  getBrokers,
  getCollections,
  getRequests,
  getScenario,
  getScenarios,
} from '../../api/gen/operations';
import type { Model } from '../../api/models';
import { templatesKeys } from '../../templates';
import { scenariosKeys } from '../keys';
import type { ChoicePage } from './PagedSelect';

export type TemplatedQueue = Model<'Queue'>;

export const stepsKeys = {
  all: () => [...scenariosKeys.all(), 'steps'] as const,
  brokers: () => [...stepsKeys.all(), 'brokers'] as const,
  destinations: (family: string, broker: string, what: string, parent = '') => [...stepsKeys.all(), 'destinations', family, broker, what, parent] as const,
  collections: () => [...stepsKeys.all(), 'collections'] as const,
  requests: (collectionId: number) => [...stepsKeys.all(), 'requests', collectionId] as const,
  scenarios: () => [...stepsKeys.all(), 'scenarios'] as const,
  scenario: (id: number) => [...stepsKeys.all(), 'scenario', id] as const,
};

/** The active templated queues (the queues of enabled brokers that have templates). */
export function useTemplatedQueues() {
  return useQuery({ queryKey: templatesKeys.queues(), queryFn: () => getAllTemplatedQueues(), select: (d) => d.active ?? [] });
}

/** The distinct broker names of the active templated queues, sorted. */
export function templatedBrokers(queues: readonly TemplatedQueue[]): string[] {
  return [...new Set(queues.map((q) => q.brokerName ?? '').filter(Boolean))].sort((a, b) => a.localeCompare(b));
}

/** Every registered broker. */
export function useRegisteredBrokers() {
  return useQuery({ queryKey: stepsKeys.brokers(), queryFn: () => getBrokers() });
}

export const scenariosFetch = async ({ search, page, perPage }: { search?: string; page: number; perPage: number }): Promise<ChoicePage<number>> => {
  const r = await getScenarios({ search, page, perPage });
  return {
    items: (r.items ?? []).filter((s) => s.id !== undefined).map((s) => ({ value: s.id!, label: s.name ?? String(s.id), text: s.name ?? String(s.id) })),
    pageCount: r.pageCount,
  };
};

export function useScenarioName(id: number | null | undefined) {
  return useQuery({ queryKey: stepsKeys.scenario(id ?? 0), queryFn: () => getScenario({ id: id! }), enabled: typeof id === 'number', select: (s) => s.name });
}

export function useCollections() {
  return useQuery({ queryKey: stepsKeys.collections(), queryFn: () => getCollections({}) });
}

/** A collection's requests, the scenarios' internal ones included. */
export function useRequests(collectionId: number | null | undefined) {
  return useQuery({ queryKey: stepsKeys.requests(collectionId ?? 0), queryFn: () => getRequests({ collectionId: collectionId!, showInternal: true }), enabled: typeof collectionId === 'number' });
}
