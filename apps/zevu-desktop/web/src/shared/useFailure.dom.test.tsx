// @vitest-environment jsdom
import { act, Component, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ResponseError } from '../api/runtime';

const toasts: unknown[] = [];
vi.mock('./toast', () => ({ showFailure: async (e: unknown) => void toasts.push(e) }));
const { useFailure } = await import('./useFailure');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

class Boundary extends Component<{ children: ReactNode; caught: unknown[] }, { error: unknown }> {
  override state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  override componentDidCatch(error: unknown) {
    this.props.caught.push(error);
  }
  override render() {
    return this.state.error === null ? this.props.children : <p>refused</p>;
  }
}

let fail: (e: unknown) => void = () => {};
function Caller() {
  fail = useFailure();
  return <p>screen</p>;
}

const answer = (status: number) => new ResponseError(new Response('{}', { status }));

describe('the failure handler of a direct call', () => {
  afterEach(() => {
    toasts.length = 0;
  });

  it.each([
    ['a 403 answer', answer(403), 'boundary'],
    ['a 500 answer', answer(500), 'toast'],
    ['a 404 answer', answer(404), 'toast'],
    ['a 401 answer', answer(401), 'toast'],
    ['a network failure', new TypeError('Failed to fetch'), 'toast'],
    ['a thrown text', 'broken', 'toast'],
  ])('%s goes to the %s', async (_what, error, where) => {
    const caught: unknown[] = [];
    const host = document.createElement('div');
    const root = createRoot(host);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () =>
      root.render(
        <Boundary caught={caught}>
          <Caller />
        </Boundary>,
      ),
    );
    await act(async () => fail(error));
    quiet.mockRestore();
    if (where === 'boundary') {
      expect(caught).toEqual([error]);
      expect(toasts).toEqual([]);
      expect(host.textContent).toBe('refused');
    } else {
      expect(caught).toEqual([]);
      expect(toasts).toEqual([error]);
      expect(host.textContent).toBe('screen');
    }
    await act(async () => root.unmount());
  });
});
