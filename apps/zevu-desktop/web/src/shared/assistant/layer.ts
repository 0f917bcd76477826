// The assistant layer: screens register the chat adapters of their
// conversations here, and the chat drawer (given by the AI area, drawn by
// the frame) shows the one chosen. Every area may import this file; the
// drawer, the providers and the conversations live in src/ai.
import { useEffect, useRef, useSyncExternalStore } from 'react';

/** What a screen's answer parser makes of a whole answer. */
export interface ParsedAnswer {
  /** the text shown in the chat */
  text: string;
  isError?: boolean;
  /** asked of the model when `isError` (at most twice in a row) */
  retryPrompt?: string;
  /** whatever the screen needs later to apply the answer */
  assistantMetadata?: unknown;
}

/** An assistant message as an adapter's actions see it. */
export interface AssistantMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  isError?: boolean;
  assistantMetadata?: unknown;
}

/** A button under an assistant message. */
export interface MessageAction {
  label: string;
  onClick: () => void;
}

/** What a screen registers to use the chat drawer. */
export interface ChatAdapter {
  /** the conversation */
  sessionKey: string;
  contextId?: string;
  priority?: number;
  buildSystemPrompt(): string;
  parseResponse(text: string): ParsedAnswer;
  getMessageActions?(message: AssistantMessage, closeDrawer: () => void): MessageAction[];
  title?: string;
  emptyStateTitle?: string;
  emptyStateText?: string;
  inputPlaceholder?: string;
  /** a structured answer's raw text is not shown while it streams */
  hideStructuredWhileStreaming?: boolean;
}

export interface AssistantRequest {
  sessionKey?: string;
  contextId?: string;
}

export interface Registered {
  /** registration order: among equal priorities the latest wins */
  order: number;
  adapter: ChatAdapter;
}

export interface LayerState {
  adapters: readonly Registered[];
  open: boolean;
  request: AssistantRequest | null;
}

/**
 * The adapter the drawer shows: the one with the requested conversation,
 * else the highest-priority one of the requested context, else (nothing
 * requested) the highest-priority one of all. Equal priorities: the one
 * registered last.
 */
export function chooseAdapter(adapters: readonly Registered[], request: AssistantRequest | null): ChatAdapter | undefined {
  const best = (list: readonly Registered[]) =>
    list.reduce<Registered | undefined>((a, b) => (!a || (b.adapter.priority ?? 0) > (a.adapter.priority ?? 0) || ((b.adapter.priority ?? 0) === (a.adapter.priority ?? 0) && b.order > a.order) ? b : a), undefined)
      ?.adapter;
  if (!request || (!request.sessionKey && !request.contextId)) return best(adapters);
  if (request.sessionKey) {
    const own = best(adapters.filter((r) => r.adapter.sessionKey === request.sessionKey));
    if (own) return own;
  }
  if (request.contextId) return best(adapters.filter((r) => r.adapter.contextId === request.contextId));
  return undefined;
}

interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target?: EventTarget | null;
}

/** Ctrl+L (Command+L), without Alt or Shift, outside a code editor. Any keyboard layout. */
export function isAssistantShortcut(e: KeyLike): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return false;
  if (e.key.toLowerCase() !== 'l' && e.code !== 'KeyL') return false;
  const el = e.target as { closest?: (s: string) => unknown } | null | undefined;
  return !(el && typeof el.closest === 'function' && el.closest('.monaco-editor'));
}

// ---- the live layer ------------------------------------------------------------

let state: LayerState = { adapters: [], open: false, request: null };
let counter = 0;
const listeners = new Set<() => void>();

function set(next: LayerState) {
  // The drawer closes when what it shows has gone.
  if (next.open && !chooseAdapter(next.adapters, next.request)) next = { ...next, open: false, request: null };
  state = next;
  for (const l of listeners) l();
}

export function getAssistantState(): LayerState {
  return state;
}

export function subscribeAssistant(l: () => void): () => void {
  listeners.add(l);
  return () => void listeners.delete(l);
}

export function useAssistantState(): LayerState {
  return useSyncExternalStore(subscribeAssistant, getAssistantState, getAssistantState);
}

/** The adapter the drawer shows now, if any. */
export function useActiveAdapter(): ChatAdapter | undefined {
  const s = useAssistantState();
  return chooseAdapter(s.adapters, s.request);
}

export interface Registration {
  update(adapter: ChatAdapter): void;
  unregister(): void;
}

export function registerChatAdapter(adapter: ChatAdapter): Registration {
  const order = ++counter;
  set({ ...state, adapters: [...state.adapters, { order, adapter }] });
  return {
    update(a) {
      const mine = state.adapters.find((r) => r.order === order);
      if (!mine || mine.adapter === a) return;
      set({ ...state, adapters: state.adapters.map((r) => (r.order === order ? { order, adapter: a } : r)) });
    },
    unregister() {
      set({ ...state, adapters: state.adapters.filter((r) => r.order !== order) });
    },
  };
}

export function openAssistant(request?: AssistantRequest): void {
  set({ ...state, open: true, request: request ?? null });
}

export function closeAssistant(): void {
  if (state.open) set({ ...state, open: false });
}

export function toggleAssistant(request?: AssistantRequest): void {
  if (state.open) closeAssistant();
  else openAssistant(request);
}

/**
 * Registers a screen's adapter while the screen is shown (null: none). A new
 * object for the same conversation replaces the registered one in place.
 */
export function useChatAdapter(adapter: ChatAdapter | null | undefined): void {
  const reg = useRef<{ key: string; r: Registration } | null>(null);
  const key = adapter?.sessionKey;
  useEffect(() => {
    if (!adapter || key === undefined) return;
    const r = registerChatAdapter(adapter);
    reg.current = { key, r };
    return () => {
      r.unregister();
      reg.current = null;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (adapter && reg.current && reg.current.key === adapter.sessionKey) reg.current.r.update(adapter);
  }, [adapter]);
}

/** Tests only: forget every registration. */
export function resetAssistantLayer(): void {
  state = { adapters: [], open: false, request: null };
  for (const l of listeners) l();
}
