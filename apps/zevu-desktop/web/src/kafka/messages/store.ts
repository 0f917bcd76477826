// The message tab's store, shared by the search and the live tail: the
// rows, the read's metadata and phase, and whether a read is under way. A
// search replaces the rows; a live tail appends to them, keeping the last 500.
import { useSyncExternalStore } from 'react';
import type { Model } from '../../api/models';
import { appendCapped, LIVE_LIMIT, type TopicMessage } from './liveTail';

export interface MessageState {
  rows: readonly TopicMessage[];
  metadata: Model<'KafkaTopicMessageConsuming'> | null;
  fetching: boolean;
  /** records a live tail has received since it started (the rows keep the last 500) */
  received: number;
}

export function createMessageStore(limit = LIVE_LIMIT) {
  let state: MessageState = { rows: [], metadata: null, fetching: false, received: 0 };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<MessageState>) => {
    state = { ...state, ...patch };
    for (const l of listeners) l();
  };
  return {
    get: () => state,
    subscribe(l: () => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    replace(rows: readonly TopicMessage[], metadata: MessageState['metadata']) {
      set({ rows, metadata, received: 0 });
    },
    /** a live batch; `arrived` counts the records it stands for (a burst may have dropped some) */
    append(batch: readonly TopicMessage[], arrived = batch.length) {
      set({ rows: appendCapped(state.rows, batch, limit), received: state.received + arrived });
    },
    setMetadata(metadata: MessageState['metadata']) {
      set({ metadata });
    },
    /** a live tail's cycle: its figures add to those of the cycles before,
     *  so that the bytes consumed and the time spent reading are the tail's
     *  own, not the last (often empty) cycle's */
    addCycle(cycle: NonNullable<MessageState['metadata']>) {
      const before = state.metadata;
      set({
        metadata: {
          ...cycle,
          bytesConsumed: (before?.bytesConsumed ?? 0) + (cycle.bytesConsumed ?? 0),
          messagesConsumed: (before?.messagesConsumed ?? 0) + (cycle.messagesConsumed ?? 0),
          elapsedMs: (before?.elapsedMs ?? 0) + (cycle.elapsedMs ?? 0),
        },
      });
    },
    setFetching(fetching: boolean) {
      if (fetching !== state.fetching) set({ fetching });
    },
    clear() {
      set({ rows: [], metadata: null, received: 0 });
    },
  };
}

export type MessageStore = ReturnType<typeof createMessageStore>;

export function useMessageState(store: MessageStore): MessageState {
  return useSyncExternalStore(store.subscribe, store.get);
}
