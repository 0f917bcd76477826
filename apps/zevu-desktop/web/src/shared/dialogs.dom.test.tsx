// @vitest-environment jsdom
// An area's one open dialog: shown while open, the next one replacing it,
// the focus given back on close to what opened it, or to the fallback when
// that is gone; and a submit's busy mark and failure.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dialogStore, useSubmit } from './dialogs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Spec = { kind: 'a' } | { kind: 'b'; n: number };

const host = document.createElement('div');
document.body.append(host);
const root = createRoot(host);
afterEach(() => act(() => root.render(null)));
beforeEach(() => {
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
    cb(0);
    return 0;
  });
});

function button(name: string) {
  const b = document.createElement('button');
  b.textContent = name;
  document.body.append(b);
  return b;
}

describe('dialogStore', () => {
  it('shows the open dialog and gives the focus back as it closes', async () => {
    const fallback = button('fallback');
    const { dialogs, useOpenDialog } = dialogStore<Spec>(() => fallback);
    let shown: Spec | undefined;
    function Host() {
      shown = useOpenDialog()?.spec;
      return null;
    }
    await act(async () => root.render(<Host />));
    expect(shown).toBeUndefined();

    const cases: { name: string; gone: boolean; back: () => HTMLElement }[] = [
      { name: 'opener still there', gone: false, back: () => opener },
      { name: 'opener gone', gone: true, back: () => fallback },
    ];
    let opener = fallback;
    for (const c of cases) {
      opener = button(c.name);
      opener.focus();
      act(() => dialogs.open({ kind: 'a' }));
      expect(shown, c.name).toEqual({ kind: 'a' });
      expect(dialogs.opener(), c.name).toBe(opener);
      // A dialog opening the next one hands its opener on.
      act(() => dialogs.open({ kind: 'b', n: 2 }, dialogs.opener()));
      expect(shown, c.name).toEqual({ kind: 'b', n: 2 });
      expect(dialogs.opener(), c.name).toBe(opener);
      (document.activeElement as HTMLElement | null)?.blur();
      if (c.gone) opener.remove();
      act(() => dialogs.close());
      expect(shown, c.name).toBeUndefined();
      expect(dialogs.opener(), c.name).toBeNull();
      expect(document.activeElement, c.name).toBe(c.back());
    }
  });
});

describe('useSubmit', () => {
  it('is busy while the call lasts and hands a failure on', async () => {
    const failures: unknown[] = [];
    let state: ReturnType<typeof useSubmit> | null = null;
    function Form() {
      state = useSubmit((e) => failures.push(e));
      return null;
    }
    await act(async () => root.render(<Form />));
    let finish: () => void = () => {};
    let running: Promise<void> = Promise.resolve();
    act(() => {
      running = state!.run(() => new Promise<void>((resolve) => (finish = resolve)));
    });
    expect(state!.busy).toBe(true);
    await act(async () => {
      finish();
      await running;
    });
    expect(state!.busy).toBe(false);
    expect(failures).toEqual([]);

    const refused = new Error('refused');
    await act(() => state!.run(() => Promise.reject(refused)));
    expect(state!.busy).toBe(false);
    expect(failures).toEqual([refused]);
  });

  it('gives back the answer, or nothing on a failure, and keeps one run across renders for the latest failure handler', async () => {
    const seen: string[] = [];
    let state: ReturnType<typeof useSubmit> | null = null;
    function Form({ tag }: { tag: string }) {
      state = useSubmit(() => seen.push(tag));
      return null;
    }
    await act(async () => root.render(<Form tag="first" />));
    const first = state!.run;
    expect(await act(() => state!.run(() => Promise.resolve(42)))).toBe(42);
    await act(async () => root.render(<Form tag="second" />));
    expect(state!.run).toBe(first);
    expect(await act(() => first(() => Promise.reject(new Error('refused'))))).toBeUndefined();
    expect(seen).toEqual(['second']);
    expect(state!.busy).toBe(false);
  });
});
