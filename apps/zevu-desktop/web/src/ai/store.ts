// The provider list, kept in the page's local storage under
// "ai-provider-store" (format version 4) and never sent to the backend.
//
// Keys are stored encoded so that they do not sit in the file as plain text,
// but whatever the page can decode anyone with the profile can decode too:
// this hides the key, it does not protect it, and the screen says no more.
import { useSyncExternalStore } from 'react';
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

/** The stored text of a state: keys hidden. */
export function serialise(state: ProviderState): string {
  return JSON.stringify({
    state: { providers: state.providers.map((p) => ({ ...p, apiKey: hideKey(p.apiKey) })), activeProviderId: state.activeProviderId },
    version: STORE_VERSION,
  });
}

export function load(storage: Pick<Storage, 'getItem' | 'setItem'>): ProviderState {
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
  if (rewrite) {
    try {
      storage.setItem(STORE_NAME, serialise(state));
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

export function getProviderState(): ProviderState {
  if (!current) {
    const s = pageStorage();
    current = s ? load(s) : EMPTY;
  }
  return current;
}

export function setProviderState(change: (s: ProviderState) => ProviderState): void {
  const next = change(getProviderState());
  for (const p of next.providers) p.isActive = p.id === next.activeProviderId;
  current = next;
  try {
    pageStorage()?.setItem(STORE_NAME, serialise(next));
  } catch {
    // kept in memory
  }
  for (const l of listeners) l();
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

export function useProviderState(): ProviderState {
  return useSyncExternalStore(subscribe, getProviderState, getProviderState);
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
