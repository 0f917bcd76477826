// A language-model provider of our own (Node's http, no packages) for the
// assistant's tests: it speaks the four API flavours the assistant uses.
//
//   GET  …/models                                model lists, shaped as the provider named by the Host header
//                                                (api.openai.com, api.anthropic.com, openrouter.ai, opencode.ai;
//                                                any other host: an OpenAI-compatible server)
//   POST …/chat/completions                      chat completions, streamed text and reasoning
//   POST …/responses                             responses events
//   POST …/messages                              messages events (needs x-api-key and anthropic-version)
//   POST …/models/<id>:streamGenerateContent     generate-content events (?alt=sse)
//   POST …/files                                 multipart upload; answers {id: "file-N", purpose, filename, bytes}
//
// "…" is whatever comes before the API's "/v1" (the part from "/v1" on is
// what is matched), so one fake serves every base address.
//
// Keys: none → 401; one containing "bad" → 401 whose message echoes the key;
// "forbidden" → 403; "ratelimit" → 429.
//
// What an answer says is written in the conversation's latest user message
// that holds one of these (a retry prompt after it is passed over, so a
// rejected answer comes again):
//   say: TEXT          streams TEXT in small pieces
//   think: R | TEXT    streams the reasoning R (when asked for, or always for "think!:"), then TEXT
//   slow: TEXT         one piece every 400 ms
//   hold               sends the stream's head and a comment, then nothing until the client goes
//   status: N          answers status N with an error body
// Anything else is answered "Ответ модели: " and the message.
//
// GET /_fake/log answers every request so far: {at (ms since the epoch, when its head came), method, url, host, route, model, key,
// body, upload, closedEarly, ended}; POST /_fake/log/clear empties it.
//
//   node ai_provider_fake.js --host 127.0.0.1 --port 0 --ready FILE
// writes "<host> <port>" to FILE once it listens.
'use strict';

const fs = require('fs');
const http = require('http');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const log = [];
let files = 0;

const MODELS = {
  'api.openai.com': [{ id: 'gpt-4o' }, { id: 'o3-mini' }, { id: 'gpt-4o-mini' }],
  'api.anthropic.com': [{ id: 'claude-sonnet-4-5', type: 'model' }, { id: 'claude-haiku-4-5', type: 'model' }],
  'opencode.ai': [{ id: 'claude-sonnet-4-5' }, { id: 'gemini-2.5-pro' }, { id: 'gpt-5' }, { id: 'kimi-k2' }],
  'openrouter.ai': [
    { id: 'openai/gpt-4o', architecture: { input_modalities: ['text', 'image', 'file'] }, supported_parameters: ['temperature', 'max_tokens'] },
    { id: 'deepseek/deepseek-r1', architecture: { input_modalities: ['text'] }, supported_parameters: ['reasoning', 'include_reasoning'] },
    { id: 'anthropic/claude-3.7-sonnet', architecture: { input_modalities: ['text', 'image'] }, supported_parameters: ['reasoning'] },
    { id: 'google/gemini-2.5-flash', architecture: { input_modalities: ['text', 'image'] }, supported_parameters: ['reasoning_effort'] },
    { id: 'meta-llama/llama-3.3-70b', architecture: { input_modalities: ['text'] }, supported_parameters: ['temperature'] },
    { id: 'mistralai/mistral-large', architecture: { input_modalities: ['text'] } },
    { id: 'qwen/qwen3-32b', reasoning: true },
    { id: 'x-ai/grok-3', architecture: { input_modalities: ['text'] }, supported_parameters: [] },
    { id: 'cohere/command-r', architecture: { input_modalities: ['text'] } },
    { id: 'nvidia/nemotron-70b', architecture: { input_modalities: ['text'] } },
  ],
  other: [
    { id: 'local-text', architecture: { input_modalities: ['text'] }, supported_parameters: ['temperature'] },
    { id: 'local-vision', architecture: { input_modalities: ['text', 'image', 'file'] }, supported_parameters: ['reasoning'] },
  ],
};

function modelsFor(host) {
  const name = (host || '').replace(/:\d+$/, '');
  return MODELS[name] || MODELS.other;
}

function keyOf(req) {
  const auth = req.headers.authorization || '';
  if (auth.startsWith('Bearer ')) return auth.slice(7);
  return req.headers['x-api-key'] || req.headers['x-goog-api-key'] || '';
}

function json(res, status, body) {
  if (res.destroyed) return;
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
}

function refusal(key) {
  if (!key) return [401, { error: { message: 'Missing API key', type: 'invalid_request_error' } }];
  if (key.includes('bad')) return [401, { error: { message: `Incorrect API key provided: ${key}.`, type: 'invalid_request_error' } }];
  if (key.includes('forbidden')) return [403, { error: { message: 'This key may not use this model' } }];
  if (key.includes('ratelimit')) return [429, { error: { message: 'Rate limit reached' } }];
  return null;
}

/** The texts of a message, whatever its flavour's shape. */
function textOfContent(c) {
  if (typeof c === 'string') return c;
  if (Array.isArray(c)) return c.map((p) => (p && typeof p.text === 'string' ? p.text : '')).join('\n');
  return '';
}

function userTexts(route, body) {
  if (route === 'generate') return (body.contents || []).filter((m) => m.role === 'user').map((m) => (m.parts || []).map((p) => p.text || '').join('\n'));
  const list = route === 'responses' ? body.input || [] : body.messages || [];
  return list.filter((m) => m && m.role === 'user').map((m) => textOfContent(m.content));
}

const DIRECTIVE = /(say|think!?|slow|status):\s*([\s\S]*)|\bhold\b/;

function plan(route, body) {
  const texts = userTexts(route, body);
  for (let i = texts.length - 1; i >= 0; i--) {
    const m = DIRECTIVE.exec(texts[i]);
    if (!m) continue;
    if (!m[1]) return { hold: true };
    const rest = m[2].trim();
    if (m[1] === 'say') return { text: rest };
    if (m[1] === 'slow') return { text: rest, pause: 400 };
    if (m[1] === 'status') return { status: Number(rest.split(/\s/)[0]) || 500 };
    const [r, t] = rest.split('|');
    return { reasoning: (r || '').trim(), text: (t || '').trim(), alwaysReason: m[1] === 'think!' };
  }
  return { text: `Ответ модели: ${texts.at(-1) || ''}` };
}

function reasoningAsked(route, body) {
  if (route === 'chat') return !!(body.reasoning || body.reasoning_effort || body.include_reasoning);
  if (route === 'messages') return !!body.thinking;
  return true;
}

function pieces(text, size = 4) {
  const chars = [...text];
  const out = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(''));
  return out;
}

function event(route, kind, piece, model) {
  switch (route) {
    case 'chat':
      return `data: ${JSON.stringify({ id: 'c1', object: 'chat.completion.chunk', model, choices: [{ index: 0, delta: kind === 'text' ? { content: piece } : { reasoning_content: piece } }] })}\n\n`;
    case 'responses': {
      const type = kind === 'text' ? 'response.output_text.delta' : 'response.reasoning_summary_text.delta';
      return `event: ${type}\ndata: ${JSON.stringify({ type, delta: piece })}\n\n`;
    }
    case 'messages': {
      const delta = kind === 'text' ? { type: 'text_delta', text: piece } : { type: 'thinking_delta', thinking: piece };
      return `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', index: kind === 'text' ? 1 : 0, delta })}\n\n`;
    }
    case 'generate':
      return `data: ${JSON.stringify({ candidates: [{ content: { role: 'model', parts: [kind === 'text' ? { text: piece } : { text: piece, thought: true }] } }] })}\n\n`;
  }
  return '';
}

function opening(route, model) {
  if (route === 'messages') return `event: message_start\ndata: ${JSON.stringify({ type: 'message_start', message: { id: 'm1', model, role: 'assistant', content: [] } })}\n\n`;
  if (route === 'responses') return `event: response.created\ndata: ${JSON.stringify({ type: 'response.created', response: { id: 'r1', model } })}\n\n`;
  return ': stream opened\n\n';
}

function closing(route) {
  if (route === 'chat') return 'data: [DONE]\n\n';
  if (route === 'messages') return `event: message_stop\ndata: ${JSON.stringify({ type: 'message_stop' })}\n\n`;
  if (route === 'responses') return `event: response.completed\ndata: ${JSON.stringify({ type: 'response.completed' })}\n\n`;
  return '';
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

async function stream(req, res, entry, route, body, model) {
  const p = plan(route, body);
  if (p.status) return json(res, p.status, { error: { message: `Ошибка модели ${p.status}` } });
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
  res.flushHeaders();
  res.write(opening(route, model));
  if (p.hold) return; // until the client goes
  const out = [];
  if (p.reasoning && (p.alwaysReason || reasoningAsked(route, body))) for (const r of pieces(p.reasoning)) out.push(['reasoning', r]);
  for (const t of pieces(p.text)) out.push(['text', t]);
  for (const [kind, piece] of out) {
    await wait(p.pause || 15);
    if (res.destroyed || entry.closedEarly) return;
    res.write(event(route, kind, piece, model));
  }
  await wait(5);
  if (res.destroyed || entry.closedEarly) return;
  entry.ended = true;
  res.end(closing(route));
}

/** The parts of a multipart body that tell what was uploaded. */
function upload(req, raw) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/.exec(req.headers['content-type'] || '');
  if (!m) return null;
  const boundary = `--${m[1] || m[2]}`;
  const text = raw.toString('latin1');
  const out = { fields: {}, file: null };
  for (const part of text.split(boundary).slice(1, -1)) {
    const [head, ...rest] = part.split('\r\n\r\n');
    const data = rest.join('\r\n\r\n').replace(/\r\n$/, '');
    const name = /name="([^"]*)"/.exec(head)?.[1];
    const filename = /filename="([^"]*)"/.exec(head)?.[1];
    if (filename !== undefined) out.file = { field: name, filename, contentType: /Content-Type:\s*([^\r\n]+)/i.exec(head)?.[1] || '', bytes: Buffer.byteLength(data, 'latin1'), head: data.slice(0, 5) };
    else if (name) out.fields[name] = data;
  }
  return out;
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/_fake/log') {
    if (req.method === 'POST') log.length = 0;
    return json(res, 200, log);
  }
  if (url.pathname === '/_fake/log/clear') {
    log.length = 0;
    return json(res, 200, []);
  }
  const arrived = Date.now();
  const at = url.pathname.indexOf('/v1');
  const path = at < 0 ? url.pathname : url.pathname.slice(at + 3);
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const raw = Buffer.concat(chunks);
    const key = keyOf(req);
    const entry = { at: arrived, method: req.method, url: req.url, host: req.headers.host, route: '', model: '', key, body: null, upload: null, closedEarly: false, ended: false };
    log.push(entry);
    res.on('close', () => {
      if (!res.writableEnded) entry.closedEarly = true;
    });
    let route = '';
    let model = '';
    const gen = /^\/models\/([^/]+):streamGenerateContent$/.exec(path);
    if (req.method === 'GET' && path === '/models') route = 'models';
    else if (req.method === 'POST' && path === '/chat/completions') route = 'chat';
    else if (req.method === 'POST' && path === '/responses') route = 'responses';
    else if (req.method === 'POST' && path === '/messages') route = 'messages';
    else if (req.method === 'POST' && gen) {
      route = 'generate';
      model = decodeURIComponent(gen[1]);
    } else if (req.method === 'POST' && path === '/files') route = 'files';
    entry.route = route;
    if (!route) return json(res, 404, { error: { message: `no route ${req.method} ${path}` } });
    const refused = refusal(key);
    if (refused) return json(res, refused[0], refused[1]);
    if ((route === 'messages' || (route === 'models' && req.headers['x-api-key'])) && req.headers['anthropic-version'] !== '2023-06-01') {
      return json(res, 400, { error: { message: 'anthropic-version header is required' } });
    }
    if (route === 'models') return json(res, 200, { object: 'list', data: modelsFor(req.headers.host) });
    if (route === 'files') {
      const u = upload(req, raw);
      entry.upload = u;
      if (!u || !u.file) return json(res, 400, { error: { message: 'a file is required' } });
      files += 1;
      return json(res, 200, { id: `file-${files}`, object: 'file', purpose: u.fields.purpose, filename: u.file.filename, bytes: u.file.bytes });
    }
    let body;
    try {
      body = JSON.parse(raw.toString('utf8') || '{}');
    } catch {
      return json(res, 400, { error: { message: 'the body is not JSON' } });
    }
    entry.body = body;
    entry.model = model || body.model || '';
    stream(req, res, entry, route, body, entry.model).catch(() => res.destroy());
  });
});

server.listen(Number(args.port || 0), args.host || '127.0.0.1', () => {
  const { address, port } = server.address();
  if (args.ready) fs.writeFileSync(args.ready, `${address} ${port}`);
  else console.log(`listening ${address} ${port}`);
});
