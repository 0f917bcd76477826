// The provider list, kept in the page's local storage under
// "ai-provider-store" (format version 4) and never sent to the backend.
//
// Inside the desktop shell the keys are not in that storage at all: the
// shell keeps each one in the desktop's secret store (the Secret Service,
// `aiKeyStore`), and the page's record holds an empty key. A key found in
// the page's storage there (data of an older version) is moved into the
// secret store, and the record is written again without it.
//
// In a browser the page has no secret store: the keys are stored encoded,
// so that they do not sit in the file as plain text, but whatever the page
// can decode anyone with the profile can decode too. This hides the key,
// it does not protect it, and the form says so.
import { useSyncExternalStore } from 'react';
import { isInsideShell } from '../api/where';
import { aiKeyStore } from '../shell/commands';
import { PROVIDER_TYPES, type ConnectionStatus, type ModelInfo, type Provider, type ThinkingMode } from './providers';

export const STORE_NAME = 'ai-provider-store';
export const STORE_VERSION = 4;
const HIDDEN = 'hidden:';

export interface ProviderState {
  providers: Provider[];
  activeProviderId: string | null;
}

const EMPTY: ProviderState = { providers: [], activeProviderId: null };

function utf8ToBase64(s: string): string {
  const bytes = new TextEncoder().encode(s);
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin);
}

function base64ToUtf8(s: string): string {
  const bin = atob(s);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new TextDecoder().decode(bytes);
}

export function hideKey(key: string): string {
  return HIDDEN + utf8ToBase64(key);
}

/** The key of a stored record; a plain one (older data) is taken as it is. */
export function revealKey(stored: unknown): { key: string; wasPlain: boolean } {
  if (typeof stored !== 'string') return { key: '', wasPlain: false };
  if (!stored.startsWith(HIDDEN)) return { key: stored, wasPlain: stored !== '' };
  try {
    return { key: base64ToUtf8(stored.slice(HIDDEN.length)), wasPlain: false };
  } catch {
    return { key: '', wasPlain: false };
  }
}

const THINKING: readonly ThinkingMode[] = ['unknown', 'none', 'optional', 'always'];
const STATUSES: readonly ConnectionStatus[] = ['connected', 'checking', 'disconnected', 'unknown'];

type Raw = Record<string, unknown>;

function modelOf(m: unknown, version: number): ModelInfo | null {
  if (typeof m === 'string') return { id: m, supportsAttachments: false, thinkingMode: 'unknown', supportedParameters: [] };
  if (!m || typeof m !== 'object' || typeof (m as Raw).id !== 'string') return null;
  const r = m as Raw;
  // Version 3 guessed thinking modes and parameters wrongly: read them afresh at the next check.
  const keepThinking = version >= 4;
  const thinkingMode = keepThinking && THINKING.includes(r.thinkingMode as ThinkingMode) ? (r.thinkingMode as ThinkingMode) : 'unknown';
  const supportedParameters =
    keepThinking && Array.isArray(r.supportedParameters) ? r.supportedParameters.filter((x): x is string => typeof x === 'string') : [];
  return { id: r.id as string, supportsAttachments: r.supportsAttachments === true, thinkingMode, supportedParameters };
}

function numberOr(v: unknown, d: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : d;
}

/** A stored state of any version 1 to 4 as version 4; `rewrite` when it must be written back. */
export function convert(raw: unknown, version: number): { state: ProviderState; rewrite: boolean } {
  let rewrite = version !== STORE_VERSION;
  const r = raw && typeof raw === 'object' ? (raw as Raw) : {};
  const providers: Provider[] = [];
  for (const p of Array.isArray(r.providers) ? r.providers : []) {
    if (!p || typeof p !== 'object') continue;
    const q = p as Raw;
    if (typeof q.id !== 'string' || !PROVIDER_TYPES.includes(q.type as Provider['type'])) continue;
    const { key, wasPlain } = revealKey(q.apiKey);
    if (wasPlain) rewrite = true;
    const models = (Array.isArray(q.availableModels) ? q.availableModels : []).map((m) => modelOf(m, version)).filter((m): m is ModelInfo => !!m);
    providers.push({
      id: q.id,
      name: typeof q.name === 'string' ? q.name : '',
      type: q.type as Provider['type'],
      apiKey: key,
      baseUrl: typeof q.baseUrl === 'string' ? q.baseUrl : '',
      model: typeof q.model === 'string' ? q.model : '',
      defaultModel: typeof q.defaultModel === 'string' ? q.defaultModel : typeof q.model === 'string' ? q.model : '',
      maxTokens: numberOr(q.maxTokens, 4096),
      temperature: numberOr(q.temperature, 0.7),
      isActive: q.isActive === true,
      createdAt: numberOr(q.createdAt, 0),
      availableModels: models,
      connectionStatus: STATUSES.includes(q.connectionStatus as ConnectionStatus) ? (q.connectionStatus as ConnectionStatus) : 'unknown',
    });
  }
  let active = typeof r.activeProviderId === 'string' && providers.some((p) => p.id === r.activeProviderId) ? r.activeProviderId : null;
  if (!active) active = providers.find((p) => p.isActive)?.id ?? providers[0]?.id ?? null;
  for (const p of providers) p.isActive = p.id === active;
  return { state: { providers, activeProviderId: active }, rewrite };
}

/** Where the keys are kept: the desktop's secret store inside the shell, else the page's storage (encoded). */
export type KeyPlace = 'secret-store' | 'page';

export const keyPlace = (): KeyPlace => (isInsideShell() ? 'secret-store' : 'page');

/** The stored text of a state: keys hidden, or left out where the secret store keeps them. */
export function serialise(state: ProviderState, place: KeyPlace = 'page'): string {
  return JSON.stringify({
    state: {
      providers: state.providers.map((p) => ({ ...p, apiKey: place === 'page' ? hideKey(p.apiKey) : '' })),
      activeProviderId: state.activeProviderId,
    },
    version: STORE_VERSION,
  });
}

/**
 * The stored state. Where the secret store keeps the keys, a key still in
 * the page's storage is given back in the state for the caller to move, and
 * the record is not written again here (the key would be lost if the move
 * failed).
 */
export function load(storage: Pick<Storage, 'getItem' | 'setItem'>, place: KeyPlace = 'page'): ProviderState {
  let text: string | null = null;
  try {
    text = storage.getItem(STORE_NAME);
  } catch {
    return EMPTY;
  }
  if (!text) return EMPTY;
  let parsed: Raw;
  try {
    parsed = JSON.parse(text);
  } catch {
    return EMPTY;
  }
  const version = typeof parsed?.version === 'number' ? parsed.version : 1;
  if (version > STORE_VERSION || version < 1) return EMPTY;
  const { state, rewrite } = convert(parsed.state, version);
  if (rewrite && !(place === 'secret-store' && state.providers.some((p) => p.apiKey !== ''))) {
    try {
      storage.setItem(STORE_NAME, serialise(state, place));
    } catch {
      // storage full or refused: keep working from memory
    }
  }
  return state;
}

// ---- the live store ------------------------------------------------------------

function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

let current: ProviderState | null = null;
const listeners = new Set<() => void>();
let keyProblem = '';

const notify = () => {
  for (const l of listeners) l();
};

function write(state: ProviderState) {
  try {
    pageStorage()?.setItem(STORE_NAME, serialise(state, keyPlace()));
  } catch {
    // kept in memory
  }
}

// The secret store's calls, one after another in the order the changes came.
let keyCalls: Promise<unknown> = Promise.resolve();
function inOrder(call: () => Promise<void>): Promise<void> {
  const next = keyCalls.then(call);
  keyCalls = next.catch(() => {});
  return next;
}

function failed(e: unknown) {
  keyProblem = e instanceof Error ? e.message : String(e);
  notify();
}

/**
 * The keys of the secret store read into the state; a key found in the
 * page's storage moved into the secret store first, and the record written
 * again without it once the move succeeded.
 */
function readSecretKeys(loaded: ProviderState): void {
  const moving = loaded.providers.filter((p) => p.apiKey !== '');
  void inOrder(async () => {
    for (const p of moving) await aiKeyStore.keep(p.id, p.apiKey);
    if (moving.length) write(getProviderState());
    const kept = new Map<string, string>();
    for (const p of loaded.providers) if (p.apiKey === '') kept.set(p.id, await aiKeyStore.read(p.id));
    if (!kept.size || !current) return;
    current = { ...current, providers: current.providers.map((p) => (kept.has(p.id) && p.apiKey === '' ? { ...p, apiKey: kept.get(p.id) ?? '' } : p)) };
    notify();
  }).catch(failed);
}

export function getProviderState(): ProviderState {
  if (!current) {
    const s = pageStorage();
    const place = keyPlace();
    current = s ? load(s, place) : EMPTY;
    if (place === 'secret-store' && current.providers.length) readSecretKeys(current);
  }
  return current;
}

/** Why the secret store did not take or give a key, '' when it did. */
export const secretStoreProblem = () => keyProblem;

export function setProviderState(change: (s: ProviderState) => ProviderState): void {
  const before = getProviderState();
  const next = change(before);
  for (const p of next.providers) p.isActive = p.id === next.activeProviderId;
  current = next;
  write(next);
  if (keyPlace() === 'secret-store') {
    const was = new Map(before.providers.map((p) => [p.id, p.apiKey]));
    const now = new Set(next.providers.map((p) => p.id));
    const changed = next.providers.filter((p) => was.get(p.id) !== p.apiKey);
    const gone = before.providers.filter((p) => !now.has(p.id));
    if (changed.length || gone.length) {
      void inOrder(async () => {
        for (const p of changed) await aiKeyStore.keep(p.id, p.apiKey);
        for (const p of gone) await aiKeyStore.forget(p.id);
        if (keyProblem) {
          keyProblem = '';
          notify();
        }
      }).catch(failed);
    }
  }
  notify();
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

export function useProviderState(): ProviderState {
  return useSyncExternalStore(subscribe, getProviderState, getProviderState);
}

/** Why the secret store refused, as the screens show it (re-read on every change of the store). */
export function useSecretStoreProblem(): string {
  return useSyncExternalStore(subscribe, secretStoreProblem, secretStoreProblem);
}

/** Pure changes of the list, as the screen applies them. */
export const changes = {
  add(s: ProviderState, p: Provider): ProviderState {
    const first = s.providers.length === 0;
    return { providers: [...s.providers, p], activeProviderId: first ? p.id : s.activeProviderId };
  },
  update(s: ProviderState, p: Provider): ProviderState {
    return { ...s, providers: s.providers.map((x) => (x.id === p.id ? p : x)) };
  },
  activate(s: ProviderState, id: string): ProviderState {
    return s.providers.some((p) => p.id === id) ? { ...s, activeProviderId: id } : s;
  },
  remove(s: ProviderState, id: string): ProviderState {
    const providers = s.providers.filter((p) => p.id !== id);
    const activeProviderId = s.activeProviderId === id ? (providers[0]?.id ?? null) : s.activeProviderId;
    return { providers, activeProviderId };
  },
  clear(): ProviderState {
    return { providers: [], activeProviderId: null };
  },
};
