// The broker families as the registration and the broker list show them:
// the listed family areas in the list's order (the type selector's), each
// with its label and its part of the registration drawer.
import { useQueries } from '@tanstack/react-query';
import { useMemo } from 'react';
import type { BrokerFamily } from '../api/models';
import { useAreas, type FamilyArea } from '../frame/areaIndex';
import type { FamilyRegistration } from '../shared/brokerForm';
import { brokersKeys } from './keys';

export type { BrokerFamily };

export interface Families {
  list: readonly { type: BrokerFamily; label: string }[];
  isFamily: (v: unknown) => v is BrokerFamily;
}

/** The listed families, in the list's order. */
export function useFamilies(): Families {
  const areas = useAreas();
  return useMemo(() => {
    const list = areas.areas.filter((a): a is FamilyArea => !!a.family).map((a) => ({ type: a.family.type, label: a.family.label }));
    return { list, isFamily: (v: unknown): v is BrokerFamily => list.some((f) => f.type === v) };
  }, [areas]);
}

export interface Registrations {
  /** every family's part has loaded */
  ready: boolean;
  error: unknown;
  /** a family's part (none for a type that names no family, or before it has loaded) */
  of: (type: unknown) => FamilyRegistration | undefined;
}

/** Every family's part of the registration drawer, loaded once for the page's life. */
export function useRegistrations(): Registrations {
  const areas = useAreas();
  const families = areas.areas.filter((a): a is FamilyArea => !!a.family);
  const loaded = useQueries({
    queries: families.map((a) => ({
      queryKey: [...brokersKeys.all(), 'registration', a.family.type],
      queryFn: async () => (await a.family.register()).default,
      staleTime: Infinity,
      gcTime: Infinity,
      structuralSharing: false,
    })),
  });
  const data = loaded.map((q) => q.data);
  const ready = loaded.every((q) => q.isSuccess);
  const error = loaded.find((q) => q.error)?.error ?? null;
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const byType = useMemo(() => new Map(families.map((a, i) => [a.family.type as string, data[i]])), [areas, ...data]);
  const of = useMemo(() => (type: unknown) => (typeof type === 'string' ? byType.get(type) : undefined), [byType]);
  return { ready, error, of };
}
