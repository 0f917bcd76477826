// @vitest-environment jsdom
// Two switches flipped before the address is drawn again both stay flipped;
// a switch kept in the address; the star column of a list's rows.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { Table } from 'antd';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider, useSearchParams } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AddressSwitch, favoriteColumn, useChained } from './listParts';

const calls = vi.hoisted(() => [] as { op: string; query: unknown }[]);
vi.mock('../api/gen/operations', async (real) => ({
  ...(await real<Record<string, unknown>>()),
  addFavorite: async (query: unknown) => void calls.push({ op: 'add', query }),
  deleteFavorite: async (query: unknown) => void calls.push({ op: 'delete', query }),
}));
vi.mock('../live/stale', async (real) => ({ ...(await real<Record<string, unknown>>()), useMarkStale: () => () => {} }));
vi.mock('./toast', () => ({ showSuccess: () => {}, showFailure: async () => {} }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The table's responsive columns ask for it; jsdom has none.
window.matchMedia ??= ((q: string) => ({ matches: false, media: q, onchange: null, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {}, dispatchEvent: () => false })) as typeof window.matchMedia;

let flip: (name: string) => void = () => {};
let shown = '';

function Switches() {
  const [params, setParams] = useSearchParams();
  const change = useChained(params, setParams);
  shown = params.toString();
  flip = (name) =>
    change((p) => {
      const next = new URLSearchParams(p);
      next.set(name, String(next.get(name) !== 'true'));
      return next;
    });
  return null;
}

const host = document.createElement('div');
const root = createRoot(host);
afterEach(() => act(() => root.render(null)));

describe('useChained', () => {
  it('builds each change on the last one, drawn or not', async () => {
    const router = createMemoryRouter([{ path: '/', element: <Switches /> }], { initialEntries: ['/?a=false&b=false'] });
    await act(async () => root.render(<RouterProvider router={router} />));
    await act(async () => {
      flip('a');
      flip('b');
    });
    expect(shown).toBe('a=true&b=true');
    // Once drawn, the next change starts from the address as it now stands.
    await act(async () => router.navigate('/?a=false&b=true'));
    await act(async () => flip('a'));
    expect(shown).toBe('a=true&b=true');
  });
});

describe('AddressSwitch', () => {
  it('is "true" in the address while on, absent when off, and each turn goes back to page 1', async () => {
    function Page() {
      shown = useSearchParams()[0].toString();
      return <AddressSwitch name="onlyFavorites" label="Only favourites" />;
    }
    const router = createMemoryRouter([{ path: '/', element: <Page /> }], { initialEntries: ['/?page=3'] });
    await act(async () => root.render(<RouterProvider router={router} />));
    const sw = host.querySelector<HTMLElement>('[role="switch"]')!;
    expect(sw.getAttribute('aria-label')).toBe('Only favourites');
    expect(sw.getAttribute('aria-checked')).toBe('false');
    // The text beside the switch turns it as well.
    await act(async () => host.querySelector<HTMLElement>('label.zevu-list-switch')!.click());
    expect(shown).toBe('page=1&onlyFavorites=true');
    expect(host.querySelector('[role="switch"]')!.getAttribute('aria-checked')).toBe('true');
    await act(async () => router.navigate('/?onlyFavorites=true&page=2'));
    await act(async () => host.querySelector<HTMLElement>('[role="switch"]')!.click());
    expect(shown).toBe('page=1');
  });
});

describe('favoriteColumn', () => {
  it("stars each row by its name, a click changes that row's favourite and never reaches the row", async () => {
    document.body.append(host);
    calls.length = 0;
    const opened: string[] = [];
    type Row = { name?: string; fav?: boolean };
    const rows: Row[] = [{ name: 'orders', fav: true }, { name: 'payments', fav: false }];
    const qc = new QueryClient();
    await act(async () =>
      root.render(
        <QueryClientProvider client={qc}>
          <Table<Row>
            rowKey={(r) => r.name ?? ''}
            dataSource={rows}
            pagination={false}
            onRow={(r) => ({ onClick: () => opened.push(r.name ?? '') })}
            columns={[
              favoriteColumn<Row>({ title: 'Favourite', of: { type: 'QUEUE', brokerName: 'mq', brokerType: 'RABBITMQ' }, isFavorite: (r) => r.fav === true, removedText: 'removed.queue' }),
              { key: 'name', title: 'Name', dataIndex: 'name' },
            ]}
          />
        </QueryClientProvider>,
      ),
    );
    expect(host.querySelector('th .zevu-sr-only')?.textContent).toBe('Favourite');
    const stars = [...host.querySelectorAll<HTMLElement>('tbody .zevu-favorite-cell')];
    expect(stars.map((s) => s.getAttribute('aria-pressed'))).toEqual(['true', 'false']);
    await act(async () => stars[1]!.click());
    await vi.waitFor(() => expect(calls).toHaveLength(1), { timeout: 20_000 });
    await act(async () => stars[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await vi.waitFor(() => expect(calls).toHaveLength(2), { timeout: 20_000 });
    expect(calls).toEqual([
      { op: 'add', query: { type: 'QUEUE', resourceName: 'payments', brokerName: 'mq', brokerType: 'RABBITMQ' } },
      { op: 'delete', query: { type: 'QUEUE', resourceName: 'orders', brokerName: 'mq', brokerType: 'RABBITMQ' } },
    ]);
    expect(opened).toEqual([]);
    host.remove();
  });
});
