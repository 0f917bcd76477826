import { describe, expect, it } from 'vitest';
import { createClient } from './client';
import { flavourOf, maskKey, modelTag, parseModels, providerErrorText, streamRequest, withoutKey, type Flavour, type Provider } from './providers';
import { deltaOf, SseReader } from './sse';
import { convert, hideKey, load, serialise, STORE_NAME, changes } from './store';

function memoryStorage(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

const base = { id: 'p1', name: 'P', type: 'openrouter' as Provider['type'], apiKey: 'sk-or-secret-12345', baseUrl: 'http://x/v1', model: 'm', maxTokens: 4096, temperature: 0.7 };

describe('provider store conversions', () => {
  it.each([
    [1, ['b', 'a'], [
      { id: 'b', supportsAttachments: false, thinkingMode: 'unknown', supportedParameters: [] },
      { id: 'a', supportsAttachments: false, thinkingMode: 'unknown', supportedParameters: [] },
    ]],
    [2, [{ id: 'a', supportsAttachments: true }], [{ id: 'a', supportsAttachments: true, thinkingMode: 'unknown', supportedParameters: [] }]],
    [3, [{ id: 'a', supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['reasoning'] }], [
      { id: 'a', supportsAttachments: true, thinkingMode: 'unknown', supportedParameters: [] },
    ]],
    [4, [{ id: 'a', supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['reasoning'] }], [
      { id: 'a', supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['reasoning'] },
    ]],
  ])('version %i models', (version, stored, expected) => {
    const { state, rewrite } = convert({ providers: [{ ...base, apiKey: hideKey(base.apiKey), availableModels: stored }], activeProviderId: 'p1' }, version);
    expect(state.providers[0].availableModels).toEqual(expected);
    expect(rewrite).toBe(version !== 4);
  });

  it('reads a plain key and writes it back hidden; never stores it in clear', () => {
    const s = memoryStorage({ [STORE_NAME]: JSON.stringify({ state: { providers: [{ ...base, availableModels: [] }], activeProviderId: 'p1' }, version: 4 }) });
    const state = load(s);
    expect(state.providers[0].apiKey).toBe('sk-or-secret-12345');
    const written = s.m.get(STORE_NAME)!;
    expect(written).not.toContain('sk-or-secret-12345');
    expect(load(memoryStorage({ [STORE_NAME]: written })).providers[0].apiKey).toBe('sk-or-secret-12345');
    expect(serialise(state)).not.toContain('secret');
  });

  it.each([['{not json'], [JSON.stringify({ state: {}, version: 9 })], [JSON.stringify({ state: { providers: [{ id: 1 }] }, version: 4 })]])(
    'broken or future data gives an empty list: %s',
    (text) => expect(load(memoryStorage({ [STORE_NAME]: text })).providers).toEqual([]),
  );

  it('deleting the active provider activates the first one left; the first added is active', () => {
    const p = (id: string) => ({ ...(base as Provider), id, availableModels: [], isActive: false, createdAt: 0, defaultModel: '', connectionStatus: 'unknown' as const });
    let s = changes.add(changes.clear(), p('a'));
    s = changes.add(s, p('b'));
    s = changes.add(s, p('c'));
    expect(s.activeProviderId).toBe('a');
    s = changes.activate(s, 'c');
    expect(changes.remove(s, 'c').activeProviderId).toBe('a');
    expect(changes.remove(s, 'b').activeProviderId).toBe('c');
    expect(changes.remove(changes.remove(changes.remove(s, 'a'), 'b'), 'c').activeProviderId).toBeNull();
  });
});

describe('flavour, masks and errors', () => {
  it.each([
    ['opencode', 'GPT-5', 'responses'], ['opencode', 'claude-sonnet', 'messages'], ['opencode', 'qwen3-coder', 'messages'],
    ['opencode', 'gemini-3-pro', 'generate'], ['opencode', 'kimi-k2', 'chat'], ['anthropic', 'gpt-x', 'messages'],
    ['openai', 'claude-x', 'chat'], ['custom', 'gemini-x', 'chat'],
  ] as const)('%s %s → %s', (type, id, f) => expect(flavourOf(type, id)).toBe(f));

  it.each([['12345678', '****'], ['123456789', '1234...6789'], ['', '****'], ['sk-abcdefghijkl', 'sk-a...ijkl']])('mask %s', (k, m) => expect(maskKey(k)).toBe(m));
  it.each([['openai/gpt-4o', '4o'], ['anthropic/claude-3-opus', '3-opus'], ['gemini-pro', 'pro'], ['llama', 'llama']])('tag %s', (id, tag) => expect(modelTag(id)).toBe(tag));

  it.each([
    [401, null, 'Неверный API-ключ. Проверьте ключ в настройках AI провайдера.'],
    [403, { error: { message: 'x' } }, 'Доступ запрещён. Проверьте права API-ключа.'],
    [429, null, 'Превышен лимит запросов. Подождите и попробуйте снова.'],
    [500, { error: { message: 'boom' } }, 'boom'],
    [400, { message: 'bad' }, 'bad'],
    [502, 'text', 'Ошибка API (502)'],
  ])('status %i', (status, body, text) => expect(providerErrorText(status, body)).toBe(text));

  it('a key echoed in an error text is masked', () => {
    expect(withoutKey('Incorrect API key provided: sk-secret-999999.', 'sk-secret-999999')).toBe('Incorrect API key provided: sk-s...9999.');
  });
});

describe('model lists', () => {
  it('reads attachments and thinking for the chat flavour, sorted', () => {
    const body = {
      data: [
        { id: 'z', architecture: { input_modalities: ['text', 'image'] }, supported_parameters: ['Reasoning_Effort'] },
        { id: 'a', supported_parameters: ['temperature'] },
        { id: 'm', reasoning: true, architecture: { input_modalities: [] } },
        { id: 'q' },
        { name: 'no id' },
      ],
    };
    expect(parseModels('openrouter', body)).toEqual([
      { id: 'a', supportsAttachments: false, thinkingMode: 'none', supportedParameters: ['temperature'] },
      { id: 'm', supportsAttachments: false, thinkingMode: 'optional', supportedParameters: [] },
      { id: 'q', supportsAttachments: false, thinkingMode: 'unknown', supportedParameters: [] },
      { id: 'z', supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['Reasoning_Effort'] },
    ]);
    expect(parseModels('anthropic', { data: [{ id: 'c' }] })).toEqual([{ id: 'c', supportsAttachments: true, thinkingMode: 'optional', supportedParameters: ['thinking'] }]);
    expect(parseModels('opencode', { data: [{ id: 'gpt-5' }, { id: 'claude-x' }] }).map((m) => m.thinkingMode)).toEqual(['optional', 'unknown']);
    expect(parseModels('openai', { error: 'x' })).toEqual([]);
  });
});

describe('requests by flavour', () => {
  const turns = [{ role: 'system' as const, content: 'S' }, { role: 'user' as const, content: 'hi' }];
  it.each([
    ['openrouter', 'm', { url: 'http://x/v1/chat/completions', header: 'Authorization', body: { model: 'm', max_tokens: 4096, temperature: 0.7, stream: true, reasoning: { enabled: true, exclude: false, effort: 'medium' } } }],
    ['opencode', 'gpt-5', { url: 'http://x/v1/responses', header: 'Authorization', body: { model: 'gpt-5', max_output_tokens: 4096, temperature: 0.7, stream: true, input: turns } }],
    ['anthropic', 'claude-x', { url: 'http://x/v1/messages', header: 'x-api-key', body: { model: 'claude-x', max_tokens: 4096, system: 'S', messages: [turns[1]], stream: true, thinking: { type: 'enabled', budget_tokens: 2000 } } }],
    ['opencode', 'gemini-2/x', { url: 'http://x/v1/models/gemini-2%2Fx:streamGenerateContent?alt=sse', header: 'x-goog-api-key', body: { systemInstruction: { parts: [{ text: 'S' }] }, contents: [{ role: 'user', parts: [{ text: 'hi' }] }], generationConfig: { maxOutputTokens: 4096, temperature: 0.7 } } }],
  ] as const)('%s %s', (type, model, want) => {
    const r = streamRequest({ ...base, type }, { id: model, supportedParameters: [] }, turns, { enabled: true });
    expect(r.url).toBe(want.url);
    expect(r.headers[want.header]).toContain(base.apiKey);
    expect(JSON.parse(r.body!)).toMatchObject(want.body);
    if (type === 'anthropic') expect(JSON.parse(r.body!)).not.toHaveProperty('temperature');
  });

  it('attachments: images inline, PDF by file id, text as text; left out without support', () => {
    const user = {
      role: 'user' as const,
      content: 'see',
      attachments: [
        { id: '1', name: 'a.png', mimeType: 'image/png', base64: 'QQ==' },
        { id: '2', name: 'b.pdf', mimeType: 'application/pdf', base64: 'QQ==', fileId: 'file-1' },
        { id: '3', name: 'c.txt', mimeType: 'text/plain', textContent: 'T' },
      ],
    };
    const body = JSON.parse(streamRequest(base, { id: 'm' }, [user], undefined, true).body!);
    expect(body.messages[0].content).toEqual([
      { type: 'text', text: 'see' },
      { type: 'image_url', image_url: { url: 'data:image/png;base64,QQ==', detail: 'auto' } },
      { type: 'file', file: { file_id: 'file-1' } },
      { type: 'text', text: 'T' },
    ]);
    expect(JSON.parse(streamRequest(base, { id: 'm' }, [user], undefined, false).body!).messages[0].content).toBe('see');
  });
});

// Recorded streams of the four flavours, each with text and reasoning.
const STREAMS: [Flavour, string][] = [
  ['chat', ': keep-alive\r\n\r\ndata: {"choices":[{"delta":{"reasoning_content":"hmm "}}]}\r\n\r\ndata: {"choices":[{"delta":{"content":"При"}}]}\n\ndata: {"choices":[{"delta":{"content":[{"type":"text","text":"вет"}]}}]}\n\ndata: [DONE]\n\n'],
  ['responses', 'event: response.reasoning_summary_text.delta\ndata: {"type":"response.reasoning_summary_text.delta","delta":"hmm "}\n\nevent: response.output_text.delta\ndata: {"type":"response.output_text.delta","delta":"При"}\n\ndata: {"type":"response.content_part.delta","delta":"вет"}\n\ndata: {"type":"response.completed"}\n\n'],
  ['messages', 'event: message_start\ndata: {"type":"message_start"}\n\nevent: content_block_delta\ndata: {"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hmm "}}\n\nevent: content_block_delta\ndata: {"type":"content_block_delta","delta":{"type":"text_delta","text":"При"}}\n\ndata: {"type":"content_block_delta","delta":{"type":"text_delta","text":"вет"}}\n\nevent: message_stop\ndata: {"type":"message_stop"}\n\n'],
  ['generate', 'data: {"candidates":[{"content":{"parts":[{"text":"hmm ","thought":true},{"text":"При"}]}}]}\r\n\r\ndata: {"candidates":[{"content":{"parts":[{"text":"вет"}]}}]}'],
];

describe('stream readers, cut at every byte', () => {
  it.each(STREAMS)('%s', (flavour, stream) => {
    const bytes = new TextEncoder().encode(stream);
    for (let cut = 0; cut <= bytes.length; cut++) {
      const reader = new SseReader();
      let text = '';
      let reasoning = '';
      for (const ev of [...reader.push(bytes.subarray(0, cut)), ...reader.push(bytes.subarray(cut)), ...reader.end()]) {
        const d = deltaOf(flavour, ev);
        text += d.text ?? '';
        reasoning += d.reasoning ?? '';
      }
      expect([cut, text, reasoning]).toEqual([cut, 'Привет', 'hmm ']);
    }
  });
});

describe('client', () => {
  const provider: Provider = {
    ...(base as Provider), type: 'openai', isActive: true, createdAt: 0, defaultModel: 'm', availableModels: [], connectionStatus: 'unknown',
  };
  it('streams deltas and hands them on as they arrive', async () => {
    const fetchFn = async () => new Response(STREAMS[0][1], { headers: { 'content-type': 'text/event-stream' } });
    const seen: string[] = [];
    const out = await createClient(provider, fetchFn).sendMessageStream([{ role: 'user', content: 'x' }], { id: 'm', supportsAttachments: false, thinkingMode: 'none', supportedParameters: [] }, undefined, (s) => seen.push(s), () => {});
    expect(out).toEqual({ text: 'Привет', reasoning: 'hmm ' });
    expect(seen).toEqual(['При', 'вет']);
  });
  it('reads a plain JSON answer; errors never carry the key', async () => {
    const json = async () => new Response(JSON.stringify({ choices: [{ message: { content: 'ok' } }] }), { headers: { 'content-type': 'application/json' } });
    const m = { id: 'm', supportsAttachments: false, thinkingMode: 'none' as const, supportedParameters: [] };
    expect((await createClient(provider, json).sendMessageStream([], m, undefined, () => {}, () => {})).text).toBe('ok');
    const echo = async () => new Response(JSON.stringify({ error: { message: `bad key ${provider.apiKey}` } }), { status: 400 });
    await expect(createClient(provider, echo).sendMessageStream([], m, undefined, () => {}, () => {})).rejects.toThrow(/^bad key sk-o\.\.\.2345$/);
    const down = async () => Promise.reject(new Error(`connect failed for ${provider.apiKey}`));
    await expect(createClient(provider, down).sendMessageStream([], m, undefined, () => {}, () => {})).rejects.not.toThrow(/secret/);
    expect(await createClient(provider, down).testConnection()).toBe(false);
    expect(await createClient(provider, down).listModels()).toEqual([]);
  });
  it('tells when the request for the answer leaves: after the PDF uploads, at the fetch itself, never once aborted', async () => {
    const seen: string[] = [];
    const fetchFn = async (url: string, init?: RequestInit) => {
      if (init?.signal?.aborted) throw new DOMException('aborted', 'AbortError');
      seen.push(url.endsWith('/files') ? 'upload' : 'answer');
      return url.endsWith('/files')
        ? new Response(JSON.stringify({ id: 'file-1' }))
        : new Response(JSON.stringify({ choices: [{ message: { content: 'ok' } }] }), { headers: { 'content-type': 'application/json' } });
    };
    const m = { id: 'm', supportsAttachments: true, thinkingMode: 'none' as const, supportedParameters: [] };
    const turns = [{ role: 'user' as const, content: 'x', attachments: [{ id: 'a', name: 'a.pdf', mimeType: 'application/pdf', base64: 'JVBERg==' }] }];
    const client = createClient(provider, fetchFn);
    await client.sendMessageStream(turns, m, undefined, () => {}, () => {}, undefined, () => seen.push('leaving'));
    expect(seen).toEqual(['upload', 'leaving', 'answer']);
    seen.length = 0;
    const ctrl = new AbortController();
    ctrl.abort();
    await expect(client.sendMessageStream([], m, ctrl.signal, () => {}, () => {}, undefined, () => seen.push('leaving'))).rejects.toThrow();
    expect(seen).toEqual([]);
  });
});
