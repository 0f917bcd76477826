import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatAdapter, ParsedAnswer } from '../../shared/assistant';
import { createClient, type Fetch } from '../client';
import { formProblems, NEW_PROVIDER, testProblems } from '../form';
import type { ChatTurn, ModelInfo, Provider } from '../providers';
import { checkAttachment, MAX_ATTACHMENT_BYTES } from './attachments';
import { abortableSleep, createChatEngine, reasoningWanted, type ChatRequest } from './engine';
import { exportFileName, exportText } from './export';
import { AnswerText } from './Markdown';

const model = (id: string, over: Partial<ModelInfo> = {}): ModelInfo => ({ id, supportsAttachments: false, thinkingMode: 'none', supportedParameters: [], ...over });

const provider: Provider = {
  id: 'p1', name: 'P', type: 'custom', apiKey: 'sk-test-key-0123456789', baseUrl: 'http://fake/v1', model: 'm', defaultModel: 'm',
  maxTokens: 100, temperature: 0.5, isActive: true, createdAt: 0, connectionStatus: 'connected',
  availableModels: [model('m'), model('vision', { supportsAttachments: true })],
};

interface Call {
  at: number;
  turns: ChatTurn[];
  signal: AbortSignal;
  text: (s: string) => void;
  finish: (text: string) => void;
  fail: (e: Error) => void;
}

/** A provider whose answers the test writes: each request waits until the test finishes it. */
function scripted() {
  const calls: Call[] = [];
  const client = {
    sendMessageStream: (
      turns: ChatTurn[],
      _m: ModelInfo,
      signal: AbortSignal | undefined,
      onText: (s: string) => void,
      _onReasoning: (s: string) => void,
      _reasoning?: unknown,
      onLeaving?: () => void,
    ) =>
      new Promise<{ text: string; reasoning: string }>((resolve, reject) => {
        let text = '';
        signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        onLeaving?.();
        calls.push({
          at: performance.now(),
          turns,
          signal: signal!,
          text: (s) => {
            text += s;
            onText(s);
          },
          finish: (s) => resolve({ text: s || text, reasoning: '' }),
          fail: reject,
        });
      }),
  };
  let n = 0;
  const engine = createChatEngine({ now: () => Date.now(), clock: () => performance.now(), sleep: abortableSleep, uuid: () => `id-${++n}`, provider: () => provider, client: () => client });
  return { engine, calls };
}

const adapter = (parse: (text: string) => ParsedAnswer = (text) => ({ text })): ChatAdapter => ({ sessionKey: 's', buildSystemPrompt: () => 'SYSTEM', parseResponse: parse });

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('conversation', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('two sends within a second go at least 1000 ms apart; the second aborts the first', async () => {
    const { engine, calls } = scripted();
    const a = adapter();
    const first = engine.send('s', a, { kind: 'send', text: 'one' });
    await flush();
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    const second = engine.send('s', a, { kind: 'send', text: 'two' });
    await vi.advanceTimersByTimeAsync(799);
    expect(calls).toHaveLength(1);
    expect(calls[0].signal.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    expect(calls[1].at - calls[0].at).toBe(1000);
    // the aborted first answer had no text: its empty message is gone
    calls[1].finish('done');
    await Promise.all([first, second]);
    expect(engine.get('s').messages.map((m) => [m.role, m.content])).toEqual([['user', 'one'], ['user', 'two'], ['assistant', 'done']]);
    // another conversation is not held back
    const other = engine.send('other', { ...a, sessionKey: 'other' }, { kind: 'send', text: 'x' });
    await flush();
    expect(calls).toHaveLength(3);
    calls[2].finish('y');
    await other;
  });

  // The spacing holds between the moments the requests are handed to fetch,
  // whatever runs between the send and its fetch, and however the timer keeps
  // its word.
  it.each([
    ['the page renders for 80 ms before the first fetch', 80, 0],
    ['the timer wakes 30 ms early', 0, 30],
    ['both', 80, 30],
  ])('two sends within a second are handed to fetch at least 1000 ms apart: %s', async (_name, renderMs, early) => {
    const sent: number[] = [];
    const fetchFn: Fetch = (_url, init) => {
      sent.push(performance.now());
      const n = sent.length;
      return new Promise<Response>((resolve, reject) => {
        init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        if (n > 1) resolve(new Response(JSON.stringify({ choices: [{ message: { content: 'done' } }] }), { headers: { 'content-type': 'application/json' } }));
      });
    };
    let n = 0;
    const engine = createChatEngine({
      now: () => Date.now(),
      clock: () => performance.now(),
      sleep: (ms, signal) => abortableSleep(Math.max(0, ms - early), signal),
      uuid: () => `id-${++n}`,
      provider: () => provider,
      client: (p) => createClient(p, fetchFn),
    });
    // like the page's renderer: the work a change schedules runs before the
    // send's own continuation
    let rendered = false;
    engine.subscribe(() => {
      if (rendered || !engine.get('s').streaming) return;
      rendered = true;
      queueMicrotask(() => vi.advanceTimersByTime(renderMs));
    });
    const a = adapter();
    const first = engine.send('s', a, { kind: 'send', text: 'one' });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(100);
    const second = engine.send('s', a, { kind: 'send', text: 'two' });
    await vi.advanceTimersByTimeAsync(2000);
    await Promise.all([first, second]);
    expect(sent).toHaveLength(2);
    expect(sent[1] - sent[0]).toBeGreaterThanOrEqual(1000);
    expect(engine.get('s').messages.map((m) => m.content)).toEqual(['one', 'two', 'done']);
  });

  it.each([
    ['rejected every time: asked again exactly twice, then shown as an error', [false, false, false], 3, true],
    ['rejected once: the second answer stands', [false, true], 2, false],
    ['taken at once', [true], 1, false],
  ])('%s', async (_name, verdicts, requests, isError) => {
    const { engine, calls } = scripted();
    let i = 0;
    const a = adapter((text) => (verdicts[i++] ? { text: `ok ${text}`, assistantMetadata: { n: i } } : { text: `bad ${text}`, isError: true, retryPrompt: 'FIX' }));
    const done = engine.send('s', a, { kind: 'send', text: 'q' });
    for (let r = 0; r < requests; r++) {
      await vi.advanceTimersByTimeAsync(r === 0 ? 0 : 1000);
      expect(calls).toHaveLength(r + 1);
      calls[r].finish(`a${r}`);
      await flush();
      if (r < requests - 1) expect(engine.get('s').messages.at(-1)).toMatchObject({ content: 'Исправляю ответ…', retrying: true });
    }
    await done;
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(requests);
    // each retry carries the rejected answer and the prompt; the visible chat does not
    expect(calls.at(-1)!.turns.map((t) => t.content)).toEqual(['SYSTEM', 'q', ...Array.from({ length: requests - 1 }, (_, r) => [`a${r}`, 'FIX']).flat()]);
    for (let r = 1; r < requests; r++) expect(calls[r].at - calls[r - 1].at).toBeGreaterThanOrEqual(1000);
    const last = engine.get('s').messages.at(-1)!;
    expect(last).toMatchObject({ role: 'assistant', isError, isStreamingDraft: false, content: `${isError ? 'bad' : 'ok'} a${requests - 1}` });
    expect(engine.get('s').messages).toHaveLength(2);
  });

  it.each([
    ['before the first text: the empty message is removed', '', 1],
    ['after some text: the message stays with it', 'Прив', 2],
  ])('stopping %s', async (_name, partial, count) => {
    const { engine, calls } = scripted();
    const done = engine.send('s', adapter(), { kind: 'send', text: 'q' });
    await flush();
    if (partial) calls[0].text(partial);
    expect(engine.get('s').streaming).toBe(true);
    engine.stop('s');
    await done;
    const c = engine.get('s');
    expect(c.streaming).toBe(false);
    expect(c.messages).toHaveLength(count);
    if (partial) expect(c.messages[1]).toMatchObject({ content: partial, isStreamingDraft: false });
  });

  it('a failure becomes an error message with its text', async () => {
    const { engine, calls } = scripted();
    const done = engine.send('s', adapter(), { kind: 'send', text: 'q' });
    await flush();
    calls[0].fail(new Error('Превышен лимит запросов. Подождите и попробуйте снова.'));
    await done;
    expect(engine.get('s').messages[1]).toMatchObject({ isError: true, content: 'Превышен лимит запросов. Подождите и попробуйте снова.' });
  });

  it('regenerate and edit: what they replace, and what they refuse', async () => {
    const { engine, calls } = scripted();
    const a = adapter();
    const run = async (r: ChatRequest, answer: string) => {
      const p = engine.send('s', a, r);
      await vi.advanceTimersByTimeAsync(1000);
      calls.at(-1)!.finish(answer);
      await p;
    };
    await expect(engine.send('s', a, { kind: 'regenerate' })).rejects.toThrow('Нет ответа для перегенерации.');
    await run({ kind: 'send', text: 'q1' }, 'a1');
    await run({ kind: 'send', text: 'q2' }, 'a2');
    await run({ kind: 'regenerate' }, 'a2bis');
    expect(engine.get('s').messages.map((m) => m.content)).toEqual(['q1', 'a1', 'q2', 'a2bis']);
    const q1 = engine.get('s').messages[0].id;
    await run({ kind: 'edit', messageId: q1, text: 'q1!' }, 'new');
    expect(engine.get('s').messages.map((m) => m.content)).toEqual(['q1!', 'new']);
    expect(calls.at(-1)!.turns.map((t) => t.content)).toEqual(['SYSTEM', 'q1!']);
    await expect(engine.send('s', a, { kind: 'edit', messageId: 'nope', text: 'x' })).rejects.toThrow('Не удалось изменить сообщение.');
  });

  it('attachments to a model without support: an error message, nothing sent', async () => {
    const { engine, calls } = scripted();
    await engine.send('s', adapter(), { kind: 'send', text: 'see', attachments: [{ id: 'f', name: 'a.png', mimeType: 'image/png', base64: 'QQ==' }] });
    expect(calls).toHaveLength(0);
    expect(engine.get('s').messages.at(-1)).toMatchObject({ isError: true, content: 'Текущая модель не поддерживает вложения. Выберите другую модель или отправьте только текст.' });
    engine.setModel('s', 'vision');
    const p = engine.send('s', adapter(), { kind: 'send', text: 'see', attachments: [{ id: 'f', name: 'a.png', mimeType: 'image/png', base64: 'QQ==' }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
    expect(calls[0].turns.at(-1)!.attachments).toHaveLength(1);
    // the earlier failure is not sent to the model
    expect(calls[0].turns.map((t) => t.role)).toEqual(['system', 'user', 'user']);
    calls[0].finish('ok');
    await p;
  });

  it('opening on a provider new to the conversation takes its default model; the default changing moves its conversations', () => {
    const { engine } = scripted();
    engine.opened('s', provider);
    expect(engine.get('s').selectedModel).toBe('m');
    engine.setModel('s', 'vision');
    engine.opened('s', provider);
    expect(engine.get('s').selectedModel).toBe('vision');
    engine.opened('s', { ...provider, id: 'p2', defaultModel: 'other' });
    expect(engine.get('s').selectedModel).toBe('other');
    engine.defaultModelChanged('other', 'newer');
    expect(engine.get('s').selectedModel).toBe('newer');
  });
});

describe('reasoning asked for', () => {
  it.each([
    [true, 'optional', true], [true, 'unknown', true], [true, 'none', false], [false, 'optional', false], [false, 'always', true], [true, 'always', true],
  ] as const)('shown %s, model %s → %s', (shown, mode, want) => expect(reasoningWanted({ showReasoning: shown }, model('x', { thinkingMode: mode }))).toBe(want));
});

describe('attachments', () => {
  it.each([
    ['a.png', 'image/png', 10, { ok: true, mimeType: 'image/png' }],
    ['photo.JPG', '', 10, { ok: true, mimeType: 'image/jpeg' }],
    ['doc.pdf', 'application/pdf', MAX_ATTACHMENT_BYTES, { ok: true, mimeType: 'application/pdf' }],
    ['doc.pdf', 'application/pdf', MAX_ATTACHMENT_BYTES + 1, { ok: false, problem: 'tooLarge' }],
    ['notes', '', 10, { ok: false, problem: 'unsupported' }],
    ['page.html', 'text/html', 10, { ok: false, problem: 'unsupported' }],
    ['a.txt', 'application/octet-stream', 10, { ok: false, problem: 'unsupported' }],
    ['a.svg', 'image/svg+xml', 10, { ok: false, problem: 'unsupported' }],
  ])('%s (%s, %i bytes)', (name, type, size, want) => expect(checkAttachment({ name, type, size })).toEqual(want));
});

describe('chat export', () => {
  it.each([
    ['send-message:kafka-topic:KAFKA:local:orders', 'ai-chat-send-message_kafka-topic_KAFKA_local_orders-1700000000000.json'],
    ['scenario:12', 'ai-chat-scenario_12-1700000000000.json'],
    ['api-client:rest:page:unknown:draft', 'ai-chat-api-client_rest_page_unknown_draft-1700000000000.json'],
    ['тест/ключ a_b-c', 'ai-chat-__________a_b-c-1700000000000.json'],
  ])('%s', (key, name) => expect(exportFileName(key, 1700000000000)).toBe(name));

  it('holds the messages, attachments by name only, and no key', () => {
    const text = exportText({
      sessionKey: 's', title: 'T', at: 0, keys: [provider.apiKey],
      messages: [
        { id: '1', role: 'user', content: `мой ключ ${provider.apiKey}`, timestamp: 1, attachments: [{ id: 'a', name: 'x.png', mimeType: 'image/png', base64: 'SECRETBYTES' }] },
        { id: '2', role: 'assistant', content: 'ok', timestamp: 2, model: 'm', reasoningContent: 'r', assistantMetadata: { k: 1 } },
      ],
    });
    const j = JSON.parse(text);
    expect(j).toMatchObject({ exportedAt: '1970-01-01T00:00:00.000Z', sessionKey: 's', title: 'T' });
    expect(j.messages[0].attachments).toEqual([{ name: 'x.png', mimeType: 'image/png' }]);
    expect(j.messages[1]).toEqual({ id: '2', role: 'assistant', content: 'ok', model: 'm', timestamp: 2, isError: false, isStreamingDraft: false, attachments: [], assistantMetadata: { k: 1 }, reasoningContent: 'r' });
    expect(text).not.toContain(provider.apiKey);
    expect(text).not.toContain('SECRETBYTES');
  });
});

describe('answers as Markdown', () => {
  const html = (md: string) => renderToStaticMarkup(<AnswerText text={md} />);
  it.each([
    ['raw HTML is not rendered', '<script>alert(1)</script><img src=x onerror=alert(1)> hi', ['<script', '<img', 'onerror']],
    ['remote pictures are not fetched', '![tracker](https://evil.example/p.png)', ['<img', 'evil.example']],
    ['script links lose their address', '[x](javascript:alert(1))', ['javascript:', 'href']],
    ['own-origin links lose their address', '[x](/core/brokers)', ['href']],
  ])('%s', (_n, md, absent) => {
    const out = html(md);
    for (const a of absent) expect(out).not.toContain(a);
  });
  it('links open without a referrer; code and tables render', () => {
    const out = html('[docs](https://example.org/a) `x` \n\n| a |\n|---|\n| 1 |');
    expect(out).toContain('<a href="https://example.org/a" target="_blank" rel="noreferrer noopener">docs</a>');
    expect(out).toContain('<code>x</code>');
    expect(out).toContain('<table>');
  });
});

describe('provider form', () => {
  const v = { ...NEW_PROVIDER, name: 'Мой', model: 'm' };
  it.each([
    [{ apiKey: '123456789' }, { apiKey: 'API ключ слишком короткий' }],
    [{ apiKey: '1234567890' }, {}],
    [{ apiKey: '' }, { apiKey: 'Введите API ключ' }],
    [{ apiKey: '1234567890', name: ' ' }, { name: 'Введите название провайдера' }],
    [{ apiKey: '1234567890', type: 'custom', baseUrl: '' }, { baseUrl: 'Введите Base URL для custom провайдера' }],
    [{ apiKey: '1234567890', model: '' }, { model: 'Выберите модель' }],
    [{ apiKey: '1234567890', maxTokens: 0 }, { maxTokens: 'Минимум 1' }],
    [{ apiKey: '1234567890', maxTokens: 128001 }, { maxTokens: 'Максимум 128000' }],
    [{ apiKey: '1234567890', maxTokens: null }, { maxTokens: 'Введите max tokens' }],
    [{ apiKey: '1234567890', temperature: 2.1 }, { temperature: 'Максимум 2' }],
    [{ apiKey: '1234567890', temperature: -0.1 }, { temperature: 'Минимум 0' }],
    [{ apiKey: '1234567890', temperature: null }, { temperature: 'Введите temperature' }],
  ] as const)('%j', (change, want) => expect(formProblems({ ...v, ...change })).toEqual(want));
  it('the connection test needs name, key and the custom address', () => {
    expect(testProblems({ ...NEW_PROVIDER, type: 'custom', baseUrl: '' })).toEqual(['Введите название провайдера', 'Введите API ключ', 'Введите Base URL для custom провайдера']);
    expect(testProblems({ ...v, apiKey: 'x' })).toEqual([]);
  });
});
