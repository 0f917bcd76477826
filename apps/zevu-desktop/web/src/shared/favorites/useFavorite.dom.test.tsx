// @vitest-environment jsdom
// A star whose read is still under way when the favourite is changed (the
// screen left meanwhile, a busy backend) shows the change when the screen is
// opened again: the read from before the change is not its last word.
import { QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../frame/queryClient';
import { StaleProvider } from '../../live/stale';
import type { Favorite } from './favorites';
import { useFavoriteChange, useIsFavorite } from './useFavorite';

/** The backend's favourites; an IsFavorite read takes its answer when it starts and hands it over when let go. */
const b = vi.hoisted(() => {
  const state = { favorite: false, holding: false, reads: 0, held: [] as (() => void)[] };
  return {
    state,
    release: () => {
      state.holding = false;
      for (const go of state.held.splice(0)) go();
    },
    isFavorite: async () => {
      state.reads += 1;
      const answer = { response: state.favorite };
      if (!state.holding) return answer;
      return new Promise<typeof answer>((r) => state.held.push(() => r(answer)));
    },
  };
});
vi.mock('../../api/gen/operations', async (real) => ({
  ...(await real<Record<string, unknown>>()),
  isFavorite: b.isFavorite,
  addFavorite: async () => void (b.state.favorite = true),
  deleteFavorite: async () => void (b.state.favorite = false),
}));
vi.mock('../toast', () => ({ showSuccess: () => {}, showFailure: async () => {} }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LIMIT = { timeout: 10_000, interval: 20 };
const QUEUE: Favorite = { type: 'QUEUE', resourceName: 'orders', brokerName: 'r1', brokerType: 'RABBITMQ' };

let change: ReturnType<typeof useFavoriteChange> | null = null;

function Star() {
  const q = useIsFavorite(QUEUE);
  return <p className="star">{q.data === undefined ? '' : String(q.data)}</p>;
}

function Screen({ open }: { open: boolean }) {
  change = useFavoriteChange();
  return open ? <Star /> : <p>form</p>;
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe('a favourite changed while its star is being read', () => {
  it('the star opened again shows the change', async () => {
    const qc = createQueryClient();
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    const draw = (open: boolean) =>
      act(() =>
        root!.render(
          <QueryClientProvider client={qc}>
            <StaleProvider of={() => []}>
              <Screen open={open} />
            </StaleProvider>
          </QueryClientProvider>,
        ),
      );
    b.state.holding = true;
    draw(true);
    await vi.waitFor(() => expect(b.state.reads).toBe(1), LIMIT);
    draw(false);

    await act(async () => void (await change!.mutateAsync({ favorite: QUEUE, remove: false })));
    await act(async () => b.release());
    draw(true);

    await vi.waitFor(() => expect(document.querySelector('.star')?.textContent).toBe('true'), LIMIT);
    qc.clear();
  });
});
