// Model providers: their types, default addresses, the four API flavours,
// how each request is built and how their model lists and errors are read.
// Nothing here touches the network; client.ts sends what this builds.
import { textOf } from '../i18n';
import { aiTexts } from './texts';

const t = textOf(aiTexts);

export const PROVIDER_TYPES = ['openai', 'anthropic', 'openrouter', 'opencode', 'custom'] as const;
export type ProviderType = (typeof PROVIDER_TYPES)[number];
export type ThinkingMode = 'unknown' | 'none' | 'optional' | 'always';
export type ConnectionStatus = 'connected' | 'checking' | 'disconnected' | 'unknown';
export type Flavour = 'chat' | 'responses' | 'messages' | 'generate';

export interface ModelInfo {
  id: string;
  supportsAttachments: boolean;
  thinkingMode: ThinkingMode;
  supportedParameters: string[];
}

export interface Provider {
  id: string;
  name: string;
  type: ProviderType;
  apiKey: string;
  baseUrl: string;
  model: string;
  defaultModel: string;
  maxTokens: number;
  temperature: number;
  isActive: boolean;
  createdAt: number;
  availableModels: ModelInfo[];
  connectionStatus: ConnectionStatus;
}

export const DEFAULT_BASE_URL: Record<ProviderType, string> = {
  openai: 'https://api.openai.com/v1',
  anthropic: 'https://api.anthropic.com/v1',
  openrouter: 'https://openrouter.ai/api/v1',
  opencode: 'https://opencode.ai/zen/v1',
  custom: '',
};

/** The usual beginning of each provider's keys, shown as the key field's placeholder. */
export const KEY_PLACEHOLDER: Record<ProviderType, string> = {
  openai: 'sk-...',
  anthropic: 'sk-ant-...',
  openrouter: 'sk-or-...',
  opencode: 'sk-...',
  custom: 'sk-...',
};

export const MIN_KEY_LENGTH = 10;
export const ANTHROPIC_VERSION = '2023-06-01';
export const DEFAULT_THINKING_BUDGET = 2000;

/** The API flavour a provider speaks for one model. */
export function flavourOf(type: ProviderType, modelId: string): Flavour {
  if (type === 'anthropic') return 'messages';
  if (type !== 'opencode') return 'chat';
  const id = modelId.toLowerCase();
  if (id.startsWith('gpt-')) return 'responses';
  if (id.startsWith('claude-') || id.startsWith('qwen')) return 'messages';
  if (id.startsWith('gemini-')) return 'generate';
  return 'chat';
}

/** A key as the screen shows it: never whole. */
export function maskKey(key: string): string {
  if (key.length <= 8) return '****';
  return `${key.slice(0, 4)}...${key.slice(-4)}`;
}

/** A model's tag on a provider card: the last "/" part without its family's prefix. */
export function modelTag(id: string): string {
  const last = id.split('/').pop() ?? id;
  return last.replace(/^(gpt-|claude-|gemini-)/, '');
}

/**
 * Removes a key (and its long enough pieces) from a text that may go to the
 * screen, a log or an export: a provider that echoes the key in its error
 * message must not have it shown.
 */
export function withoutKey(text: string, key: string | undefined): string {
  if (!key || key.length < 4) return text;
  return text.split(key).join(maskKey(key));
}

/** The text of a provider's refusal. */
export function providerErrorText(status: number, body: unknown): string {
  if (status === 401) return t('errors.unauthorized');
  if (status === 429) return t('errors.rateLimited');
  if (status === 403) return t('errors.forbidden');
  if (body && typeof body === 'object') {
    const b = body as { error?: unknown; message?: unknown };
    const nested = b.error && typeof b.error === 'object' ? (b.error as { message?: unknown }).message : undefined;
    if (typeof nested === 'string' && nested) return nested;
    if (typeof b.message === 'string' && b.message) return b.message;
  }
  return t('errors.status', { status });
}

export class ProviderError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'ProviderError';
  }
}

// ---- requests ---------------------------------------------------------------

export interface HttpRequest {
  url: string;
  method: 'GET' | 'POST';
  headers: Record<string, string>;
  body?: string;
}

function trimBase(base: string): string {
  return base.replace(/\/+$/, '');
}

/** The headers that carry the key for one flavour. */
export function authHeaders(p: Pick<Provider, 'type' | 'apiKey'>, flavour: Flavour): Record<string, string> {
  if (flavour === 'messages')
    return { 'x-api-key': p.apiKey, 'anthropic-version': ANTHROPIC_VERSION, 'anthropic-dangerous-direct-browser-access': 'true' };
  if (flavour === 'generate') return { 'x-goog-api-key': p.apiKey };
  return { Authorization: `Bearer ${p.apiKey}` };
}

export function modelsRequest(p: Pick<Provider, 'type' | 'apiKey' | 'baseUrl'>): HttpRequest {
  const flavour = p.type === 'anthropic' ? 'messages' : 'chat';
  return { url: `${trimBase(p.baseUrl)}/models`, method: 'GET', headers: authHeaders(p, flavour) };
}

const ATTACHMENT_MODALITIES = ['image', 'file', 'audio', 'video'];
const REASONING_PARAMETERS = ['reasoning', 'include_reasoning', 'reasoning_effort'];

/** The models of a model-list answer, sorted by id. */
export function parseModels(type: ProviderType, body: unknown): ModelInfo[] {
  const data = body && typeof body === 'object' ? (body as { data?: unknown }).data : undefined;
  if (!Array.isArray(data)) return [];
  const out: ModelInfo[] = [];
  for (const entry of data) {
    if (!entry || typeof entry !== 'object' || typeof (entry as { id?: unknown }).id !== 'string') continue;
    const e = entry as { id: string; architecture?: { input_modalities?: unknown }; supported_parameters?: unknown; reasoning?: unknown };
    if (type === 'anthropic') {
      out.push({ id: e.id, supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['thinking'] });
      continue;
    }
    if (type === 'opencode') {
      out.push({ id: e.id, supportsAttachments: false, thinkingMode: flavourOf(type, e.id) === 'messages' ? 'optional' : 'unknown', supportedParameters: [] });
      continue;
    }
    const modalities = e.architecture?.input_modalities;
    const supportsAttachments = Array.isArray(modalities) && modalities.some((m) => typeof m === 'string' && ATTACHMENT_MODALITIES.includes(m));
    const params = Array.isArray(e.supported_parameters) ? e.supported_parameters.filter((x): x is string => typeof x === 'string') : undefined;
    let thinkingMode: ThinkingMode = 'unknown';
    if (params) thinkingMode = params.some((x) => REASONING_PARAMETERS.includes(x.toLowerCase())) ? 'optional' : 'none';
    else if (typeof e.reasoning === 'boolean') thinkingMode = e.reasoning ? 'optional' : 'none';
    out.push({ id: e.id, supportsAttachments, thinkingMode, supportedParameters: params ?? [] });
  }
  return out.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// ---- chat requests ------------------------------------------------------------

export interface Attachment {
  id: string;
  name: string;
  mimeType: string;
  base64?: string;
  textContent?: string;
  /** set for a PDF once uploaded (chat completions) */
  fileId?: string;
}

export interface ChatTurn {
  role: 'user' | 'assistant' | 'system';
  content: string;
  attachments?: Attachment[];
}

export interface ReasoningOptions {
  enabled: boolean;
  effort?: string;
  budgetTokens?: number;
}

function chatContent(turn: ChatTurn, attach: boolean): unknown {
  if (!attach || !turn.attachments?.length || turn.role !== 'user') return turn.content;
  const parts: unknown[] = [];
  if (turn.content) parts.push({ type: 'text', text: turn.content });
  for (const a of turn.attachments) {
    if (a.mimeType.startsWith('image/')) parts.push({ type: 'image_url', image_url: { url: `data:${a.mimeType};base64,${a.base64 ?? ''}`, detail: 'auto' } });
    else if (a.mimeType === 'application/pdf') parts.push({ type: 'file', file: { file_id: a.fileId } });
    else parts.push({ type: 'text', text: a.textContent ?? '' });
  }
  return parts;
}

function messagesContent(turn: ChatTurn, attach: boolean): unknown {
  if (!attach || !turn.attachments?.length || turn.role !== 'user') return turn.content;
  const parts: unknown[] = [];
  if (turn.content) parts.push({ type: 'text', text: turn.content });
  for (const a of turn.attachments) {
    if (a.mimeType.startsWith('image/')) parts.push({ type: 'image', source: { type: 'base64', media_type: a.mimeType, data: a.base64 ?? '' } });
    else if (a.mimeType === 'application/pdf') parts.push({ type: 'document', source: { type: 'base64', media_type: a.mimeType, data: a.base64 ?? '' } });
    else parts.push({ type: 'text', text: a.textContent ?? '' });
  }
  return parts;
}

/**
 * The streamed request for one answer. `attach` is whether the model takes
 * attachments (without it they are left out); PDFs for chat completions must
 * carry their uploaded `fileId` by now.
 */
export function streamRequest(
  p: Pick<Provider, 'type' | 'apiKey' | 'baseUrl' | 'maxTokens' | 'temperature'>,
  model: ModelInfo | { id: string; supportedParameters?: string[] },
  turns: ChatTurn[],
  reasoning?: ReasoningOptions,
  attach = false,
): HttpRequest {
  const base = trimBase(p.baseUrl);
  const flavour = flavourOf(p.type, model.id);
  const headers = { 'Content-Type': 'application/json', ...authHeaders(p, flavour) };
  const params = model.supportedParameters ?? [];
  const wantsReasoning = !!reasoning?.enabled;
  if (flavour === 'chat') {
    const body: Record<string, unknown> = {
      model: model.id,
      messages: turns.map((m) => ({ role: m.role, content: chatContent(m, attach) })),
      max_tokens: p.maxTokens,
      temperature: p.temperature,
      stream: true,
    };
    if (wantsReasoning) {
      const effort = reasoning?.effort ?? 'medium';
      if (p.type === 'openai') {
        if (params.includes('reasoning_effort')) body.reasoning_effort = effort;
      } else if (p.type === 'openrouter' || p.type === 'custom') {
        body.reasoning = { enabled: true, exclude: false, effort };
        if (params.includes('include_reasoning') && !params.includes('reasoning')) body.include_reasoning = true;
      }
    }
    return { url: `${base}/chat/completions`, method: 'POST', headers, body: JSON.stringify(body) };
  }
  if (flavour === 'responses') {
    const body = {
      model: model.id,
      input: turns.map((m) => ({ role: m.role, content: m.content })),
      max_output_tokens: p.maxTokens,
      temperature: p.temperature,
      stream: true,
    };
    return { url: `${base}/responses`, method: 'POST', headers, body: JSON.stringify(body) };
  }
  const system = turns.filter((m) => m.role === 'system').map((m) => m.content).join('\n\n');
  const rest = turns.filter((m) => m.role !== 'system');
  if (flavour === 'messages') {
    const body: Record<string, unknown> = { model: model.id, max_tokens: p.maxTokens };
    if (system) body.system = system;
    body.messages = rest.map((m) => ({ role: m.role, content: messagesContent(m, attach) }));
    body.stream = true;
    const budget = reasoning?.budgetTokens ?? DEFAULT_THINKING_BUDGET;
    if (wantsReasoning && p.maxTokens > budget) body.thinking = { type: 'enabled', budget_tokens: budget };
    return { url: `${base}/messages`, method: 'POST', headers, body: JSON.stringify(body) };
  }
  const body: Record<string, unknown> = {};
  if (system) body.systemInstruction = { parts: [{ text: system }] };
  body.contents = rest.map((m) => ({ role: m.role === 'assistant' ? 'model' : 'user', parts: [{ text: m.content }] }));
  body.generationConfig = { maxOutputTokens: p.maxTokens, temperature: p.temperature };
  return {
    url: `${base}/models/${encodeURIComponent(model.id)}:streamGenerateContent?alt=sse`,
    method: 'POST',
    headers,
    body: JSON.stringify(body),
  };
}
