// The templates' and the send form's reads and writes.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { readAnew } from '../live/stale';
import {
  addTemplate,
  copyTemplate,
  deleteTemplate,
  getAllUsers,
  getBrokers,
  getTemplate,
  getTemplateHeaders,
  shareTemplate,
  updateTemplate,
} from '../api/gen/operations';
import type { Model } from '../api/models';
import { startedReads } from '../shared/startedReads';
import { templatesKeys } from './keys';
import type { Param } from '../params';
import { useVariant, useVariants } from './registry';
import type { FormData, MessageForm, MessageTemplate, SendTarget, Variant, VariantId } from './variants';

export type TemplateHeader = Model<'TemplateHeaderDto'>;
export type TemplateRecord = Model<'TemplateDto'>;
export type ShortUser = Model<'ShortUserDto'>;

const formDataRead = (v: Variant, t: SendTarget) => ({
  queryKey: templatesKeys.formData(t),
  queryFn: (): Promise<FormData> => v.formData?.(t) ?? Promise.resolve({}),
  staleTime: 10_000,
  meta: { silent: true },
});

/** The broker data a form needs (none for most variants); read while `enabled`. */
export function useFormData(t: SendTarget, enabled = true) {
  const v = useVariant(t.variant);
  return useQuery({ ...formDataRead(v, t), enabled: enabled && !!v.formData });
}

/** The template headers of one queue, newest first. */
export function useTemplateHeaders(t: SendTarget, showInternal = false, enabled = true) {
  const v = useVariant(t.variant);
  return useQuery({
    queryKey: templatesKeys.list(t, showInternal),
    queryFn: () =>
      getTemplateHeaders({
        brokerName: t.broker,
        queueName: t.name,
        brokerType: v.brokerType,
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
export function startTemplateReads(client: QueryClient, v: Variant, t: SendTarget, id: number): void {
  const read = templateRead(id);
  if (startedTemplateReads.started(read.queryKey)) return;
  startedTemplateReads.mark(read.queryKey);
  void client.prefetchQuery(read);
  if (v.formData) void client.prefetchQuery(formDataRead(v, t));
}

export const fetchTemplate = (id: number) => getTemplate({ id });

/** After a change: every cached template list (and the templated queues) are read again. */
export function useRefreshTemplates() {
  const qc = useQueryClient();
  return (alsoQueues = false) => {
    void readAnew(qc, templatesKeys.lists());
    if (alsoQueues) void readAnew(qc, templatesKeys.queues());
  };
}

export function useTemplateCalls() {
  const qc = useQueryClient();
  const variants = useVariants();
  const typeOf = (id: VariantId) => {
    const v = variants.of(id);
    if (!v) throw new Error(`no listed family gives the send form's variant "${id}"`);
    return v.brokerType;
  };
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
          brokerType: typeOf(t.variant),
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
          brokerType: typeOf(to.variant),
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

export function useCopyTargets(variant: VariantId, broker: string | undefined, search: string) {
  const v = useVariant(variant);
  return useQuery({
    queryKey: templatesKeys.copyTargets(variant, broker ?? '', search),
    queryFn: () => v.copyTargets(broker!, search.trim() || undefined),
    enabled: !!broker,
    meta: { silent: true },
  });
}

export function useUsers(search: string, enabled: boolean) {
  return useQuery({ queryKey: templatesKeys.users(search), queryFn: () => getAllUsers({ search: search.trim() || undefined }), enabled });
}

/** One send of a checked form, by its variant. */
export function useSend() {
  return useMutation({
    mutationFn: ({ variant, target, form, params }: { variant: Variant; target: SendTarget; form: MessageForm; params: readonly Param[] }) => variant.send(target, form, params),
    meta: { silent: true },
  });
}
