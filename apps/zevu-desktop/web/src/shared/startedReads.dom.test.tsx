// @vitest-environment jsdom
// A read started ahead of its screen is taken over by the opening that
// mounts, even when React throws the screen's first render away (a part of
// it was still waiting for its code), and by no later opening.
import { act, lazy, Suspense } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { startedReads, useTakenRead, type StartedReads } from './startedReads';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const KEY = ['messages', 'orders', { page: 1 }];
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

/** Mounts a screen that asks for its read, with a child whose code arrives later when `waiting` (its first render is thrown away). */
async function open(reads: StartedReads, waiting: boolean): Promise<(string | null)[]> {
  const asked: (string | null)[] = [];
  let arrive = () => {};
  const Later = lazy(() => new Promise<{ default: () => null }>((r) => (arrive = () => r({ default: () => null }))));
  function Screen() {
    asked.push(useTakenRead(reads, KEY));
    return waiting ? <Later /> : null;
  }
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<Suspense fallback="…"><Screen /></Suspense>));
  await act(async () => arrive());
  return asked;
}

describe('a read started ahead of its screen', () => {
  it.each([
    ['mounted at once', false],
    ['whose first render was thrown away', true],
  ])('is taken over by the screen %s, then by no other opening', async (_name, waiting) => {
    const reads = startedReads(5000);
    reads.mark(KEY);
    const asked = await open(reads, waiting);
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.every((t) => t !== null)).toBe(true);
    expect(reads.started(KEY)).toBe(false);
    act(() => root?.unmount());
    expect((await open(reads, false)).every((t) => t === null)).toBe(true);
  });

  it('is not taken by a screen that asks for another read', async () => {
    const reads = startedReads(5000);
    reads.mark(['messages', 'payments', { page: 1 }]);
    expect((await open(reads, false)).every((t) => t === null)).toBe(true);
    expect(reads.started(['messages', 'payments', { page: 1 }])).toBe(true);
  });
});
