// @vitest-environment jsdom
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { createMemoryRouter, RouterProvider, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConfirmOptions } from './confirm';
import { useUnsavedChangesGuard } from './unsaved';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let nav: ReturnType<typeof useNavigate>;
let setActive: (v: boolean) => void = () => {};
const asked: ConfirmOptions[] = [];
const confirm = (o: ConfirmOptions) => void asked.push(o);

function Editor() {
  const [active, set] = useState(true);
  setActive = set;
  nav = useNavigate();
  useUnsavedChangesGuard('unsaved!', active, confirm);
  return <div>editor</div>;
}

describe('unsaved-changes guard', () => {
  let root: Root;
  let router: ReturnType<typeof createMemoryRouter>;
  const calls: [string, unknown][] = [];

  beforeEach(async () => {
    asked.length = 0;
    calls.length = 0;
    vi.stubGlobal('__ZEVU_SHELL__', { invoke: async (c: string, a: unknown) => void calls.push([c, a]) });
    router = createMemoryRouter([{ path: '/ui/x', element: <Editor /> }, { path: '/ui/y', element: <div>other</div> }], { initialEntries: ['/ui/x?a=1'] });
    root = createRoot(document.createElement('div'));
    await act(async () => root.render(<RouterProvider router={router} />));
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    vi.unstubAllGlobals();
  });

  it('sets the shell flag while active and clears it when the editor goes', async () => {
    expect(calls).toEqual([['set_unsaved_changes', { hasChanges: true }]]);
    await act(async () => setActive(false));
    expect(calls.at(-1)).toEqual(['set_unsaved_changes', { hasChanges: false }]);
  });

  it('lets a change of the query pass without asking', async () => {
    await act(async () => nav('/ui/x?a=2'));
    expect(router.state.location.search).toBe('?a=2');
    expect(asked).toEqual([]);
  });

  it('holds another path until confirmed; cancel stays', async () => {
    await act(async () => nav('/ui/y'));
    expect(router.state.location.pathname).toBe('/ui/x');
    expect(asked).toHaveLength(1);
    expect(asked[0].message).toBe('unsaved!');
    await act(async () => asked[0].onCancel?.());
    expect(router.state.location.pathname).toBe('/ui/x');
    await act(async () => nav('/ui/y'));
    expect(asked).toHaveLength(2);
    await act(async () => asked[1].onConfirm?.());
    expect(router.state.location.pathname).toBe('/ui/y');
    expect(calls.at(-1)).toEqual(['set_unsaved_changes', { hasChanges: false }]);
  });

  it('holds a navigation to exactly the current address', async () => {
    await act(async () => nav('/ui/x?a=1'));
    expect(asked).toHaveLength(1);
  });
});
