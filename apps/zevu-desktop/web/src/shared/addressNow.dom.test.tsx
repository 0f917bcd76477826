// @vitest-environment jsdom
// A list's pager, switches and stored switches change the address as the
// router has it at the click, a navigation the page has not drawn yet
// included.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { AddressNowProvider, useChangeAddress, useFilledAddress } from './addressNow';
import { useAddressSwitch, useListParams, useStoredSwitch } from './listParts';

const stored = vi.hoisted(() => ({ updates: [] as unknown[] }));
vi.mock('./settings', () => ({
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
    'a change with the defaults the page puts into its address',
    function Box() {
      const changeAddress = useChangeAddress((p) => (p.has('perPage') ? null : new URLSearchParams([...p, ['perPage', '20']])));
      click = () => changeAddress((next) => void next.set('sortBy', 'name'));
      return null;
    },
    'page=2&search=orders&onlyFavorites=true&perPage=20&sortBy=name',
  ],
  [
    'a change that leaves the address as it is',
    function Box() {
      const changeAddress = useChangeAddress();
      click = () => changeAddress((now) => (now.has('search') ? null : void now.set('search', 'other')));
      return null;
    },
    'page=2&search=orders&onlyFavorites=true',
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
    const Box = cases.find(([what]) => what === 'a stored switch')![1];
    const router = createMemoryRouter([{ path: '/', element: <Box /> }], { initialEntries: ['/?page=3'] });
    await act(async () => root.render(<RouterProvider router={router} />));
    await act(async () => click());
    expect(router.state.location.search).toBe('?page=1&onlyDurable=true');
    expect(stored.updates).toEqual([{ searchSettings: { onlyFavorites: false, onlyDurable: true } }]);
  });
});

let setStored: (v: string) => void = () => {};
let read = '';

describe('useFilledAddress', () => {
  // The page's defaults come from settings read later (the stored switch), and fill only what the address lacks.
  function Page() {
    const [stored, set] = useState<string | undefined>(undefined);
    setStored = set;
    const params = useFilledAddress((p) => (stored === undefined || p.has('onlyDurable') ? null : new URLSearchParams([...p, ['onlyDurable', stored]])));
    read = params.toString();
    return null;
  }

  it('is read at once with the defaults, which the address takes after', async () => {
    const router = createMemoryRouter([{ path: '/', element: <Page /> }], { initialEntries: ['/?page=3'] });
    await act(async () => root.render(<AddressNowProvider router={router}><RouterProvider router={router} /></AddressNowProvider>));
    expect(read).toBe('page=3');
    await act(async () => setStored('true'));
    expect(read).toBe('page=3&onlyDurable=true');
    expect(router.state.location.search).toBe('?page=3&onlyDurable=true');
    // An address that has them is left as it is.
    await act(async () => router.navigate('/?page=1&onlyDurable=false'));
    expect(read).toBe('page=1&onlyDurable=false');
    expect(router.state.location.search).toBe('?page=1&onlyDurable=false');
  });

  it('puts the defaults into a navigation not drawn yet', async () => {
    const router = createMemoryRouter([{ path: '/', element: <Page /> }], { initialEntries: ['/?page=3'] });
    await act(async () => root.render(<AddressNowProvider router={router}><RouterProvider router={router} /></AddressNowProvider>));
    // A page chosen (the router has it, the page is not drawn again yet), then the settings come in.
    actEnvironment(false);
    await router.navigate('/?page=2');
    setStored('true');
    actEnvironment(true);
    await act(async () => {});
    expect(router.state.location.search).toBe('?page=2&onlyDurable=true');
    expect(read).toBe('page=2&onlyDurable=true');
  });
});

