// Reads made stale by events: a live event from the backend, or a change a
// screen made itself. The frame says which reads each event makes stale
// (from the page areas' manifests); a screen marks them with `useMarkStale`.
import { useQueryClient, type QueryKey } from '@tanstack/react-query';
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

/** Marks stale what an event (a change the screen made) makes stale in every area. */
export function useMarkStale() {
  const qc = useQueryClient();
  const of = useContext(StaleContext);
  if (!of) throw new Error('useMarkStale outside StaleProvider');
  return useCallback(
    (event: StaleEventRecord) => {
      for (const key of of(event)) void qc.invalidateQueries({ queryKey: key });
    },
    [qc, of],
  );
}
