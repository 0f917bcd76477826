// Query keys of the templates' and the send form's reads; every key starts
// with all().
import type { SendTarget, VariantId } from './variants';

const where = (t: SendTarget) => [t.variant, t.broker, t.name, t.parent ?? ''] as const;

export const templatesKeys = {
  all: () => ['templates'] as const,
  /** every template list of every queue */
  lists: () => ['templates', 'list'] as const,
  list: (t: SendTarget, showInternal: boolean) => ['templates', 'list', ...where(t), showInternal] as const,
  template: (id: number) => ['templates', 'template', id] as const,
  /** the queues that templates are filed under */
  queues: () => ['templates', 'queues'] as const,
  /** what a variant's form needs of the broker: Kafka serialisers and partitions, NATS subjects */
  formData: (t: SendTarget) => ['templates', 'form', ...where(t)] as const,
  brokers: () => ['templates', 'brokers'] as const,
  copyTargets: (variant: VariantId, broker: string, search: string) => ['templates', 'targets', variant, broker, search] as const,
  users: (search: string) => ['templates', 'users', search] as const,
};
