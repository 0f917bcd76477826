// @vitest-environment jsdom
// The search text goes into the address as the router has it when the
// delay ends, a navigation the page has not drawn yet included.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AddressNowProvider } from './addressNow';
import { useDebouncedParam } from './useDebouncedParam';

const actEnvironment = (on: boolean) => void ((globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = on);
actEnvironment(true);

let type: (v: string) => void = () => {};

function Box() {
  const [, change] = useDebouncedParam('q');
  type = change;
  return null;
}

const host = document.createElement('div');
const root = createRoot(host);
afterEach(async () => {
  vi.useRealTimers();
  await act(() => root.render(null));
});

describe('useDebouncedParam', () => {
  it.each([
    ['a text', 'orders', 'page=1&sort=b&q=orders'],
    ['an emptied box', '', 'page=1&sort=b'],
  ])('%s keeps a navigation made during the delay and not drawn yet', async (_what, text, expected) => {
    const router = createMemoryRouter([{ path: '/', element: <Box /> }], { initialEntries: ['/?page=3&sort=a&q=old'] });
    await act(async () =>
      root.render(
        <AddressNowProvider router={router}>
          <RouterProvider router={router} />
        </AddressNowProvider>,
      ),
    );
    // Only the component's delay is faked: React draws on its own schedule, which the test holds back by not yielding.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    act(() => type(text));
    // Another part of the page chooses a page and a sort; the router has it, the page is not drawn again yet
    // (outside act, as in a page: React draws it later).
    actEnvironment(false);
    await router.navigate('/?page=2&sort=b&q=old');
    expect(router.state.location.search).toBe('?page=2&sort=b&q=old');
    vi.advanceTimersByTime(400);
    vi.useRealTimers();
    actEnvironment(true);
    await act(async () => {});
    expect(router.state.location.search).toBe(`?${expected}`);
  });
});
