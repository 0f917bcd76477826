// @vitest-environment jsdom
// A width the user sets while the table's settings are being read again (or
// stored and read again) is kept on screen and stored once the read is in,
// over the fresh settings.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StoredTable } from './columns';
import { keys } from '../../live/queryKeys';
import { STORE_DELAY_MS, useColumnSettings, type ColumnSettings } from './useColumnSettings';

const server = vi.hoisted(() => ({
  reads: [] as { resolve: (list: unknown) => void }[],
  stored: [] as unknown[],
  /** set: a store is answered when the test says so, and the settings are read again after it, as the page does */
  holdStores: false,
  answers: [] as (() => void)[],
  client: null as import('@tanstack/react-query').QueryClient | null,
}));
vi.mock('../../api/gen/operations', async (real) => ({
  ...(await real<Record<string, unknown>>()),
  getTableSettings: () => new Promise((resolve) => server.reads.push({ resolve })),
}));
vi.mock('../settings', async () => {
  const { keys: queryKeys } = await import('../../live/queryKeys');
  const settings = {
    update: (patch: { tableSettings?: unknown }) => {
      server.stored.push(patch.tableSettings);
      const client = server.client;
      if (!server.holdStores || !client) return;
      const store = client.getMutationCache().build(client, {
        mutationFn: () => new Promise<void>((answer) => server.answers.push(answer)),
        onSettled: () => client.invalidateQueries({ queryKey: queryKeys.tableSettings }),
      });
      void store.execute({ patch, key: queryKeys.tableSettings });
    },
  };
  return { useUserSettings: () => settings };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const kafka = (valueWidth: string): StoredTable => ({
  type: 'KAFKA_MESSAGE_TABLE',
  columns: [
    { name: 'offset', width: '5', isVisible: true },
    { name: 'partition', width: '5', isVisible: true },
    { name: 'timestamp', width: '20', isVisible: true },
    { name: 'key', width: '20', isVisible: true },
    { name: 'value', width: valueWidth, isVisible: true },
  ],
});
const nats = (subjectVisible: boolean): StoredTable => ({
  type: 'NATS_MESSAGE_TABLE',
  columns: [{ name: 'subject', width: '20', isVisible: subjectVisible }],
});

let hook: ColumnSettings;
function Table() {
  hook = useColumnSettings('KAFKA_MESSAGE_TABLE');
  return null;
}

let root: ReturnType<typeof createRoot> | null = null;
let client: QueryClient;

beforeEach(() => {
  vi.useFakeTimers();
  server.reads.length = 0;
  server.stored.length = 0;
  server.holdStores = false;
  server.answers.length = 0;
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function answerRead(list: unknown) {
  expect(server.reads.length, 'a read of the settings is going on').toBeGreaterThan(0);
  server.reads.shift()!.resolve(list);
  await settle();
}

async function mount(first: unknown) {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  server.client = client;
  root = createRoot(document.createElement('div'));
  act(() => root!.render(<QueryClientProvider client={client}><Table /></QueryClientProvider>));
  await settle();
  await answerRead(first);
  expect(hook.reading).toBe(false);
}

async function reread() {
  act(() => void client.invalidateQueries({ queryKey: keys.tableSettings }));
  await settle();
  expect(hook.reading).toBe(true);
}

const width = (name: string) => hook.columns.find((c) => c.name === name)?.width;
const storedEntry = (list: unknown, type: string) => (list as StoredTable[]).find((t) => t.type === type);

describe('a width set while the settings are read again', () => {
  const cases = [
    { name: 'the read brings the same settings', answer: [kafka('50')] },
    { name: 'the read brings another table type changed', answer: [kafka('50'), nats(false)] },
    { name: 'the read brings other widths of this table', answer: [{ ...kafka('50'), columns: kafka('50').columns!.map((c) => (c.name === 'key' ? { ...c, width: '33' } : c)) }] },
  ];
  it.each(cases)('is kept and stored once the read is in: $name', async ({ answer }) => {
    await mount([kafka('50')]);
    await reread();
    act(() => hook.setWidth('value', 420));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STORE_DELAY_MS * 3);
    });
    expect(width('value')).toBe(420);
    expect(server.stored, 'nothing is stored over a read going on').toEqual([]);

    await answerRead(answer);
    expect(width('value')).toBe(420);
    expect(server.stored).toHaveLength(1);
    const kept = storedEntry(server.stored[0], 'KAFKA_MESSAGE_TABLE');
    expect(kept?.columns?.find((c) => c.name === 'value')?.width).toBe('420');
    // What the read brought for the rest is stored as read, not as it was before.
    const fresh = storedEntry(answer, 'KAFKA_MESSAGE_TABLE')!;
    expect(kept?.columns?.find((c) => c.name === 'key')?.width).toBe(fresh.columns!.find((c) => c.name === 'key')!.width);
    expect(width('key')).toBe(Number(fresh.columns!.find((c) => c.name === 'key')!.width));
    expect(storedEntry(server.stored[0], 'NATS_MESSAGE_TABLE')?.columns?.find((c) => c.name === 'subject')?.isVisible)
      .toBe(storedEntry(answer, 'NATS_MESSAGE_TABLE')?.columns?.[0].isVisible ?? true);
  });

  it('a drag going on over a read keeps its width, and its end stores it', async () => {
    await mount([kafka('50')]);
    act(() => hook.setWidth('value', 300, true));
    await reread();
    await answerRead([kafka('50'), nats(false)]);
    expect(width('value')).toBe(300);
    act(() => hook.endDrag());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STORE_DELAY_MS * 2);
    });
    expect(server.stored).toHaveLength(1);
    expect(storedEntry(server.stored[0], 'KAFKA_MESSAGE_TABLE')?.columns?.find((c) => c.name === 'value')?.width).toBe('300');
  });

  it('a drag after a width reset stores the dragged width', async () => {
    await mount([kafka('50')]);
    act(() => hook.reset(1100));
    expect(server.stored).toHaveLength(1);
    const key = width('key')!;
    act(() => hook.setWidth('key', key + 60, true));
    await reread();
    act(() => hook.setWidth('key', key + 120, true));
    await answerRead(server.stored[0]);
    act(() => hook.endDrag());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STORE_DELAY_MS * 2);
    });
    expect(width('key')).toBe(key + 120);
    expect(server.stored).toHaveLength(2);
    expect(storedEntry(server.stored[1], 'KAFKA_MESSAGE_TABLE')?.columns?.find((c) => c.name === 'key')?.width).toBe(String(key + 120));
  });

  it('a read with nothing waiting shows what was read', async () => {
    await mount([kafka('50')]);
    await reread();
    await answerRead([kafka('61')]);
    expect(width('value')).toBe(61);
    expect(server.stored).toEqual([]);
  });

  // The store of a switch or a width reset is answered, and the settings read again, after the drag's end.
  const under = [
    { name: 'a width reset', change: () => hook.reset(1100), kept: (t: StoredTable, made: StoredTable) => t.columns!.filter((c) => c.name !== 'key').every((c) => c.width === made.columns!.find((m) => m.name === c.name)!.width) },
    { name: 'a column switch', change: () => hook.toggle('offset'), kept: (t: StoredTable) => t.columns!.find((c) => c.name === 'offset')!.isVisible === false },
  ];
  it.each(under)('a drag ended while the store of $name is under way stores its width over what that store keeps', async ({ change, kept }) => {
    await mount([kafka('50')]);
    server.holdStores = true;
    act(() => change());
    expect(server.stored).toHaveLength(1);
    const made = server.stored[0] as StoredTable[];
    const key = width('key')!;
    act(() => hook.setWidth('key', key + 120, true));
    act(() => hook.endDrag());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STORE_DELAY_MS * 3);
    });
    expect(server.stored, 'nothing is stored over a store under way').toHaveLength(1);
    await act(async () => {
      server.answers.shift()!();
      await vi.advanceTimersByTimeAsync(0);
    });
    await answerRead(made);
    await settle();
    expect(width('key')).toBe(key + 120);
    expect(server.stored).toHaveLength(2);
    const dragged = storedEntry(server.stored[1], 'KAFKA_MESSAGE_TABLE')!;
    expect(dragged.columns!.find((c) => c.name === 'key')!.width).toBe(String(key + 120));
    expect(kept(dragged, storedEntry(made, 'KAFKA_MESSAGE_TABLE')!), `the store's change kept: ${JSON.stringify(dragged)}`).toBe(true);
  });
});

describe('a box switched while an earlier switch is stored', () => {
  const visible = (name: string) => hook.columns.find((c) => c.name === name)?.isVisible;
  it('stays as the user set it when the earlier store is read back without it, and both are stored', async () => {
    await mount([kafka('50')]);
    server.holdStores = true;
    act(() => hook.toggle('offset'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5);
    });
    expect(hook.isToggleDisabled('partition')).toBe(false);
    act(() => hook.toggle('partition'));
    expect(server.stored).toHaveLength(2);
    // The first store is answered and read back: what it stored holds the first switch only.
    await act(async () => {
      server.answers.shift()!();
      await vi.advanceTimersByTimeAsync(0);
    });
    await answerRead(server.stored[0]);
    expect(visible('offset')).toBe(false);
    expect(visible('partition'), 'the second switch is not undone by the first one\'s read').toBe(false);
    // The second store holds both; once it is read back, the table shows what was read.
    expect(storedEntry(server.stored[1], 'KAFKA_MESSAGE_TABLE')?.columns?.filter((c) => !c.isVisible).map((c) => c.name)).toEqual(['offset', 'partition']);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5);
      server.answers.shift()!();
      await vi.advanceTimersByTimeAsync(0);
    });
    await answerRead(server.stored[1]);
    expect([visible('offset'), visible('partition')]).toEqual([false, false]);
    // Read again with another change from elsewhere, nothing waiting: the read is shown.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5);
    });
    await reread();
    await answerRead([kafka('50')]);
    expect([visible('offset'), visible('partition')]).toEqual([true, true]);
  });
});
