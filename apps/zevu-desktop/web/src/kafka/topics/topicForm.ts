// The topic form's model: its fields and checks, the known topic
// configuration names with their defaults, the bodies of CreateTopic and
// UpdateTopic, and the starting values of an edit. Messages are text keys.
import type { Model } from '../../api/models';
import { z } from '../../shared/zod';

export type Policy = 'delete' | 'compact' | 'compact_delete';
export const POLICIES: readonly Policy[] = ['delete', 'compact', 'compact_delete'];

/** The cleanup.policy value Kafka takes for each choice ("compact,delete" for both). */
export const POLICY_VALUE: Record<Policy, string> = { delete: 'delete', compact: 'compact', compact_delete: 'compact,delete' };

export function policyOf(value: string | undefined | null): Policy {
  const parts = (value ?? '').split(/[,_\s]+/).map((s) => s.trim().toLowerCase()).filter(Boolean);
  const compact = parts.includes('compact');
  const del = parts.includes('delete');
  return compact && del ? 'compact_delete' : compact ? 'compact' : 'delete';
}

export const DEFAULTS = {
  retentionMs: 604800000,
  retentionBytes: -1,
  maxMessageBytes: 1000012,
  minInSync: 1,
  replicationFactor: 1,
};

export const GB = 1073741824;
export const RETENTION_BYTES = [-1, GB, 10 * GB, 20 * GB, 50 * GB];
export const RETENTION_MS = [
  { ms: 43200000, label: 'h12' },
  { ms: 86400000, label: 'd1' },
  { ms: 172800000, label: 'd2' },
  { ms: 604800000, label: 'd7' },
  { ms: 2419200000, label: 'w4' },
] as const;

/** The five settings the form has fields of; the rest are "Дополнительные параметры". */
export const MAIN_CONFIGS = ['cleanup.policy', 'retention.ms', 'retention.bytes', 'max.message.bytes', 'min.insync.replicas'] as const;

/** Known topic configuration names and their default values, alphabetical. */
export const TOPIC_CONFIGS: readonly { name: string; defaultValue: string }[] = [
  { name: 'cleanup.policy', defaultValue: 'delete' },
  { name: 'compression.type', defaultValue: 'producer' },
  { name: 'delete.retention.ms', defaultValue: '86400000' },
  { name: 'file.delete.delay.ms', defaultValue: '60000' },
  { name: 'flush.messages', defaultValue: '9223372036854775807' },
  { name: 'flush.ms', defaultValue: '9223372036854775807' },
  { name: 'follower.replication.throttled.replicas', defaultValue: '' },
  { name: 'index.interval.bytes', defaultValue: '4096' },
  { name: 'leader.replication.throttled.replicas', defaultValue: '' },
  { name: 'local.retention.bytes', defaultValue: '-2' },
  { name: 'local.retention.ms', defaultValue: '-2' },
  { name: 'max.compaction.lag.ms', defaultValue: '9223372036854775807' },
  { name: 'max.message.bytes', defaultValue: '1048588' },
  { name: 'message.downconversion.enable', defaultValue: 'true' },
  { name: 'message.timestamp.difference.max.ms', defaultValue: '9223372036854775807' },
  { name: 'message.timestamp.type', defaultValue: 'CreateTime' },
  { name: 'min.cleanable.dirty.ratio', defaultValue: '0.5' },
  { name: 'min.compaction.lag.ms', defaultValue: '0' },
  { name: 'min.insync.replicas', defaultValue: '1' },
  { name: 'preallocate', defaultValue: 'false' },
  { name: 'remote.storage.enable', defaultValue: 'false' },
  { name: 'retention.bytes', defaultValue: '-1' },
  { name: 'retention.ms', defaultValue: '604800000' },
  { name: 'segment.bytes', defaultValue: '1073741824' },
  { name: 'segment.index.bytes', defaultValue: '10485760' },
  { name: 'segment.jitter.ms', defaultValue: '0' },
  { name: 'segment.ms', defaultValue: '604800000' },
  { name: 'unclean.leader.election.enable', defaultValue: 'false' },
];

export const defaultOf = (name: string) => TOPIC_CONFIGS.find((c) => c.name === name)?.defaultValue;

export interface ExtraParam {
  name: string;
  value: string;
}

export interface TopicFormValues {
  name: string;
  partitions: string;
  cleanupPolicy: Policy;
  minInSync: string;
  replicationFactor: string;
  retentionMs: string;
  retentionBytes: string;
  maxMessageBytes: string;
  extra: ExtraParam[];
}

export const NAME_PATTERN = /^[a-zA-Z0-9._-]+$/;
const MAX_INT = 2147483647;
const whole = /^\d+$/;

const optionalWhole = (message: string) =>
  z.string().trim().refine((v) => v === '' || (whole.test(v) && Number(v) >= 1 && Number(v) <= MAX_INT), message);

/** The form's checks; an edit's name, partitions and replication factor are not the user's to change. */
export function topicSchema(mode: 'create' | 'edit') {
  return z.object({
    name:
      mode === 'create'
        ? z.string().trim().min(1, 'form.required').max(249, 'form.nameLength').regex(NAME_PATTERN, 'form.nameRule')
        : z.string(),
    partitions:
      mode === 'create'
        ? z.string().trim().min(1, 'form.required').refine((v) => whole.test(v) && Number(v) >= 1 && Number(v) <= MAX_INT, 'form.partitionsRule')
        : z.string(),
    cleanupPolicy: z.enum(['delete', 'compact', 'compact_delete'], { message: 'form.required' }),
    minInSync: optionalWhole('form.wholeNumber'),
    replicationFactor: mode === 'create' ? optionalWhole('form.wholeNumber') : z.string(),
    retentionMs: z.string().trim().refine((v) => v === '' || (whole.test(v) && Number(v) > 0), 'form.retentionPositive'),
    retentionBytes: z.string(),
    maxMessageBytes: optionalWhole('form.wholeNumber'),
    extra: z.array(z.object({ name: z.string(), value: z.string() })),
  });
}

export function emptyForm(): TopicFormValues {
  return {
    name: '',
    partitions: '',
    cleanupPolicy: 'delete',
    minInSync: String(DEFAULTS.minInSync),
    replicationFactor: String(DEFAULTS.replicationFactor),
    retentionMs: String(DEFAULTS.retentionMs),
    retentionBytes: String(DEFAULTS.retentionBytes),
    maxMessageBytes: String(DEFAULTS.maxMessageBytes),
    extra: [],
  };
}

/** The configs both bodies carry, as texts, empty values left out. */
export function configsOf(v: TopicFormValues): Record<string, string> {
  const out: Record<string, string> = {};
  const put = (k: string, value: string | undefined) => {
    const s = (value ?? '').trim();
    if (s !== '') out[k] = s;
  };
  put('cleanup.policy', POLICY_VALUE[v.cleanupPolicy]);
  put('retention.ms', v.retentionMs);
  put('retention.bytes', v.retentionBytes);
  put('max.message.bytes', v.maxMessageBytes);
  put('min.insync.replicas', v.minInSync);
  for (const e of v.extra) if (e.name.trim()) put(e.name.trim(), e.value);
  return out;
}

export function createBody(v: TopicFormValues): Model<'TopicCreation'> {
  const body: Model<'TopicCreation'> = { name: v.name.trim(), partitions: Number(v.partitions), configs: configsOf(v) };
  if (v.replicationFactor.trim() !== '') body.replicationFactor = Number(v.replicationFactor);
  return body;
}

export const updateBody = (v: TopicFormValues): Model<'TopicUpdate'> => ({ configs: configsOf(v) });

type Config = Model<'TopicConfig'>;

/** An edit's starting values: the topic's details and settings, each falling back to the defaults. */
export function editForm(details: Model<'TopicDetails'>, configs: readonly Config[]): TopicFormValues {
  const value = (name: string) => configs.find((c) => c.name === name)?.value;
  const or = (name: string, fallback: number) => {
    const v = value(name);
    return v !== undefined && v !== '' ? v : String(fallback);
  };
  const main = new Set<string>(MAIN_CONFIGS);
  const extra = TOPIC_CONFIGS.filter((k) => !main.has(k.name))
    .map((k) => ({ k, c: configs.find((c) => c.name === k.name) }))
    .filter(({ k, c }) => c?.value !== undefined && c.value !== k.defaultValue)
    .map(({ k, c }) => ({ name: k.name, value: c!.value ?? '' }));
  const policy = value('cleanup.policy') ?? (details.cleanUpPolicy ? details.cleanUpPolicy.toLowerCase() : undefined);
  return {
    name: details.name,
    partitions: String(details.partitionCount ?? details.partitions?.length ?? ''),
    cleanupPolicy: policyOf(policy),
    minInSync: or('min.insync.replicas', DEFAULTS.minInSync),
    replicationFactor: String(details.replicationFactor ?? DEFAULTS.replicationFactor),
    retentionMs: or('retention.ms', DEFAULTS.retentionMs),
    retentionBytes: or('retention.bytes', DEFAULTS.retentionBytes),
    maxMessageBytes: or('max.message.bytes', DEFAULTS.maxMessageBytes),
    extra,
  };
}

/**
 * The names a row may choose: known names not used by another row nor by
 * the form's own fields; when editing, only names whose current source is
 * DYNAMIC_TOPIC_CONFIG.
 */
export function choosableNames(used: readonly string[], current: string, configs?: readonly Config[]): string[] {
  const taken = new Set([...MAIN_CONFIGS, ...used.filter((n) => n !== current)]);
  return TOPIC_CONFIGS.map((c) => c.name).filter((n) => {
    if (taken.has(n)) return false;
    if (configs) return configs.find((c) => c.name === n)?.source === 'DYNAMIC_TOPIC_CONFIG' || n === current;
    return true;
  });
}

/** The retention time as a human duration ("7 д"), for a value of at least 1000 ms. */
export function humanDuration(ms: number): { unit: 'ms' | 's' | 'm' | 'h' | 'd'; n: number } | null {
  if (!Number.isFinite(ms) || ms < 1000) return null;
  const units = [
    { unit: 'd' as const, size: 86400000 },
    { unit: 'h' as const, size: 3600000 },
    { unit: 'm' as const, size: 60000 },
    { unit: 's' as const, size: 1000 },
  ];
  for (const u of units) if (ms >= u.size) return { unit: u.unit, n: Math.round((ms / u.size) * 100) / 100 };
  return { unit: 'ms', n: ms };
}

/** The danger zone's partition count: refused (a text key) below the current count, before any request. */
export function checkPartitionIncrease(current: number, wanted: string): 'form.onlyIncrease' | 'form.partitionsRule' | null {
  const v = wanted.trim();
  if (!whole.test(v) || Number(v) < 1 || Number(v) > MAX_INT) return 'form.partitionsRule';
  if (Number(v) < current) return 'form.onlyIncrease';
  return null;
}
