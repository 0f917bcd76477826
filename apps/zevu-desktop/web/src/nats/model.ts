// What the NATS pages compute without drawing: the account's limits as
// texts, the lists' and the message tab's queries from the address, the
// stream and consumer drawers' forms and the bodies they send, and a
// message as a template, a file and a shared link.
import type { GetAllNatsConsumersParams, GetNatsMessagesParams, GetNatsStreamsParams } from '../api/gen/operations';
import type { Model } from '../api/models';
import { positiveParam } from '../shared/listAddress';
import { messageOrderOf, sharedMessageNumber, storedMessageOrder, withStoredMessageOrder } from '../shared/messageTable/address';
import { CONSUMER_KEYS, STREAM_KEYS, configOf, entriesOf, problemsOf, type ConsumerConfig, type Entries, type Problems, type StreamConfig } from './config/keyTable';

type Stream = Model<'NatsStreamDto'>;
type Consumer = Model<'NatsConsumerDto'>;
type Message = Model<'NatsMessageDto'>;
export type Order = Model<'Direction'>;

/** A limit of the account: a negative number is no limit; undefined shows nothing. */
export function limitText(v: number | undefined, show: (n: number) => string, unlimited: string): string {
  if (v === undefined || v === null) return '';
  return v < 0 ? unlimited : show(v);
}

/** The stored sort order of the message tab (natsSearchSettings.seekDirectionSecond). */
export const storedOrder = (search: Record<string, unknown>) => storedMessageOrder(search, 'natsSearchSettings');

/** The search settings with the message tab's sort order changed. */
export const withStoredOrder = (search: Record<string, unknown>, order: Order) => withStoredMessageOrder(search, 'natsSearchSettings', order);

/** The address's order, else the stored one, else newest first. */
export const orderOf = messageOrderOf;

/** The stream list's query: page 1 and 20 a page unless the address says otherwise, "Только избранные" from the address, else as stored. */
export function streamsQuery(broker: string, params: URLSearchParams, storedOnlyFavorites: boolean): GetNatsStreamsParams {
  const only = params.get('onlyFavorites');
  const q: GetNatsStreamsParams = {
    brokerName: broker,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    onlyFavorites: only === null ? storedOnlyFavorites : only === 'true',
  };
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}

export function consumersQuery(broker: string, params: URLSearchParams): GetAllNatsConsumersParams {
  const q: GetAllNatsConsumersParams = {
    brokerName: broker,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    orderBy: orderOf(params),
  };
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}

export function messagesQuery(
  broker: string,
  stream: string,
  params: URLSearchParams,
  order: Order,
  depth: number,
  filter: { fromDate?: Date; toDate?: Date; fromSize?: number; toSize?: number },
): GetNatsMessagesParams {
  const q: GetNatsMessagesParams = {
    brokerName: broker,
    streamName: stream,
    page: positiveParam(params.get('page'), 1),
    perPage: positiveParam(params.get('perPage'), 20),
    searchDepth: depth,
    orderBy: order,
  };
  if (filter.fromDate) q.fromDate = filter.fromDate;
  if (filter.toDate) q.toDate = filter.toDate;
  if (filter.fromSize !== undefined) q.fromSize = String(filter.fromSize);
  if (filter.toSize !== undefined) q.toSize = String(filter.toSize);
  const search = params.get('search')?.trim();
  if (search) q.search = search;
  return q;
}

/** The stream's subjects: its configured ones, then any others its messages were stored under. */
export function subjectsOf(stream: Stream | undefined): string[] {
  const out = [...(stream?.config?.subjects ?? [])];
  for (const s of stream?.streamState?.subjects ?? []) if (!out.includes(s)) out.push(s);
  return out;
}

// ---- the stream drawer -----------------------------------------------------

export interface StreamForm {
  name: string;
  subjects: string[];
  description: string;
  entries: Entries;
}

/** The drawer's form: empty for a new stream, else the stream's current settings. */
export function streamFormOf(stream?: Stream): StreamForm {
  return {
    name: stream?.name ?? '',
    subjects: [...(stream?.config?.subjects ?? [])],
    description: stream?.config?.description ?? '',
    entries: entriesOf(STREAM_KEYS, stream?.config),
  };
}

export function streamProblems(f: StreamForm): { name?: 'required'; params: Problems } {
  return { ...(f.name.trim() ? {} : { name: 'required' as const }), params: problemsOf(STREAM_KEYS, f.entries) };
}

const cleanSubjects = (list: readonly string[]) => {
  const out = list.map((s) => s.trim()).filter((s, i, all) => s !== '' && all.indexOf(s) === i);
  return out.length ? out : undefined;
};

/** The record of a new stream: the name, and its settings with the subjects and the description. */
export function createStreamBody(f: StreamForm): Model<'NatsStreamCreateDto'> {
  return {
    name: f.name.trim(),
    config: { ...configOf(STREAM_KEYS, f.entries), subjects: cleanSubjects(f.subjects), description: f.description.trim() || undefined },
  };
}

/** The whole settings of a changed stream: what it had, with the editor's keys, subjects and description over it. */
export function updateStreamBody(f: StreamForm, current: StreamConfig | undefined): StreamConfig {
  return { ...configOf(STREAM_KEYS, f.entries, current ?? {}), subjects: cleanSubjects(f.subjects), description: f.description.trim() || undefined };
}

// ---- the consumer drawer ---------------------------------------------------

export interface ConsumerForm {
  name: string;
  stream: string;
  description: string;
  entries: Entries;
}

export function consumerFormOf(consumer?: Consumer, stream?: string): ConsumerForm {
  return {
    name: consumer?.name ?? '',
    stream: consumer?.streamName ?? stream ?? '',
    description: consumer?.config?.description ?? '',
    entries: entriesOf(CONSUMER_KEYS, consumer?.config),
  };
}

export function consumerProblems(f: ConsumerForm): { name?: 'required'; stream?: 'required'; params: Problems } {
  return {
    ...(f.name.trim() ? {} : { name: 'required' as const }),
    ...(f.stream.trim() ? {} : { stream: 'required' as const }),
    params: problemsOf(CONSUMER_KEYS, f.entries),
  };
}

/**
 * What "Добавить" or "Обновить" sends: the name and the stream as they
 * are (unchanged when editing), and the settings: what the consumer had,
 * with the editor's keys and the description over it.
 */
export function consumerBody(f: ConsumerForm, current?: ConsumerConfig): Model<'NatsConsumerCreateDto'> {
  return {
    name: f.name.trim(),
    streamName: f.stream.trim(),
    config: { ...configOf(CONSUMER_KEYS, f.entries, current ?? {}), description: f.description.trim() || undefined },
  };
}

// ---- messages --------------------------------------------------------------

/** The headers the backend puts on every message it sends itself: a template does not carry them. */
const SENDER_HEADERS = ['Nats-Msg-Id', 'Nats-Expected-Stream'];

/** The message as its template: payload, headers (without the sender's own) and subject. */
export function toTemplate(m: Message): Model<'NatsMessageTemplate'> {
  const headers = { ...(m.headers ?? {}) };
  for (const h of SENDER_HEADERS) delete headers[h];
  return { type: 'NATS', payload: m.payload ?? '', headers, subject: m.subject || undefined };
}

/** What "Скопировать в буфер" and "Сохранить как файл" give: the record as two-blank indented JSON. */
export function messageRecord(m: Message): string {
  const ts = m.timestamp instanceof Date ? m.timestamp.toISOString() : m.timestamp;
  return JSON.stringify({ ...m, timestamp: ts }, null, 2);
}

/** The link "Поделиться сообщением" sends: "/sharedMessage" naming the broker, the stream and the message's sequence. */
export function sharedMessageLink(origin: string, broker: string, stream: string, seq: number | undefined): string {
  const q = new URLSearchParams({ brokerName: broker, streamName: stream, seq: String(seq ?? '') });
  return `${origin}/sharedMessage?${q.toString()}`;
}

/** The shared message the page was sent to open (the record the shared link stored), if it names this stream. */
export const sharedSeq = (stored: string | null, broker: string, stream: string) => sharedMessageNumber(stored, { brokerName: broker, streamName: stream }, 'seq');
