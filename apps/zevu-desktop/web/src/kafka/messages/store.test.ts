import { describe, expect, it } from 'vitest';
import { createMessageStore } from './store';

describe('the message store of a live tail', () => {
  it('adds up the cycles, so that an empty last cycle does not wipe the bytes consumed', () => {
    const store = createMessageStore();
    store.addCycle({ bytesConsumed: 120, messagesConsumed: 3, elapsedMs: 400, isCancelled: false });
    store.addCycle({ bytesConsumed: 0, messagesConsumed: 0, elapsedMs: 500, isCancelled: false });
    expect(store.get().metadata).toMatchObject({ bytesConsumed: 120, messagesConsumed: 3, elapsedMs: 900 });
    store.clear();
    store.addCycle({ bytesConsumed: 8, messagesConsumed: 1, elapsedMs: 5 });
    expect(store.get().metadata).toMatchObject({ bytesConsumed: 8, messagesConsumed: 1, elapsedMs: 5 });
  });
});
