// The templates' and the send form's reads and writes.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import {
  addTemplate,
  copyTemplate,
  deleteTemplate,
  getAllBrokerAddresses,
  getAllRabbitExchanges,
  getAllRabbitQueues,
  getAllUsers,
  getBrokers,
  getNatsStream,
  getNatsStreams,
  getRedisGroups,
  getRedisStreams,
  getSerdes,
  getTemplate,
  getTemplateHeaders,
  getTopicDetails,
  getTopics,
  sendMessage,
  sendNatsMessage,
  sendRabbitMessage,
  sendRedisMessage,
  sendTopicMessages,
  shareTemplate,
  updateTemplate,
} from '../api/gen/operations';
import type { Model } from '../api/models';
import { startedReads } from '../shared/startedReads';
import { templatesKeys } from './keys';
import type { SerdeDescription } from './kafkaSchema';
import { VARIANTS, type MessageTemplate, type SendRequest, type SendTarget, type VariantId } from './variants';

export type TemplateHeader = Model<'TemplateHeaderDto'>;
export type TemplateRecord = Model<'TemplateDto'>;
export type ShortUser = Model<'ShortUserDto'>;

/** What a variant's form needs of the broker before it can be filled. */
export interface FormData {
  /** Kafka: the serialisers offered for sending */
  serdes?: { key: SerdeDescription[]; value: SerdeDescription[] };
  /** Kafka: the topic's partitions */
  partitions?: number[];
  /** NATS: the stream's subjects */
  subjects?: string[];
}

async function readFormData(t: SendTarget): Promise<FormData> {
  if (t.variant === 'kafka-topic') {
    const [serdes, details] = await Promise.all([
      getSerdes({ clusterName: t.broker, topicName: t.name, use: 'SERIALIZE' }),
      getTopicDetails({ clusterName: t.broker, topicName: t.name }),
    ]);
    const partitions = (details.partitions ?? []).map((p) => p.partition).sort((a, b) => a - b);
    return { serdes: { key: serdes.key ?? [], value: serdes.value ?? [] }, partitions };
  }
  if (t.variant === 'nats-stream') {
    const stream = await getNatsStream({ brokerName: t.broker, streamName: t.name });
    return { subjects: stream.config?.subjects ?? [] };
  }
  return {};
}

const needsFormData = (v: VariantId) => v === 'kafka-topic' || v === 'nats-stream';

const formDataRead = (t: SendTarget) => ({
  queryKey: templatesKeys.formData(t),
  queryFn: () => readFormData(t),
  staleTime: 10_000,
  meta: { silent: true },
});

/** The broker data a form needs (none for most variants); read while `enabled`. */
export function useFormData(t: SendTarget, enabled = true) {
  return useQuery({ ...formDataRead(t), enabled: enabled && needsFormData(t.variant) });
}

/** The template headers of one queue, newest first. */
export function useTemplateHeaders(t: SendTarget, showInternal = false, enabled = true) {
  return useQuery({
    queryKey: templatesKeys.list(t, showInternal),
    queryFn: () =>
      getTemplateHeaders({
        brokerName: t.broker,
        queueName: t.name,
        brokerType: VARIANTS[t.variant].brokerType,
        queueParent: t.parent || undefined,
        showInternal: showInternal || undefined,
      }),
    enabled,
    meta: { silent: true },
  });
}

const templateRead = (id: number) => ({
  queryKey: templatesKeys.template(id),
  queryFn: () => getTemplate({ id }),
  staleTime: 0,
  meta: { silent: true },
});

/** The template reads started by a choice for the editor it opens. */
export const startedTemplateReads = startedReads(5000);

/**
 * One stored template, read afresh whenever it is shown; `taken`: the hash
 * of the read the choice started (useTakenRead), which the editor shows
 * instead of reading again.
 */
export function useTemplate(id: number | null, taken: string | null = null) {
  return useQuery({
    ...templateRead(id ?? 0),
    enabled: id !== null,
    refetchOnMount: (q) => q.queryHash !== taken,
  });
}

/**
 * Starts the reads a template's editor makes (the template, the form's
 * broker data) from the choice itself, so that they run while the editor
 * is drawn. Asked again for a choice whose read has not been taken over
 * yet (a first render thrown away and done again), it reads nothing more.
 */
export function startTemplateReads(client: QueryClient, t: SendTarget, id: number): void {
  const read = templateRead(id);
  if (startedTemplateReads.started(read.queryKey)) return;
  startedTemplateReads.mark(read.queryKey);
  void client.prefetchQuery(read);
  if (needsFormData(t.variant)) void client.prefetchQuery(formDataRead(t));
}

export const fetchTemplate = (id: number) => getTemplate({ id });

/** After a change: every cached template list (and the templated queues) are read again. */
export function useRefreshTemplates() {
  const qc = useQueryClient();
  return (alsoQueues = false) => {
    void qc.invalidateQueries({ queryKey: templatesKeys.lists() });
    if (alsoQueues) void qc.invalidateQueries({ queryKey: templatesKeys.queues() });
  };
}

export function useTemplateCalls() {
  const qc = useQueryClient();
  const refresh = useRefreshTemplates();
  const done = <T,>(p: Promise<T>, queues = false) =>
    p.then((r) => {
      refresh(queues);
      return r;
    });
  return {
    add: (t: SendTarget, name: string, body: MessageTemplate, internal = false) =>
      done(
        addTemplate({
          brokerName: t.broker,
          queueName: t.name,
          brokerType: VARIANTS[t.variant].brokerType,
          templateName: name,
          parent: t.parent || undefined,
          internal: internal || undefined,
          messageTemplate: body,
        }),
        true,
      ),
    update: (id: number, record: TemplateRecord) =>
      done(updateTemplate({ id, templateDto: record })).then((r) => {
        qc.setQueryData(templatesKeys.template(id), r);
        return r;
      }),
    remove: (id: number) =>
      done(deleteTemplate({ id }), true).then(() => {
        qc.removeQueries({ queryKey: templatesKeys.template(id) });
      }),
    copy: (id: number, to: { variant: VariantId; broker: string; name: string; parent?: string }, templateName: string) =>
      done(
        copyTemplate({
          id,
          templateName: templateName.trim(),
          brokerName: to.broker,
          queueName: to.name,
          brokerType: VARIANTS[to.variant].brokerType,
          parent: to.parent || undefined,
        }),
        true,
      ),
    share: (id: number, users: ShortUser[], comment?: string) => done(shareTemplate({ id, shareWithUsersDto: { userDtos: users, comment: comment || undefined } })),
  };
}

/** The brokers of one family, by name (the copy dialog's first choice). */
export function useBrokersOfType(type: Model<'BrokerType'>, enabled: boolean) {
  return useQuery({
    queryKey: templatesKeys.brokers(),
    queryFn: () => getBrokers(),
    enabled,
    select: (list) => list.filter((b) => b.type === type).map((b) => b.name ?? '').filter(Boolean).sort(),
  });
}

/** A place a template can be copied to. */
export interface CopyTarget {
  name: string;
  parent?: string;
  label: string;
}

const PAGE = { page: 1, perPage: 50 };

/** The topics, queues, exchanges, streams or groups of a broker a template of this variant can be copied to. */
export async function readCopyTargets(variant: VariantId, broker: string, search: string): Promise<CopyTarget[]> {
  const s = search.trim() || undefined;
  const named = (names: (string | undefined)[]) => names.filter((n): n is string => !!n).map((name) => ({ name, label: name }));
  switch (variant) {
    case 'kafka-topic':
      return named(((await getTopics({ clusterName: broker, search: s, ...PAGE })).topics ?? []).map((t) => t.name));
    case 'rabbitmq-queue':
      return named(((await getAllRabbitQueues({ brokerName: broker, search: s, ...PAGE })).queues ?? []).map((q) => q.name));
    case 'rabbitmq-exchange':
      return named(((await getAllRabbitExchanges({ brokerName: broker, search: s, ...PAGE })).exchanges ?? []).map((e) => e.name));
    case 'nats-stream':
      return named(((await getNatsStreams({ brokerName: broker, search: s, ...PAGE })).items ?? []).map((x) => x.name));
    case 'artemis-queue': {
      const addresses = (await getAllBrokerAddresses({ brokerName: broker, search: s, ...PAGE })).addresses ?? [];
      return addresses.flatMap((a) => (a.queueNames ?? []).map((q) => ({ name: q, parent: a.name, label: `${a.name} / ${q}` })));
    }
    case 'redis-group': {
      const streams = ((await getRedisStreams({ brokerName: broker, search: s, ...PAGE })).items ?? []).slice(0, 20);
      const groups = await Promise.all(
        streams.map(async (st) => ((await getRedisGroups({ brokerName: broker, streamName: st.name ?? '', ...PAGE })).items ?? []).map((g) => ({ stream: st.name ?? '', group: g.name ?? '' }))),
      );
      return groups.flat().filter((g) => g.group).map((g) => ({ name: g.group, parent: g.stream, label: `${g.stream} / ${g.group}` }));
    }
  }
}

export function useCopyTargets(variant: VariantId, broker: string | undefined, search: string) {
  return useQuery({
    queryKey: templatesKeys.copyTargets(variant, broker ?? '', search),
    queryFn: () => readCopyTargets(variant, broker!, search),
    enabled: !!broker,
    meta: { silent: true },
  });
}

export function useUsers(search: string, enabled: boolean) {
  return useQuery({ queryKey: templatesKeys.users(search), queryFn: () => getAllUsers({ search: search.trim() || undefined }), enabled });
}

/** One send, as the variant's operation. */
export function send(r: SendRequest): Promise<unknown> {
  switch (r.op) {
    case 'kafka':
      return sendTopicMessages({ clusterName: r.clusterName, topicName: r.topicName, kafkaMessage: r.body });
    case 'rabbitmq':
      return sendRabbitMessage({ brokerName: r.brokerName, publishType: r.publishType, routingKey: r.routingKey, exchangeName: r.exchangeName, rabbitMessage: r.body });
    case 'nats':
      return sendNatsMessage({ brokerName: r.brokerName, streamName: r.streamName, subjectName: r.subjectName, natsSendMessage: r.body });
    case 'redis':
      return sendRedisMessage({ brokerName: r.brokerName, streamName: r.streamName, groupName: r.groupName, redisMessage: r.body });
    case 'artemis':
      return sendMessage({ brokerName: r.brokerName, addressName: r.addressName, queueName: r.queueName, artemisMessage: r.body });
  }
}

export function useSend() {
  return useMutation({ mutationFn: send, meta: { silent: true } });
}
