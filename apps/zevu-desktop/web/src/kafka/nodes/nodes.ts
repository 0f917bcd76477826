// The figures of the cluster summary and the rows of its node table.
import type { Model } from '../../api/models';
import { numberIn } from '../ui';

export interface SummaryFigures {
  brokerCount?: number;
  /** the active controller's id; undefined when the cluster has none */
  controller?: number;
  version?: string;
  online: number;
  offline: number;
  urp: number;
  inSync: number;
  outOfSync: number;
}

export function summaryFigures(s: Model<'KafkaBrokerStats'> | undefined): SummaryFigures {
  const controller = s?.activeControllers;
  return {
    brokerCount: s?.brokerCount,
    controller: typeof controller === 'number' && controller >= 0 ? controller : undefined,
    version: s?.version,
    online: s?.onlinePartitionCount ?? 0,
    offline: s?.offlinePartitionCount ?? 0,
    urp: s?.underReplicatedPartitionCount ?? 0,
    inSync: s?.inSyncReplicasCount ?? 0,
    outOfSync: s?.outOfSyncReplicasCount ?? 0,
  };
}

export interface NodeRow {
  id: number;
  segmentSize?: number;
  segmentCount?: number;
  host?: string;
  port?: number;
}

/**
 * One row per node of the statistics' disk usage, with its host and port
 * from the node list; without disk usage, one row per node with neither
 * size nor count (shown as "N/A").
 */
export function nodeRows(stats: Model<'KafkaBrokerStats'> | undefined, nodes: readonly Model<'KafkaNode'>[] | undefined): NodeRow[] {
  const byId = new Map((nodes ?? []).map((n) => [n.id, n]));
  const usage = stats?.diskUsage ?? [];
  if (usage.length > 0) {
    return usage
      .map((u) => ({ u, id: numberIn(u, 'brokerId') }))
      .filter((x): x is { u: (typeof usage)[number]; id: number } => x.id !== undefined)
      .map(({ u, id }) => ({
        id,
        segmentSize: numberIn(u, 'segmentSize'),
        segmentCount: numberIn(u, 'segmentCount'),
        host: byId.get(id)?.host,
        port: byId.get(id)?.port,
      }));
  }
  return (nodes ?? []).map((n) => ({ id: n.id, host: n.host, port: n.port }));
}

/** A node's log directory row: its name, error, topic count and the sum of its topics' partitions. */
export function logdirRow(d: Model<'KafkaNodesLogdirs'>): { name: string; error: string; topics: number; partitions: number } {
  const topics = d.topics ?? [];
  const partitions = topics.reduce((n, topic) => {
    const p = (topic as Record<string, unknown>).partitions;
    return n + (Array.isArray(p) ? p.length : typeof p === 'number' ? p : 0);
  }, 0);
  return { name: d.name ?? '', error: d.error ?? '', topics: topics.length, partitions };
}

export type ConfigEntry = Model<'KafkaBrokerConfigDto'>;

/** The configuration entries to show: the typed text in the lowered key, DYNAMIC_BROKER_CONFIG entries first. */
export function shownConfigs(entries: readonly ConfigEntry[] | undefined, search: string): ConfigEntry[] {
  const q = search.trim().toLowerCase();
  const list = (entries ?? []).filter((e) => e.name.toLowerCase().includes(q));
  const dynamic = list.filter((e) => e.source === 'DYNAMIC_BROKER_CONFIG');
  return [...dynamic, ...list.filter((e) => e.source !== 'DYNAMIC_BROKER_CONFIG')];
}

/** A setting just saved: the value sent, and until when to read again for it. */
export interface SavedConfig { name: string; value: string; until: number }

/** How long a node's settings read again for a saved value, at most. */
export const SAVED_READ_LIMIT_MS = 30_000;

/**
 * How often a node's settings read again after a save, until the broker
 * shows the value sent: the broker answers the change before it has taken
 * it, and a read in that moment gives the value before (with the setting's
 * new source), which a list read once would show until reloaded. False once
 * the value is shown, for a sensitive setting (its value is never shown),
 * and after `until`.
 */
export function savedConfigInterval(entries: readonly ConfigEntry[] | undefined, saved: SavedConfig | null, now = Date.now(), every = 1000): number | false {
  if (saved === null || now >= saved.until) return false;
  const entry = entries?.find((e) => e.name === saved.name);
  if (entry?.isSensitive || entry?.value === saved.value) return false;
  return every;
}
