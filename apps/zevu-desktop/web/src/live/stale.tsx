// Reads made stale by events: a live event from the backend, or a change a
// screen made itself. The frame says which reads each event makes stale
// (from the page areas' manifests); a screen marks them with `useMarkStale`,
// or marks its own keys with `readAnew`.
import { useQueryClient, type QueryClient, type QueryFilters, type QueryKey } from '@tanstack/react-query';
import { createContext, useCallback, useContext, type ReactNode } from 'react';
import type { Model } from '../api/models';

/** The payload of each event that marks reads stale. */
export interface StaleEvents {
  /** a live broker status event */
  BROKER_STATUS: { brokerName: string; brokerType: Model<'BrokerType'>; status: Model<'BrokerStatus'> };
  /** a live scenario status event */
  SCENARIO_STATUS: { scenarioId: number; scenarioName: string; status: string };
  /** a live notification event */
  NOTIFICATION: { notificationId: number };
  /** a broker was added, changed, copied, switched or deleted; `statistics` when its cluster statistics change too */
  BROKERS_CHANGED: { statistics: boolean };
  /** a favourite was added or removed */
  FAVORITES_CHANGED: { brokerType?: string };
}

export type StaleEvent = keyof StaleEvents;

/** One event with its payload. */
export type StaleEventRecord = { [E in StaleEvent]: { type: E; payload: StaleEvents[E] } }[StaleEvent];

/** The key prefixes an event makes stale. */
export type StaleOf = (event: StaleEventRecord) => readonly QueryKey[];

const StaleContext = createContext<StaleOf | null>(null);

export function StaleProvider({ of, children }: { of: StaleOf; children: ReactNode }) {
  return <StaleContext.Provider value={of}>{children}</StaleContext.Provider>;
}

/**
 * After a change: the reads of `keys` (prefixes, or filters) are read anew,
 * and none shows an answer from before the change. A read still under way
 * began before it: it is dropped first (the cache would hand it to a screen
 * that mounts later, and would not read an open screen's key again while
 * that screen has no answer yet); what the read's screen showed stays, a
 * change drawn at once included. Then the reads are marked stale and the
 * open screens' reads start again. Every screen marks its changes through
 * this; only the settings store's marks and the live events'
 * (frame/live.tsx) still invalidate alone.
 */
export function readAnew(qc: QueryClient, ...keys: readonly (QueryKey | QueryFilters)[]): Promise<void> {
  const filters = keys.map((k): QueryFilters => (Array.isArray(k) ? { queryKey: k } : (k as QueryFilters)));
  // Dropped at once (the promise only tells when the dropped read has settled).
  for (const f of filters) void qc.cancelQueries(f);
  return Promise.all(filters.map((f) => qc.invalidateQueries(f))).then(() => undefined);
}

/** Marks stale what an event (a change the screen made) makes stale in every area. */
export function useMarkStale() {
  const qc = useQueryClient();
  const of = useContext(StaleContext);
  if (!of) throw new Error('useMarkStale outside StaleProvider');
  return useCallback(
    (event: StaleEventRecord) => {
      void readAnew(qc, ...of(event));
    },
    [qc, of],
  );
}
