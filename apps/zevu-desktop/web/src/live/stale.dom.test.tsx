// @vitest-environment jsdom
// A list whose read is still under way when a change is made (a busy
// machine, a slow broker) shows the change once it is marked with
// `readAnew`: whether the list stayed open over the change's dialog or was
// left for a form and opened again, and whether that read was its first or
// a later one. The answer of the read from before the change is never the
// list's last word.
import { QueryClient, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readAnew } from './stale';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LIMIT = { timeout: 10_000, interval: 20 };

/** The broker's list of names; a read takes its answer when it starts and hands it over when let go. */
function backend() {
  const names = ['orders'];
  const held: (() => void)[] = [];
  let holding = false;
  let reads = 0;
  return {
    names,
    get reads() {
      return reads;
    },
    /** reads from now on wait until `release` */
    hold: () => void (holding = true),
    release: () => {
      holding = false;
      for (const go of held.splice(0)) go();
    },
    read: (): Promise<string[]> => {
      reads += 1;
      const answer = [...names];
      if (!holding) return Promise.resolve(answer);
      return new Promise((r) => held.push(() => r(answer)));
    },
  };
}

const KEY = ['queues', 'a1'];

const LIST_KEY = [...KEY, { page: 1 }];

function List({ read, drawn }: { read: () => Promise<string[]>; drawn?: string[][] }) {
  const q = useQuery({ queryKey: LIST_KEY, queryFn: read, refetchOnMount: 'always', placeholderData: (p) => p });
  if (q.data) drawn?.push(q.data);
  return <ul>{q.data?.map((n) => <li key={n}>{n}</li>)}</ul>;
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const shown = () => [...document.querySelectorAll('li')].map((li) => li.textContent);

describe('readAnew after a change made while the list is being read', () => {
  it.each([
    { list: 'left for a form and opened again', stays: false, first: true },
    { list: 'left for a form and opened again', stays: false, first: false },
    { list: 'open under the dialog', stays: true, first: true },
    { list: 'open under the dialog', stays: true, first: false },
  ])('the list $list shows the change (first read: $first)', async ({ stays, first }) => {
    const b = backend();
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 30_000, refetchOnMount: false } } });
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    const draw = (open: boolean) => act(() => root!.render(<QueryClientProvider client={qc}>{open ? <List read={b.read} /> : <p>form</p>}</QueryClientProvider>));
    if (!first) {
      draw(true);
      await vi.waitFor(() => expect(shown()).toEqual(['orders']), LIMIT);
    }
    b.hold();
    if (first) draw(true);
    else void qc.refetchQueries({ queryKey: KEY });
    await vi.waitFor(() => expect(b.reads).toBe(first ? 1 : 2), LIMIT);
    if (!stays) draw(false);

    b.names.push('held');
    // Not awaited: an open list's new read waits to be let go too.
    act(() => void readAnew(qc, KEY));
    if (!stays) draw(true);
    await act(async () => b.release());

    await vi.waitFor(() => expect(shown()).toEqual(['orders', 'held']), LIMIT);
    qc.clear();
  });

  it('an open list that drew the change at once does not go back to its answer from before', async () => {
    const b = backend();
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 30_000 } } });
    const drawn: string[][] = [];
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root!.render(<QueryClientProvider client={qc}><List read={b.read} drawn={drawn} /></QueryClientProvider>));
    await vi.waitFor(() => expect(shown()).toEqual(['orders']), LIMIT);
    b.hold();
    void qc.refetchQueries({ queryKey: KEY });
    await vi.waitFor(() => expect(b.reads).toBe(2), LIMIT);

    b.names.push('moved');
    act(() => qc.setQueryData(LIST_KEY, ['orders', 'moved']));
    const since = drawn.length;
    act(() => void readAnew(qc, KEY));
    await act(async () => b.release());

    await vi.waitFor(() => expect(shown()).toEqual(['orders', 'moved']), LIMIT);
    expect(drawn.slice(since).filter((d) => !d.includes('moved'))).toEqual([]);
    qc.clear();
  });
});
