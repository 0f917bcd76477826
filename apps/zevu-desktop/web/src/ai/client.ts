// A provider's client: connection test, model list and the streamed answer,
// all sent through `hostFetch` (the shell's HTTP client, or the serving
// host's forwarding path outside the shell).
import { hostFetch } from '../shell/hostFetch';
import { textOf } from '../i18n';
import {
  flavourOf,
  modelsRequest,
  parseModels,
  providerErrorText,
  ProviderError,
  streamRequest,
  withoutKey,
  type Attachment,
  type ChatTurn,
  type HttpRequest,
  type ModelInfo,
  type Provider,
  type ReasoningOptions,
} from './providers';
import { deltaOf, SseReader, wholeAnswer } from './sse';
import { aiTexts } from './texts';

const t = textOf(aiTexts);

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

function send(fetchFn: Fetch, r: HttpRequest, signal?: AbortSignal): Promise<Response> {
  return fetchFn(r.url, { method: r.method, headers: r.headers, body: r.body, signal });
}

async function jsonOf(res: Response): Promise<unknown> {
  try {
    return JSON.parse(await res.text());
  } catch {
    return null;
  }
}

export function createClient(p: Provider, fetchFn: Fetch = hostFetch) {
  const scrub = (e: unknown): Error => {
    if (e instanceof Error && e.name === 'AbortError') return e;
    const text = e instanceof Error ? e.message : String(e);
    return new ProviderError(withoutKey(text, p.apiKey), e instanceof ProviderError ? e.status : undefined);
  };

  async function testConnection(): Promise<boolean> {
    try {
      return (await send(fetchFn, modelsRequest(p))).ok;
    } catch {
      return false;
    }
  }

  async function listModels(): Promise<ModelInfo[]> {
    try {
      const res = await send(fetchFn, modelsRequest(p));
      if (!res.ok) return [];
      return parseModels(p.type, await jsonOf(res));
    } catch {
      return [];
    }
  }

  async function uploadPdf(a: Attachment, signal?: AbortSignal): Promise<string> {
    const form = new FormData();
    form.append('purpose', 'user_data');
    const bytes = Uint8Array.from(atob(a.base64 ?? ''), (c) => c.charCodeAt(0));
    form.append('file', new Blob([bytes], { type: a.mimeType }), a.name);
    const res = await fetchFn(`${p.baseUrl.replace(/\/+$/, '')}/files`, { method: 'POST', headers: { Authorization: `Bearer ${p.apiKey}` }, body: form, signal });
    const body = await jsonOf(res);
    if (!res.ok) throw new ProviderError(providerErrorText(res.status, body), res.status);
    const id = body && typeof body === 'object' ? (body as { id?: unknown }).id : undefined;
    if (typeof id !== 'string') throw new ProviderError(t('errors.status', { status: res.status }), res.status);
    return id;
  }

  async function sendMessageStream(
    messages: ChatTurn[],
    model: ModelInfo,
    signal: AbortSignal | undefined,
    onTextDelta: (s: string) => void,
    onReasoningDelta: (s: string) => void,
    reasoning?: ReasoningOptions,
    /** called at the moment the answer's request is handed to fetch (after any uploads) */
    onLeaving?: () => void,
  ): Promise<{ text: string; reasoning: string }> {
    try {
      const flavour = flavourOf(p.type, model.id);
      const attach = model.supportsAttachments;
      let turns = messages;
      if (attach && flavour === 'chat') {
        turns = [];
        for (const m of messages) {
          if (!m.attachments?.some((a) => a.mimeType === 'application/pdf' && !a.fileId)) {
            turns.push(m);
            continue;
          }
          const attachments: Attachment[] = [];
          for (const a of m.attachments) attachments.push(a.mimeType === 'application/pdf' && !a.fileId ? { ...a, fileId: await uploadPdf(a, signal) } : a);
          turns.push({ ...m, attachments });
        }
      }
      const request = streamRequest(p, model, turns, reasoning, attach);
      if (!signal?.aborted) onLeaving?.();
      const res = await send(fetchFn, request, signal);
      if (!res.ok) throw new ProviderError(providerErrorText(res.status, await jsonOf(res)), res.status);
      if (!res.body) throw new ProviderError(t('errors.emptyStream'));
      if (!(res.headers.get('content-type') ?? '').includes('text/event-stream')) {
        const whole = wholeAnswer(flavour, (await jsonOf(res)) as Record<string, unknown>);
        if (whole.reasoning) onReasoningDelta(whole.reasoning);
        if (whole.text) onTextDelta(whole.text);
        return whole;
      }
      const reader = new SseReader();
      let text = '';
      let thought = '';
      const take = (events: ReturnType<SseReader['push']>) => {
        for (const ev of events) {
          const d = deltaOf(flavour, ev);
          if (d.reasoning) {
            thought += d.reasoning;
            onReasoningDelta(d.reasoning);
          }
          if (d.text) {
            text += d.text;
            onTextDelta(d.text);
          }
        }
      };
      const body = res.body.getReader();
      for (;;) {
        const { done, value } = await body.read();
        if (done) break;
        take(reader.push(value));
      }
      take(reader.end());
      return { text, reasoning: thought };
    } catch (e) {
      throw scrub(e);
    }
  }

  return { testConnection, listModels, sendMessageStream };
}

export type ProviderClient = ReturnType<typeof createClient>;
