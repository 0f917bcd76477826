// The send-message assistant's side of the AI chat: the conversation key,
// the instructions sent with each conversation, the check of an answer and
// how an answer fills the form. Pure functions; the chat drawer calls them
// through `sendMessageChatAdapter`.
//
// The instructions go to a provider outside this machine: they name the
// parameters and their kinds, never their values, unless the user has
// turned `shareParamValues` on.
import type { Param } from '../params';
import { PARAM_TYPES } from '../params';
import { MAX_ITERATIONS } from './repeat';
import type { BrokerType, DeliveryMode, EditorField, HeaderField, MessageForm, PayloadEncoding, VariantId } from './variants';

export interface AssistantContext {
  variant: VariantId;
  /** the variant's editors and header fields, in the form's order */
  fields: readonly (EditorField | HeaderField)[];
  brokerType: BrokerType;
  broker: string;
  /** the topic, queue, exchange, stream or group */
  resource: string;
  parent?: string;
  form: MessageForm;
  messageParams: readonly Param[];
  globalParams: readonly Param[];
  /** whether the parameters' values are sent to the provider; off: names and kinds only */
  shareParamValues: boolean;
  /** Kafka: the serialisers offered, and the preferred one of each */
  serdes?: { key: readonly string[]; value: readonly string[]; preferredKey?: string; preferredValue?: string };
  /** NATS: the stream's subjects */
  subjects?: readonly string[];
}

/** The conversation of one send form: "send-message:" variant ":" type ":" broker ":" resource [":" parent]. */
export function sendMessageSessionKey(c: Pick<AssistantContext, 'variant' | 'brokerType' | 'broker' | 'resource' | 'parent'>): string {
  return `send-message:${c.variant}:${c.brokerType}:${c.broker}:${c.resource}${c.parent ? `:${c.parent}` : ''}`;
}

/** The fields an answer may fill for a variant: its editors, its header fields, the repeat count and the pause. */
export function answerFields(c: Pick<AssistantContext, 'fields'>): (EditorField | HeaderField | 'iteration' | 'interval')[] {
  return [...c.fields, 'iteration', 'interval'];
}

const JSON_FIELDS: ReadonlySet<string> = new Set(['headers', 'properties']);

function describeParams(list: readonly Param[], withValues: boolean): string {
  if (list.length === 0) return 'нет';
  return list
    .map((p) => {
      const kind = p.value?.type ?? 'DEFAULT';
      return withValues ? `- ${p.key} (${kind}): ${JSON.stringify(p.value ?? {})}` : `- ${p.key} (${kind})`;
    })
    .join('\n');
}

function formValues(c: AssistantContext): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of answerFields(c)) out[f] = c.form[f];
  return out;
}

/** The instructions (in Russian) sent before the conversation's messages. */
export function sendMessageSystemPrompt(c: AssistantContext): string {
  const fields = answerFields(c);
  const choices: string[] = [];
  const named: readonly string[] = fields;
  const has = (f: string) => named.includes(f);
  if (has('keySerde')) choices.push(`keySerde: ${(c.serdes?.key ?? []).join(', ') || 'String'} (предпочтительный: ${c.serdes?.preferredKey ?? 'String'})`);
  if (has('valueSerde')) choices.push(`valueSerde: ${(c.serdes?.value ?? []).join(', ') || 'String'} (предпочтительный: ${c.serdes?.preferredValue ?? 'String'})`);
  if (has('deliveryMode')) choices.push('deliveryMode: NON_PERSISTENT, PERSISTENT');
  if (has('payloadEncoding')) choices.push('payloadEncoding: STRING, BASE64');
  if (has('subject')) choices.push(`subject: ${(c.subjects ?? []).join(', ') || 'у потока нет тем'}`);
  if (has('createMessageId')) choices.push('createMessageId: true или false');
  if (has('durable')) choices.push('durable: true или false');
  const json = fields.filter((f) => JSON_FIELDS.has(f));
  return [
    'Ты помогаешь заполнить форму отправки сообщения в брокер сообщений.',
    `Тип брокера: ${c.brokerType}. Вариант формы: ${c.variant}.`,
    `Брокер: ${c.broker}. Ресурс: ${c.resource}${c.parent ? ` (родитель: ${c.parent})` : ''}.`,
    `Текущие значения формы: ${JSON.stringify(formValues(c))}`,
    `Параметры сообщения (имя и тип${c.shareParamValues ? ', значение' : ''}):\n${describeParams(c.messageParams, c.shareParamValues)}`,
    `Глобальные параметры (имя и тип${c.shareParamValues ? ', значение' : ''}):\n${describeParams(c.globalParams, c.shareParamValues)}`,
    'Параметр подставляется в текст сообщения как {{имя}}.',
    `Допустимые поля сообщения: ${fields.join(', ')}.`,
    json.length ? `Поля с JSON-объектом (значения — строки): ${json.join(', ')}.` : '',
    choices.length ? `Допустимые значения полей выбора:\n${choices.map((x) => `- ${x}`).join('\n')}` : '',
    has('partition') ? 'partition — целое число (номер раздела, от 0).' : '',
    `iteration — целое число не меньше 1 и не больше ${MAX_ITERATIONS} (количество повторений); interval — длительность ISO-8601 (например PT1S), пауза между отправками.`,
    `Параметры в paramsV1 — список {"key": имя, "value": {"type": тип, ...}}; типы: ${PARAM_TYPES.join(', ')}.`,
    `Ответь одним JSON-объектом без другого текста: {"brokerType": "${c.brokerType}", "variant": "${c.variant}", "message": {поля сообщения}, "paramsV1": [параметры], "explanation": "пояснение для пользователя"}.`,
  ]
    .filter(Boolean)
    .join('\n');
}

/** An answer the assistant gave, as checked. */
export interface SendMessageAnswer {
  brokerType: string;
  variant: string;
  message: Record<string, unknown>;
  paramsV1: Param[];
  explanation: string;
}

export interface ParsedAnswer {
  text: string;
  isError: boolean;
  retryPrompt?: string;
  assistantMetadata?: SendMessageAnswer;
}

const RETRY = 'Ответ должен быть одним JSON-объектом {"brokerType", "variant", "message", "paramsV1", "explanation"} без другого текста. Повтори ответ в этом виде.';

/** The JSON object of an answer's text: the whole text, a fenced block, or the span from the first "{" to the last "}". */
export function answerObject(text: string): Record<string, unknown> | null {
  const tries = [text.trim()];
  const fence = text.match(/```(?:json)?\s*([\s\S]*?)```/i);
  if (fence) tries.push(fence[1].trim());
  const a = text.indexOf('{');
  const b = text.lastIndexOf('}');
  if (a >= 0 && b > a) tries.push(text.slice(a, b + 1));
  for (const t of tries) {
    try {
      const v: unknown = JSON.parse(t);
      if (v && typeof v === 'object' && !Array.isArray(v)) return v as Record<string, unknown>;
    } catch {
      // the next form
    }
  }
  return null;
}

function paramsOf(v: unknown): Param[] {
  if (!Array.isArray(v)) return [];
  const out: Param[] = [];
  for (const p of v) {
    if (!p || typeof p !== 'object') continue;
    const { key, value } = p as { key?: unknown; value?: unknown };
    if (typeof key !== 'string' || key.trim() === '' || !value || typeof value !== 'object') continue;
    const type = (value as { type?: unknown }).type;
    if (typeof type !== 'string' || !PARAM_TYPES.some((t) => t === type)) continue;
    const param: Param = { key, value: { ...(value as object), type: PARAM_TYPES.find((t) => t === type)! } };
    out.push(param);
  }
  return out;
}

/** The check of an answer: JSON, for this form's broker type and variant. */
export function parseSendMessageAnswer(text: string, c: Pick<AssistantContext, 'brokerType' | 'variant'>): ParsedAnswer {
  const o = answerObject(text);
  if (!o) return { text, isError: true, retryPrompt: RETRY };
  const brokerType = typeof o.brokerType === 'string' ? o.brokerType : String(o.brokerType ?? '');
  const variant = typeof o.variant === 'string' ? o.variant : String(o.variant ?? '');
  if (brokerType !== c.brokerType) {
    return { text: `brokerType в ответе (${brokerType}) не совпадает с контекстом (${c.brokerType})`, isError: true, retryPrompt: `brokerType должен быть "${c.brokerType}". ${RETRY}` };
  }
  if (variant !== c.variant) {
    return { text: `variant в ответе (${variant}) не совпадает с контекстом (${c.variant})`, isError: true, retryPrompt: `variant должен быть "${c.variant}". ${RETRY}` };
  }
  const answer: SendMessageAnswer = {
    brokerType,
    variant,
    message: o.message && typeof o.message === 'object' && !Array.isArray(o.message) ? (o.message as Record<string, unknown>) : {},
    paramsV1: paramsOf(o.paramsV1),
    explanation: typeof o.explanation === 'string' ? o.explanation : '',
  };
  return { text: answer.explanation, isError: false, assistantMetadata: answer };
}

// ---- applying an answer ------------------------------------------------------------

const ENCODING_ALIASES: Record<string, PayloadEncoding> = {
  json: 'STRING', utf8: 'STRING', 'utf-8': 'STRING', text: 'STRING', plain: 'STRING', string: 'STRING', base64: 'BASE64',
};
const DELIVERY_ALIASES: Record<string, DeliveryMode> = {
  persistent: 'PERSISTENT', 'non-persistent': 'NON_PERSISTENT', nonpersistent: 'NON_PERSISTENT', non_persistent: 'NON_PERSISTENT',
};

/** A payload encoding as the answer wrote it: by name or alias, any letter case; anything else STRING. */
export const encodingOf = (v: unknown): PayloadEncoding => ENCODING_ALIASES[String(v ?? '').trim().toLowerCase()] ?? 'STRING';
/** A delivery mode as the answer wrote it: by name or alias, any letter case; anything else NON_PERSISTENT. */
export const deliveryOf = (v: unknown): DeliveryMode => DELIVERY_ALIASES[String(v ?? '').trim().toLowerCase()] ?? 'NON_PERSISTENT';

/** A check box's value: true, 1, yes, on and false, 0, no, off (any case); anything else null. */
export function flagOf(v: unknown): boolean | null {
  const t = String(v ?? '').trim().toLowerCase();
  if (['true', '1', 'yes', 'on'].includes(t)) return true;
  if (['false', '0', 'no', 'off'].includes(t)) return false;
  return null;
}

/** One of the offered names, matched in any letter case; else the fallback. */
function choose(v: unknown, offered: readonly string[], fallback: string | undefined): string | undefined {
  const t = String(v ?? '').trim().toLowerCase();
  return offered.find((o) => o.toLowerCase() === t) ?? fallback;
}

const textOf = (v: unknown, json: boolean): string => {
  if (typeof v === 'string') return v;
  if (v === null || v === undefined) return '';
  if (typeof v === 'object') return JSON.stringify(v, null, json ? '\t' : 2);
  return String(v);
};

/**
 * The form and parameters an answer gives: only the variant's fields that
 * the answer names, each turned into the field's kind; the answer's
 * parameters replace the message's. Null when the answer has neither
 * fields nor parameters (nothing to apply).
 */
export function applySendMessageAnswer(answer: SendMessageAnswer, c: Pick<AssistantContext, 'variant' | 'fields' | 'form' | 'serdes' | 'subjects'>): { form: MessageForm; params: Param[] | null } | null {
  const fields = answerFields(c).filter((f) => Object.prototype.hasOwnProperty.call(answer.message, f));
  if (fields.length === 0 && answer.paramsV1.length === 0) return null;
  const form: MessageForm = { ...c.form };
  for (const f of fields) {
    const v = answer.message[f];
    switch (f) {
      case 'keySerde':
        form.keySerde = choose(v, c.serdes?.key ?? [], c.serdes?.preferredKey ?? 'String');
        break;
      case 'valueSerde':
        form.valueSerde = choose(v, c.serdes?.value ?? [], c.serdes?.preferredValue ?? 'String');
        break;
      case 'deliveryMode':
        form.deliveryMode = deliveryOf(v);
        break;
      case 'payloadEncoding':
        form.payloadEncoding = encodingOf(v);
        break;
      case 'subject':
        form.subject = choose(v, c.subjects ?? [], c.subjects?.[0] ?? c.form.subject) ?? '';
        break;
      case 'createMessageId':
      case 'durable':
        form[f] = flagOf(v) ?? c.form[f];
        break;
      case 'partition': {
        const n = Number(v);
        if (Number.isInteger(n) && n >= 0) form.partition = n;
        break;
      }
      case 'iteration': {
        const n = Number(v);
        if (Number.isFinite(n)) form.iteration = Math.min(MAX_ITERATIONS, Math.max(1, Math.round(n)));
        break;
      }
      case 'interval':
        form.interval = typeof v === 'string' ? v.trim() : c.form.interval;
        break;
      default:
        form[f] = textOf(v, JSON_FIELDS.has(f));
    }
  }
  return { form, params: answer.paramsV1.length > 0 ? answer.paramsV1 : null };
}

// ---- the adapter the chat drawer takes ---------------------------------------------

export interface SendMessageAdapterTexts {
  title: string;
  emptyStateTitle: string;
  emptyStateText: string;
  inputPlaceholder: string;
  apply: string;
}

export interface MessageAction {
  label: string;
  onClick: () => void;
}

/**
 * The chat adapter of one send form. `context()` is read at each call (the
 * form changes while the chat is open); `apply` receives what an answer
 * gives when the user presses "Применить к сообщению".
 */
export function sendMessageChatAdapter(
  context: () => AssistantContext,
  apply: (r: { form: MessageForm; params: Param[] | null }) => void,
  texts: SendMessageAdapterTexts,
) {
  const c0 = context();
  return {
    sessionKey: sendMessageSessionKey(c0),
    title: texts.title,
    emptyStateTitle: texts.emptyStateTitle,
    emptyStateText: texts.emptyStateText,
    inputPlaceholder: texts.inputPlaceholder,
    hideStructuredWhileStreaming: true,
    buildSystemPrompt: () => sendMessageSystemPrompt(context()),
    parseResponse: (text: string) => parseSendMessageAnswer(text, context()),
    getMessageActions: (message: { assistantMetadata?: unknown }, closeDrawer: () => void): MessageAction[] => {
      const answer = message.assistantMetadata as SendMessageAnswer | undefined;
      if (!answer || typeof answer !== 'object' || !answer.message) return [];
      const result = applySendMessageAnswer(answer, context());
      if (!result) return [];
      return [{ label: texts.apply, onClick: () => { apply(result); closeDrawer(); } }];
    },
  };
}
