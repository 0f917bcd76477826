// The REST adapter of the assistant, as pure functions: the conversation
// key, what the assistant is given about the request (secrets redacted:
// nothing that authenticates leaves the page), the check of its reply and
// the patch it applies to the form.
import type { Model } from '../../api/models';
import type { HttpForm } from '../model';
import type { HttpResponse } from './response';

export const REDACTED = '[скрыто]';

export type AssistantContext = 'page' | 'scenario-edit' | 'scenario-send' | 'dashboard-send';

/** "api-client:rest:page:<collection or unknown>:<request or draft>"; other contexts by their prefix. */
export function conversationKey(context: AssistantContext, collectionId: number | null | undefined, requestId: number | null | undefined): string {
  const prefix = context === 'page' ? 'api-client:rest:page:' : `api-client:rest:${context}:`;
  const c = collectionId != null ? String(collectionId) : 'unknown';
  const r = requestId != null && requestId > 0 ? String(requestId) : 'draft';
  return `${prefix}${c}:${r}`;
}

export const ALLOWED_FIELDS = [
  'url', 'method', 'httpParams', 'headers', 'authorization.type', 'authorization.username', 'authorization.password', 'authorization.token',
  'authorization.accessKey', 'authorization.secretKey', 'authorization.region', 'authorization.serviceName', 'authorization.SessionToken',
  'body', 'body.content', 'scripts.pre.enabled', 'scripts.pre.scriptContent', 'scripts.post.enabled', 'scripts.post.scriptContent',
] as const;

// Header names whose values authenticate.
const SECRET_HEADER = /^(authorization|proxy-authorization|cookie|set-cookie|x-api-key|api-key|x-auth-token|x-amz-security-token|x-csrf-token)$/i;
// Names of members, parameters and fields that hold secrets.
const SECRET_NAME = /(pass(word|wd)?|secret|token|api[-_]?key|access[-_]?key|private[-_]?key|credential|session[-_]?id|^auth$|signature)/i;

export function isSecretName(name: string): boolean {
  return SECRET_HEADER.test(name) || SECRET_NAME.test(name);
}

/** A text with the values of secret-named query pairs and JSON/form members replaced, and bearer/basic credentials hidden. */
export function redactText(text: string): string {
  return text
    // "Authorization: Bearer x" / "Basic x" wherever they appear
    .replace(/\b(Bearer|Basic|AWS4-HMAC-SHA256)\s+[A-Za-z0-9._~+/=,:-]+/g, `$1 ${REDACTED}`)
    // "password": "x" in JSON
    .replace(/("([^"\\]*)"\s*:\s*)"(?:[^"\\]|\\.)*"/g, (m, head: string, name: string) => (isSecretName(name) ? `${head}"${REDACTED}"` : m))
    // token=x in a query or a urlencoded form
    .replace(/([?&;]|^)([^=&?#\s]+)=([^&#\s]*)/gm, (m, sep: string, name: string) => (isSecretName(decodeSafe(name)) ? `${sep}${name}=${REDACTED}` : m));
}

function decodeSafe(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

type Row = { key?: string; value?: string; enabled?: boolean; description?: string };

const redactRows = <R extends Row>(rows: readonly R[] | undefined): R[] =>
  (rows ?? []).map((r) => (isSecretName(r.key ?? '') ? { ...r, value: REDACTED } : { ...r, value: redactText(r.value ?? '') }));

/** The form as the assistant may see it: authorization secrets, secret headers, parameters and body members hidden. */
export function redactForm(form: HttpForm): HttpForm {
  const a = form.authorization;
  const hide = (v: string | undefined) => (v ? REDACTED : v);
  const authorization = {
    ...a,
    ...(a.password !== undefined ? { password: hide(a.password) } : {}),
    ...(a.token !== undefined ? { token: hide(a.token) } : {}),
    ...(a.secretKey !== undefined ? { secretKey: hide(a.secretKey) } : {}),
    ...(a.accessKey !== undefined ? { accessKey: hide(a.accessKey) } : {}),
    ...(a.SessionToken !== undefined ? { SessionToken: hide(a.SessionToken) } : {}),
  };
  const b = form.body;
  const body = {
    ...b,
    ...(b.content !== undefined ? { content: redactText(b.content) } : {}),
    ...(b.params ? { params: redactRows(b.params) } : {}),
    ...(b.data ? { data: b.data.map((r) => (isSecretName(r.key ?? '') && typeof r.value === 'string' ? { ...r, value: REDACTED } : r)) } : {}),
    // file contents never go out
    ...(b.file ? { file: { ...b.file, bytes: undefined } } : {}),
  };
  return {
    ...form,
    url: redactText(form.url ?? ''),
    httpParams: redactRows(form.httpParams),
    headers: redactRows(form.headers),
    authorization,
    body,
  };
}

/** Parameters with secret names keep their kind but not their value. */
export function redactParams(list: readonly Model<'Param'>[]): Model<'Param'>[] {
  return list.map((p) => (isSecretName(p.key ?? '') ? { key: p.key, value: { type: p.value?.type ?? 'STRING' } } : p));
}

export interface ResponseSummary {
  url: string;
  status: number | null;
  duration: number | null;
  size: number | null;
  headers: Record<string, string>;
  bodyPreview: string;
  logs: { pre: string[]; post: string[] };
}

const PREVIEW = 2000;

/** The last response as the assistant gets it: secret headers hidden, the body cut and redacted. */
export function responseSummary(r: HttpResponse | null | undefined, bodyText: string): ResponseSummary | null {
  if (!r) return null;
  const headers: Record<string, string> = {};
  for (const [k, v] of Object.entries(r.headers ?? {})) headers[k] = isSecretName(k) ? REDACTED : redactText(v);
  return {
    url: redactText(r.url ?? ''),
    status: r.status ?? null,
    duration: r.duration ?? null,
    size: r.size ?? null,
    headers,
    bodyPreview: redactText(bodyText.slice(0, PREVIEW)),
    logs: { pre: (r.scripts?.pre?.result?.logs ?? []).map(redactText), post: (r.scripts?.post?.result?.logs ?? []).map(redactText) },
  };
}

export interface AssistantInput {
  protocol: 'rest';
  contextVariant: AssistantContext;
  form: HttpForm;
  params: Model<'Param'>[];
  globalParams: Model<'Param'>[];
  allowedFields: readonly string[];
  lastResponse: ResponseSummary | null;
}

/** Everything the assistant is given; nothing in it authenticates. */
export function assistantInput(o: {
  context: AssistantContext;
  form: HttpForm;
  params: readonly Model<'Param'>[];
  globalParams: readonly Model<'Param'>[];
  response: HttpResponse | null | undefined;
  responseText: string;
}): AssistantInput {
  return {
    protocol: 'rest',
    contextVariant: o.context,
    form: redactForm(o.form),
    params: redactParams(o.params),
    globalParams: redactParams(o.globalParams),
    allowedFields: ALLOWED_FIELDS,
    lastResponse: responseSummary(o.response, o.responseText),
  };
}

export interface AssistantReply {
  protocol: 'rest';
  contextVariant: AssistantContext;
  request: Record<string, unknown>;
  paramsV1: Model<'Param'>[];
  explanation: string;
}

export type ReplyCheck = { ok: true; reply: AssistantReply } | { ok: false; problem: 'notJson' | 'protocol' | 'context' | 'emptyRequest' | 'field'; detail?: string };

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The JSON object of a reply (bare, or in a ```json block). */
function replyObject(text: string): unknown {
  const fenced = /```(?:json)?\s*([\s\S]*?)```/i.exec(text);
  const body = fenced ? fenced[1] : text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1);
  try {
    return JSON.parse(body);
  } catch {
    return null;
  }
}

/** A reply is taken only for this protocol and context, with a request patch when it brings parameters, and only allowed fields. */
export function checkReply(text: string, context: AssistantContext): ReplyCheck {
  const v = replyObject(text);
  if (!isObj(v)) return { ok: false, problem: 'notJson' };
  if (v.protocol !== 'rest') return { ok: false, problem: 'protocol', detail: String(v.protocol) };
  if (v.contextVariant !== context) return { ok: false, problem: 'context', detail: String(v.contextVariant) };
  const request = isObj(v.request) ? v.request : {};
  const params = Array.isArray(v.paramsV1) ? v.paramsV1.filter(isObj).filter((p) => typeof p.key === 'string') : [];
  if (params.length && !Object.keys(request).length) return { ok: false, problem: 'emptyRequest' };
  const allowed = new Set<string>(ALLOWED_FIELDS);
  for (const k of Object.keys(request)) {
    const top = k.split('.')[0];
    if (!allowed.has(k) && !allowed.has(top)) return { ok: false, problem: 'field', detail: k };
  }
  const paramsV1: Model<'Param'>[] = params.map((p) => ({ key: String(p.key), value: isObj(p.value) && typeof p.value.type === 'string' ? { type: paramType(p.value.type), ...p.value } : { type: 'STRING' } }));
  return { ok: true, reply: { protocol: 'rest', contextVariant: context, request, paramsV1, explanation: typeof v.explanation === 'string' ? v.explanation : '' } };
}

const PARAM_TYPES: readonly Model<'ParamType'>[] = [
  'REST', 'EXCEL', 'STRING', 'DEFAULT', 'RANDOM_TIME', 'RANDOM_UUID', 'RANDOM_DATE', 'RANDOM_LONG', 'CURRENT_DATE', 'RANDOM_REGEXP', 'RANDOM_STRING',
  'RANDOM_BOOLEAN', 'RANDOM_NUMERIC', 'RANDOM_DATE_TIME', 'CURRENT_DATE_TIME', 'RANDOM_DICTIONARY',
];
const paramType = (t: string): Model<'ParamType'> => PARAM_TYPES.find((p) => p === t) ?? 'STRING';

/** The form with the reply's fields written in (flat dotted paths); the paths changed, for the dirty marks. */
export function applyReply(form: HttpForm, reply: AssistantReply): { form: HttpForm; changed: string[] } {
  let next: Record<string, unknown> = structuredClone(form);
  const changed: string[] = [];
  for (const [path, value] of Object.entries(reply.request)) {
    // The assistant saw secrets as the mark only: writing the mark back would wipe them.
    if (value === REDACTED) continue;
    const v = /\.enabled$/.test(path) ? value === true || value === 'true' : value;
    next = setPath(next, path.split('.'), v);
    changed.push(path);
  }
  return { form: { ...form, ...next }, changed };
}

function setPath(obj: Record<string, unknown>, path: string[], value: unknown): Record<string, unknown> {
  const [head, ...rest] = path;
  if (!rest.length) return { ...obj, [head]: value };
  const inner = isObj(obj[head]) ? obj[head] : {};
  return { ...obj, [head]: setPath(inner, rest, value) };
}

// ---- the chat adapter ------------------------------------------------------------

/** The instructions (in Russian) sent before the conversation's messages. */
export function restSystemPrompt(input: AssistantInput): string {
  return [
    'Ты помогаешь заполнить HTTP-запрос в редакторе запросов.',
    `Протокол: rest. Контекст: ${input.contextVariant}.`,
    `Текущий запрос (секреты заменены на "${REDACTED}"): ${JSON.stringify(input.form)}`,
    `Параметры запроса: ${JSON.stringify(input.params)}`,
    `Глобальные параметры: ${JSON.stringify(input.globalParams)}`,
    'Параметр подставляется в текст запроса как {{имя}}.',
    `Допустимые поля: ${input.allowedFields.join(', ')}.`,
    input.lastResponse ? `Последний ответ: ${JSON.stringify(input.lastResponse)}` : 'Запрос ещё не отправлялся.',
    `Не возвращай значения "${REDACTED}": такие поля не меняй.`,
    `Ответь одним JSON-объектом: {"protocol": "rest", "contextVariant": "${input.contextVariant}", "request": {поля в виде плоских путей через точку, например "authorization.token"}, "paramsV1": [{"key": имя, "value": {"type": тип, ...}}], "explanation": "пояснение для пользователя"}.`,
  ].join('\n');
}

export interface RestReplyTexts {
  notJson: string;
  protocol: (value: string) => string;
  context: (value: string) => string;
  emptyRequest: string;
  field: (value: string) => string;
}

const REST_RETRY =
  'Ответ должен быть одним JSON-объектом {"protocol": "rest", "contextVariant", "request", "paramsV1", "explanation"} с полями запроса из списка допустимых. Повтори ответ в этом виде.';

/** The check of an answer as the chat takes it: the reply as metadata, or the problem with a retry prompt. */
export function parseRestAnswer(text: string, context: AssistantContext, texts: RestReplyTexts): { text: string; isError: boolean; retryPrompt?: string; assistantMetadata?: AssistantReply } {
  const r = checkReply(text, context);
  if (r.ok) return { text: r.reply.explanation || text, isError: false, assistantMetadata: r.reply };
  const detail = r.detail ?? '';
  const shown =
    r.problem === 'notJson' ? texts.notJson
    : r.problem === 'protocol' ? texts.protocol(detail)
    : r.problem === 'context' ? texts.context(detail)
    : r.problem === 'emptyRequest' ? texts.emptyRequest
    : texts.field(detail);
  return { text: shown, isError: true, retryPrompt: `${shown} ${REST_RETRY}` };
}

/**
 * The REST editor's chat adapter. `input()` is read at each request (the
 * form changes while the chat is open); `apply` gets the checked reply when
 * the user presses "Применить к запросу".
 */
export function restChatAdapter(o: {
  context: AssistantContext;
  collectionId: number | null | undefined;
  requestId: number | null | undefined;
  input: () => AssistantInput;
  apply: (reply: AssistantReply) => void;
  texts: RestReplyTexts & { title: string; apply: string };
}) {
  return {
    sessionKey: conversationKey(o.context, o.collectionId, o.requestId),
    contextId: `rest-${o.context}`,
    title: o.texts.title,
    hideStructuredWhileStreaming: true,
    buildSystemPrompt: () => restSystemPrompt(o.input()),
    parseResponse: (text: string) => parseRestAnswer(text, o.context, o.texts),
    getMessageActions: (message: { assistantMetadata?: unknown; isError?: boolean }, closeDrawer: () => void) => {
      const reply = message.assistantMetadata as AssistantReply | undefined;
      if (message.isError || !reply || typeof reply !== 'object' || reply.protocol !== 'rest') return [];
      if (!Object.keys(reply.request).length && !reply.paramsV1.length) return [];
      return [{ label: o.texts.apply, onClick: () => { o.apply(reply); closeDrawer(); } }];
    },
  };
}
