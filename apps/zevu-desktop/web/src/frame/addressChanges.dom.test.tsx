// @vitest-environment jsdom
// The pages' own changes of the address (a pager, a filter cleared, a sort,
// a component list's page, a message tab's page, a search depth typed) keep a navigation the
// router has and the page has not drawn yet: the click comes from the page
// as last drawn.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider, useSearchParams } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useComponentList } from '../kafka/components/ui';
import { ActionsFilter, ActionsTable } from '../management/ActionsView';
import { putTableChange, usePageParams } from '../scenarios/runs/parts';
import { AddressNowProvider, useChangeAddress } from '../shared/addressNow';
import { BrokerMessagesTab } from '../shared/messageTable';
import { SearchDepthInput } from '../shared/SearchDepth';

const stored = vi.hoisted(() => ({ updates: [] as unknown[] }));
vi.mock('../api/gen/operations', async (real) => ({
  ...(await real<Record<string, unknown>>()),
  getTableSettings: () => new Promise(() => {}),
}));
vi.mock('../shared/settings', () => ({
  useUserSettings: () => ({ searchSettings: { searchDepth: 5000 }, update: (patch: unknown) => void stored.updates.push(patch) }),
}));

const actEnvironment = (on: boolean) => void ((globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = on);
actEnvironment(true);
// The message table measures its pane; jsdom measures nothing.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
// The table's responsive columns ask for it; jsdom has none.
window.matchMedia ??= ((q: string) => ({ matches: false, media: q, onchange: null, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {}, dispatchEvent: () => false })) as typeof window.matchMedia;

const host = document.createElement('div');
document.body.append(host);
const root = createRoot(host);
afterEach(async () => {
  vi.useRealTimers();
  actEnvironment(true);
  await act(() => root.render(null));
});

let call: () => void = () => {};

function RunsSort() {
  const { changeAddress } = usePageParams(20);
  // The table gives its page as drawn with a sort's change.
  call = () => changeAddress((next) => putTableChange(next, { current: 1 }, { order: 'ascend', columnKey: 'NAME' }, 'sort'));
  return null;
}

function ComponentPage() {
  const list = useComponentList();
  call = () => list.set({ page: 3 });
  return null;
}

function MessagesTab() {
  const [params] = useSearchParams();
  const changeAddress = useChangeAddress();
  return (
    <BrokerMessagesTab<{ id: string }>
      t={(key) => key}
      screen="messages"
      prefix="zevu-test"
      idPrefix="test"
      type="NATS_MESSAGE_TABLE"
      params={params}
      changeAddress={changeAddress}
      order="NEWEST_FIRST"
      orderTexts={{ label: 'Order', newest: 'Newest', oldest: 'Oldest' }}
      storeOrder={() => {}}
      read={{ rows: [], error: null, fetching: false, pageCount: 3, refetch: () => {} }}
      columns={[]}
      rowKey={(m) => m.id}
      expanded={() => null}
      rowLabel={(m) => m.id}
      canShare={false}
      shareLink={() => ''}
      record={(m) => m.id}
      fileName="messages.json"
      nameDialog={() => null}
      addTemplate={async () => {}}
    />
  );
}

const click = (selector: string) => () => host.querySelector<HTMLElement>(selector)!.click();

type Case = [what: string, page: ReactNode, start: string, navigation: string, change: () => void, expected: string];
const cases: Case[] = [
  [
    "the actions table's pager",
    <ActionsTable rows={[]} pageCount={3} page={1} perPage={10} loading={false} error={null} onRetry={() => {}} adminComments={false} />,
    '/?page=1&perPage=10',
    '/?page=1&perPage=10&q=orders',
    click('.ant-pagination-item-2'),
    'page=2&perPage=10&q=orders',
  ],
  [
    "the actions filter's clearing",
    <ActionsFilter page="recent" />,
    '/?page=1&perPage=10&types=BROKERS',
    '/?page=4&perPage=10&types=BROKERS',
    click('.zevu-actions-filter-buttons button:nth-of-type(2)'),
    'page=4&perPage=10',
  ],
  ["a run list's sort", <RunsSort />, '/?page=1&perPage=20', '/?page=2&perPage=20', () => call(), 'page=2&perPage=20&sortBy=NAME&sortOrder=ASC'],
  ["a message tab's pager", <MessagesTab />, '/?page=1', '/?page=1&orderBy=OLDEST_FIRST', click('.zevu-mt-pager .ant-pagination-item-3'), 'page=3&orderBy=OLDEST_FIRST'],
  ["a component list's page", <ComponentPage />, '/?page=1&q=orders', '/?page=2&q=orders&perPage=50', () => call(), 'page=3&q=orders&perPage=50'],
];

describe('a change of a page', () => {
  it.each(cases)('%s keeps a navigation not drawn yet', async (_what, page, start, navigation, change, expected) => {
    const router = createMemoryRouter([{ path: '/', element: page }], { initialEntries: [start] });
    await act(async () =>
      root.render(
        <QueryClientProvider client={new QueryClient()}>
          <AddressNowProvider router={router}>
            <RouterProvider router={router} />
          </AddressNowProvider>
        </QueryClientProvider>,
      ),
    );
    expect(router.state.location.search).toBe(`?${new URLSearchParams(start.slice(2))}`);
    // Another part of the page has changed the address; the router has it,
    // the page is not drawn again yet (outside act, as in a page: React draws it later).
    actEnvironment(false);
    await router.navigate(navigation);
    change();
    actEnvironment(true);
    await act(async () => {});
    expect(router.state.location.search).toBe(`?${expected}`);
  });

  it('a search depth typed keeps a navigation made during its delay and not drawn yet', async () => {
    const router = createMemoryRouter([{ path: '/', element: <SearchDepthInput /> }], { initialEntries: ['/?page=3&searchDepth=5000'] });
    await act(async () =>
      root.render(
        <AddressNowProvider router={router}>
          <RouterProvider router={router} />
        </AddressNowProvider>,
      ),
    );
    // Only the input's delay is faked: React draws on its own schedule, which the test holds back by not yielding.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const input = host.querySelector<HTMLInputElement>('#zevu-search-depth')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '300');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    actEnvironment(false);
    await router.navigate('/?page=2&searchDepth=5000&search=orders');
    vi.advanceTimersByTime(500);
    vi.useRealTimers();
    actEnvironment(true);
    await act(async () => {});
    expect(router.state.location.search).toBe('?page=2&searchDepth=300&search=orders');
    expect(stored.updates).toEqual([{ searchSettings: { searchDepth: 300 } }]);
  });
});
