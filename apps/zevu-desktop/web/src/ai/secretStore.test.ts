// The provider keys inside the desktop shell: kept by the shell's secret
// store, never in the page's storage; an older record's key moved there.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Provider } from './providers';
import { hideKey, STORE_NAME } from './store';

type Scope = { __ZEVU_SHELL__?: unknown; localStorage?: unknown };
const scope = globalThis as Scope;

const provider = (id: string, apiKey: string): Provider => ({
  id, name: id, type: 'openai', apiKey, baseUrl: 'http://x/v1', model: 'm', defaultModel: 'm', maxTokens: 4096, temperature: 0.7,
  isActive: false, createdAt: 0, availableModels: [], connectionStatus: 'unknown',
});

function pageStorage(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

/** A shell whose secret store is a map; `refuse` makes its calls fail with the store's words. */
function shell(kept: Map<string, string>, refuse = false) {
  const calls: string[] = [];
  return {
    calls,
    invoke: async (command: string, args: { providerId: string; key?: string }) => {
      calls.push(`${command} ${args.providerId}`);
      if (refuse) throw new Error('the desktop\'s secret store did not keep the key: no Secret Service');
      if (command === 'get_ai_key') return kept.get(args.providerId) ?? null;
      if (command === 'set_ai_key') args.key ? kept.set(args.providerId, args.key) : kept.delete(args.providerId);
      if (command === 'delete_ai_key') kept.delete(args.providerId);
      return null;
    },
  };
}

const stored = (s: ReturnType<typeof pageStorage>) => s.m.get(STORE_NAME) ?? '';
const fresh = async () => {
  vi.resetModules();
  return import('./store');
};

describe('the provider keys inside the shell', () => {
  beforeEach(() => vi.resetModules());
  afterEach(() => {
    delete scope.__ZEVU_SHELL__;
    delete scope.localStorage;
  });

  it('moves an older record\'s key into the secret store and writes the record again without it', async () => {
    const kept = new Map<string, string>();
    const page = pageStorage({ [STORE_NAME]: JSON.stringify({ state: { providers: [provider('p1', hideKey('sk-old-secret-1'))], activeProviderId: 'p1' }, version: 4 }) });
    scope.localStorage = page;
    scope.__ZEVU_SHELL__ = shell(kept);
    const store = await fresh();
    store.getProviderState();
    await vi.waitFor(() => expect(kept.get('p1')).toBe('sk-old-secret-1'));
    await vi.waitFor(() => expect(JSON.parse(stored(page)).state.providers[0].apiKey).toBe(''));
    expect(store.getProviderState().providers[0].apiKey).toBe('sk-old-secret-1');
    expect(store.keyPlace()).toBe('secret-store');
  });

  it('reads the keys from the secret store, keeps a changed one there and forgets a removed provider\'s', async () => {
    const kept = new Map([['p1', 'sk-kept-secret-1']]);
    const page = pageStorage({ [STORE_NAME]: JSON.stringify({ state: { providers: [provider('p1', '')], activeProviderId: 'p1' }, version: 4 }) });
    scope.localStorage = page;
    const bridge = shell(kept);
    scope.__ZEVU_SHELL__ = bridge;
    const store = await fresh();
    expect(store.getProviderState().providers[0].apiKey).toBe('');
    await vi.waitFor(() => expect(store.getProviderState().providers[0].apiKey).toBe('sk-kept-secret-1'));
    const p1 = store.getProviderState().providers[0];
    store.setProviderState((s) => store.changes.add(store.changes.update(s, { ...p1, apiKey: 'sk-new-secret-1' }), { ...p1, id: 'p2', apiKey: 'sk-second-secret' }));
    await vi.waitFor(() => expect(Object.fromEntries(kept)).toEqual({ p1: 'sk-new-secret-1', p2: 'sk-second-secret' }));
    store.setProviderState((s) => store.changes.remove(s, 'p1'));
    await vi.waitFor(() => expect([...kept.keys()]).toEqual(['p2']));
    expect(stored(page)).not.toContain('secret');
    expect(store.secretStoreProblem()).toBe('');
  });

  it('a store that refuses: the key stays where it was, and the problem is told in its words', async () => {
    const page = pageStorage({ [STORE_NAME]: JSON.stringify({ state: { providers: [provider('p1', hideKey('sk-old-secret-1'))], activeProviderId: 'p1' }, version: 4 }) });
    scope.localStorage = page;
    scope.__ZEVU_SHELL__ = shell(new Map(), true);
    const store = await fresh();
    expect(store.getProviderState().providers[0].apiKey).toBe('sk-old-secret-1');
    await vi.waitFor(() => expect(store.secretStoreProblem()).toContain('no Secret Service'));
    expect(JSON.parse(stored(page)).state.providers[0].apiKey).toBe(hideKey('sk-old-secret-1'));
  });

  it('outside the shell the key is in the page\'s storage, encoded', async () => {
    const page = pageStorage();
    scope.localStorage = page;
    const store = await fresh();
    expect(store.keyPlace()).toBe('page');
    store.setProviderState((s) => store.changes.add(s, provider('p1', 'sk-page-secret-1')));
    expect(JSON.parse(stored(page)).state.providers[0].apiKey).toBe(hideKey('sk-page-secret-1'));
  });
});
