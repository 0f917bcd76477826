// @vitest-environment jsdom
// A list's pager, switches and stored switches change the address as the
// router has it at the click, a navigation the page has not drawn yet
// included.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AddressNowProvider, useChangeAddress } from './addressNow';
import { useAddressSwitch, useListParams, useStoredSwitch } from './listParts';

const stored = vi.hoisted(() => ({ updates: [] as unknown[] }));
vi.mock('../frame/settings', () => ({
  useUserSettings: () => ({ searchSettings: { onlyFavorites: false }, update: (patch: unknown) => void stored.updates.push(patch) }),
}));

const actEnvironment = (on: boolean) => void ((globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = on);
actEnvironment(true);

let click: () => void = () => {};

const host = document.createElement('div');
const root = createRoot(host);
afterEach(async () => {
  actEnvironment(true);
  await act(() => root.render(null));
  stored.updates.length = 0;
});

type Case = [what: string, Box: () => null, expected: string];
const cases: Case[] = [
  [
    'a change of its own',
    function Box() {
      const changeAddress = useChangeAddress();
      click = () => changeAddress((next) => void next.set('sortBy', 'name'));
      return null;
    },
    'page=2&search=orders&onlyFavorites=true&sortBy=name',
  ],
  [
    'a change returning another query',
    function Box() {
      const changeAddress = useChangeAddress();
      click = () => changeAddress((now) => new URLSearchParams({ page: now.get('page') ?? '', all: 'yes' }));
      return null;
    },
    'page=2&all=yes',
  ],
  [
    'the pager',
    function Box() {
      const list = useListParams();
      click = () => list.setPage(4);
      return null;
    },
    'page=4&search=orders&onlyFavorites=true',
  ],
  [
    'a switch of the address',
    function Box() {
      const [, set] = useAddressSwitch('hasConsumers');
      click = () => set(true);
      return null;
    },
    'page=1&search=orders&onlyFavorites=true&hasConsumers=true',
  ],
  [
    'a stored switch',
    function Box() {
      const toggle = useStoredSwitch((s, name: string, on) => ({ ...s, [name]: on }));
      click = () => toggle('onlyDurable', true);
      return null;
    },
    'page=1&search=orders&onlyFavorites=true&onlyDurable=true',
  ],
];

describe('useChangeAddress', () => {
  it.each(cases)('%s keeps a navigation not drawn yet', async (_what, Box, expected) => {
    const router = createMemoryRouter([{ path: '/', element: <Box /> }], { initialEntries: ['/?page=1'] });
    await act(async () =>
      root.render(
        <AddressNowProvider router={router}>
          <RouterProvider router={router} />
        </AddressNowProvider>,
      ),
    );
    // Another part of the page has chosen a page, a search and a switch; the
    // router has it, the page is not drawn again yet (outside act, as in a
    // page: React draws it later), and the click comes from the page as drawn.
    actEnvironment(false);
    await router.navigate('/?page=2&search=orders&onlyFavorites=true');
    expect(router.state.location.search).toBe('?page=2&search=orders&onlyFavorites=true');
    click();
    actEnvironment(true);
    await act(async () => {});
    expect(router.state.location.search).toBe(`?${expected}`);
  });

  it('puts a stored switch into the saved settings too', async () => {
    const Box = cases[4][1];
    const router = createMemoryRouter([{ path: '/', element: <Box /> }], { initialEntries: ['/?page=3'] });
    await act(async () => root.render(<RouterProvider router={router} />));
    await act(async () => click());
    expect(router.state.location.search).toBe('?page=1&onlyDurable=true');
    expect(stored.updates).toEqual([{ searchSettings: { onlyFavorites: false, onlyDurable: true } }]);
  });
});
