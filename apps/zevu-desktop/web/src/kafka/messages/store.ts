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
