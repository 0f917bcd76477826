// The conversations of the assistant: their messages (in memory only, gone
// with the page), the chosen model and whether reasoning is shown, and one
// running answer per conversation: sends spaced at least a second apart,
// aborted by the next request, and asked again (at most twice) when the
// screen's parser rejects an answer with a retry prompt.
import { useSyncExternalStore } from 'react';
import { textOf } from '../../i18n';
import type { ChatAdapter } from '../../shared/assistant';
import type { ProviderClient } from '../client';
import type { Attachment, ChatTurn, ModelInfo, Provider, ReasoningOptions } from '../providers';
import { aiTexts } from '../texts';

const t = textOf(aiTexts);

/** Requests of one conversation are at least this far apart. */
export const MIN_SPACING_MS = 1000;
/** How often a rejected answer is asked for again. */
export const MAX_RETRIES = 2;

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  timestamp: number;
  model?: string;
  attachments?: Attachment[];
  isError?: boolean;
  /** the answer being received */
  isStreamingDraft?: boolean;
  reasoningContent?: string;
  assistantMetadata?: unknown;
  /** a rejected answer is being asked for again */
  retrying?: boolean;
}

export interface Conversation {
  messages: readonly ChatMessage[];
  selectedModel: string;
  showReasoning: boolean;
  streaming: boolean;
  /** the provider that was active when the drawer last opened this conversation */
  openedWith?: string;
}

export type ChatRequest =
  | { kind: 'send'; text: string; attachments?: Attachment[] }
  | { kind: 'regenerate' }
  | { kind: 'edit'; messageId: string; text: string };

/** A request that cannot be made (nothing to regenerate, no such message). */
export class ChatRequestError extends Error {}

export interface EngineDeps {
  /** wall-clock time, for the messages' timestamps */
  now(): number;
  /** a monotonic clock in milliseconds, for the spacing of requests */
  clock(): number;
  /** resolves after `ms`, rejects when `signal` aborts first */
  sleep(ms: number, signal: AbortSignal): Promise<void>;
  uuid(): string;
  provider(): Provider | undefined;
  client(p: Provider): Pick<ProviderClient, 'sendMessageStream'>;
}

const EMPTY: Conversation = { messages: [], selectedModel: '', showReasoning: true, streaming: false };

/** The model record of an id: the provider's, or what nothing is known about. */
export function modelInfo(p: Provider, id: string): ModelInfo {
  return p.availableModels.find((m) => m.id === id) ?? { id, supportsAttachments: false, thinkingMode: 'unknown', supportedParameters: [] };
}

/** Whether reasoning is asked for: shown (or always on) and the model may give it. */
export function reasoningWanted(c: Pick<Conversation, 'showReasoning'>, m: ModelInfo): boolean {
  if (m.thinkingMode === 'always') return true;
  return c.showReasoning && (m.thinkingMode === 'optional' || m.thinkingMode === 'unknown');
}

/** What goes to the provider of the visible chat: no failures, no message being written. */
export function turnsOf(messages: readonly ChatMessage[], except?: string): ChatTurn[] {
  return messages
    .filter((m) => m.id !== except && !m.isError && m.role !== 'system' && !(m.role === 'assistant' && m.content === ''))
    .map((m) => ({ role: m.role, content: m.content, attachments: m.attachments }));
}

function isAbort(e: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (e instanceof Error && e.name === 'AbortError');
}

export function abortableSleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new DOMException('aborted', 'AbortError'));
    const id = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(id);
      reject(new DOMException('aborted', 'AbortError'));
    };
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

export function createChatEngine(deps: EngineDeps) {
  const conversations = new Map<string, Conversation>();
  const running = new Map<string, AbortController>();
  /** when each conversation's last request was handed to fetch, by `deps.clock` */
  const lastRequest = new Map<string, number>();
  const listeners = new Set<() => void>();

  const get = (key: string): Conversation => conversations.get(key) ?? EMPTY;
  const put = (key: string, c: Conversation) => {
    conversations.set(key, c);
    for (const l of listeners) l();
  };
  const patch = (key: string, change: Partial<Conversation>) => put(key, { ...get(key), ...change });
  const patchMessage = (key: string, id: string, change: Partial<ChatMessage> | ((m: ChatMessage) => Partial<ChatMessage>)) =>
    patch(key, { messages: get(key).messages.map((m) => (m.id === id ? { ...m, ...(typeof change === 'function' ? change(m) : change) } : m)) });
  const dropMessage = (key: string, id: string) => patch(key, { messages: get(key).messages.filter((m) => m.id !== id) });

  /**
   * Waits for the rest of the spacing since the conversation's last request
   * left. A timer may wake a little early against the clock, so the time is
   * looked at again after each wait.
   */
  async function spaced(key: string, signal: AbortSignal) {
    for (;;) {
      if (signal.aborted) throw new DOMException('aborted', 'AbortError');
      const last = lastRequest.get(key);
      const wait = last === undefined ? 0 : Math.ceil(last + MIN_SPACING_MS - deps.clock());
      if (wait <= 0) return;
      await deps.sleep(wait, signal);
    }
  }

  /**
   * The mark is taken when the request is handed to fetch, not when its send
   * began: whatever runs in between (the page drawing the new message, file
   * uploads) would otherwise delay this request but not the next one.
   */
  const leaving = (key: string) => () => void lastRequest.set(key, deps.clock());

  function stop(key: string) {
    running.get(key)?.abort();
  }

  async function send(key: string, adapter: ChatAdapter, request: ChatRequest): Promise<void> {
    const provider = deps.provider();
    if (!provider) return;
    stop(key);
    const c = get(key);
    let messages = [...c.messages];
    if (request.kind === 'regenerate') {
      if (messages.at(-1)?.role !== 'assistant') throw new ChatRequestError(t('chat.noRegenerate'));
      messages.pop();
    } else if (request.kind === 'edit') {
      const at = messages.findIndex((m) => m.id === request.messageId && m.role === 'user');
      if (at < 0) throw new ChatRequestError(t('chat.editFailed'));
      messages = [...messages.slice(0, at), { ...messages[at], content: request.text }];
    } else {
      messages.push({ id: deps.uuid(), role: 'user', content: request.text, timestamp: deps.now(), attachments: request.attachments?.length ? request.attachments : undefined });
    }
    const model = modelInfo(provider, c.selectedModel || provider.model);
    if (request.kind === 'send' && request.attachments?.length && !model.supportsAttachments) {
      put(key, { ...c, messages: [...messages, { id: deps.uuid(), role: 'assistant', content: t('chat.noAttachments'), timestamp: deps.now(), model: model.id, isError: true }] });
      return;
    }
    const ctrl = new AbortController();
    running.set(key, ctrl);
    const pending = deps.uuid();
    const turns = turnsOf(messages);
    put(key, { ...c, streaming: true, messages: [...messages, { id: pending, role: 'assistant', content: '', timestamp: deps.now(), model: model.id, isStreamingDraft: true }] });
    const showReasoning = reasoningWanted(c, model);
    const reasoning: ReasoningOptions = { enabled: showReasoning };
    const client = deps.client(provider);
    let received = '';
    try {
      const system = adapter.buildSystemPrompt();
      const head: ChatTurn[] = system ? [{ role: 'system', content: system }] : [];
      let extra: ChatTurn[] = [];
      for (let retries = 0; ; retries++) {
        await spaced(key, ctrl.signal);
        received = '';
        const result = await client.sendMessageStream(
          [...head, ...turns, ...extra],
          model,
          ctrl.signal,
          (d) => {
            received += d;
            patchMessage(key, pending, { content: received, retrying: false });
          },
          (r) => {
            if (showReasoning) patchMessage(key, pending, (m) => ({ reasoningContent: (m.reasoningContent ?? '') + r }));
          },
          reasoning,
          leaving(key),
        );
        const parsed = adapter.parseResponse(result.text);
        if (parsed.isError && parsed.retryPrompt && retries < MAX_RETRIES) {
          extra = [...extra, { role: 'assistant', content: result.text }, { role: 'user', content: parsed.retryPrompt }];
          received = '';
          patchMessage(key, pending, { content: t('chat.retrying'), retrying: true, reasoningContent: undefined });
          continue;
        }
        patchMessage(key, pending, {
          content: parsed.text,
          isError: !!parsed.isError,
          assistantMetadata: parsed.assistantMetadata,
          isStreamingDraft: false,
          retrying: false,
        });
        return;
      }
    } catch (e) {
      if (isAbort(e, ctrl.signal)) {
        if (received) patchMessage(key, pending, { content: received, isStreamingDraft: false, retrying: false });
        else dropMessage(key, pending);
      } else {
        patchMessage(key, pending, { content: e instanceof Error ? e.message : String(e), isError: true, isStreamingDraft: false, retrying: false });
      }
    } finally {
      if (running.get(key) === ctrl) {
        running.delete(key);
        patch(key, { streaming: false });
      }
    }
  }

  return {
    get,
    subscribe(l: () => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    send,
    stop,
    clear(key: string) {
      stop(key);
      put(key, { ...get(key), messages: [], streaming: false });
    },
    setModel(key: string, id: string) {
      patch(key, { selectedModel: id });
    },
    setShowReasoning(key: string, on: boolean) {
      patch(key, { showReasoning: on });
    },
    /** The drawer opened on this conversation: a provider new to it sets its model to the provider's default. */
    opened(key: string, p: Provider) {
      const c = get(key);
      if (c.openedWith !== p.id || !c.selectedModel) patch(key, { openedWith: p.id, selectedModel: p.defaultModel || p.model });
    },
    /** The active provider's default model changed: conversations on the old one (or none) follow. */
    defaultModelChanged(oldId: string, newId: string) {
      for (const [key, c] of conversations) if (!c.selectedModel || c.selectedModel === oldId) patch(key, { selectedModel: newId });
    },
    /** Tests only. */
    reset() {
      for (const ctrl of running.values()) ctrl.abort();
      conversations.clear();
      running.clear();
      lastRequest.clear();
    },
  };
}

export type ChatEngine = ReturnType<typeof createChatEngine>;

export function useConversation(engine: ChatEngine, key: string): Conversation {
  const read = () => engine.get(key);
  return useSyncExternalStore(engine.subscribe, read, read);
}
