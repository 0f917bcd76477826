// @vitest-environment jsdom
// Two switches flipped before the address is drawn again both stay flipped.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider, useSearchParams } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { useChained } from './listParts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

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
