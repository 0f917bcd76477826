// The reads a click on a topic starts for its message tab: they are the
// tab's own reads (the same keys the tab builds from the address it opens
// with), taken over once, and only by the opening that follows the click.
import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { messagesQuery, withMessageDefaults } from './address';
import { messagesRead, serdesRead, startedSearches, startMessageReads, storedSearch } from './reads';

const calls: string[] = [];
vi.mock('../../api/gen/operations', () => ({
  getTopicMessages: (q: { topicName: string; seekDirection: string }) => {
    calls.push(`messages ${q.topicName} ${q.seekDirection}`);
    return Promise.resolve({ items: [], metadata: null });
  },
  getSerdes: (q: { topicName: string }) => {
    calls.push(`serdes ${q.topicName}`);
    return Promise.resolve({ key: [], value: [] });
  },
}));

const settings = (kafka: object) => ({ searchSettings: { kafkaSearchSettings: kafka, searchDepth: 700 } });
/** The key of the search the tab makes when opened without one in its address. */
const tabKey = (topic: string, s: ReturnType<typeof settings>) =>
  messagesRead('c1', topic, messagesQuery('c1', topic, withMessageDefaults(new URLSearchParams(), storedSearch(s))!, false)).queryKey;

afterEach(() => {
  calls.length = 0;
  vi.useRealTimers();
});

describe('the reads a topic click starts', () => {
  it('are the tab reads of the stored search, started once each and taken over once', async () => {
    const client = new QueryClient();
    const s = settings({ seekDirection: 'BACKWARD', seekType: 'OFFSET' });
    startMessageReads(client, 'c1', 'orders', s);
    await vi.waitFor(() => expect(client.getQueryData(tabKey('orders', s))).toBeDefined());
    expect(client.getQueryData(serdesRead('c1', 'orders').queryKey)).toBeDefined();
    expect(calls.sort()).toEqual(['messages orders BACKWARD', 'serdes orders']);
    // Another search (another direction, another topic) was not started.
    expect(startedSearches.started(tabKey('orders', settings({ seekDirection: 'FORWARD' })))).toBe(false);
    expect(startedSearches.started(tabKey('payments', s))).toBe(false);
    expect(startedSearches.started(tabKey('orders', s))).toBe(true);
    // Once the tab has taken it over, the next opening reads afresh.
    startedSearches.taken(tabKey('orders', s));
    expect(startedSearches.started(tabKey('orders', s))).toBe(false);
  });

  it('are left to no opening that comes long after the click', () => {
    vi.useFakeTimers();
    const client = new QueryClient();
    const s = settings({});
    startMessageReads(client, 'c1', 'late', s);
    vi.advanceTimersByTime(6000);
    expect(startedSearches.started(tabKey('late', s))).toBe(false);
  });

  it('a live tail chosen before does not come back: the topic opens on its messages, read from the start', () => {
    const client = new QueryClient();
    const s = settings({ seekDirection: 'TAILING' });
    startMessageReads(client, 'c1', 'live', s);
    expect(calls.sort()).toEqual(['messages live FORWARD', 'serdes live']);
  });
});
