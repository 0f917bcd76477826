// Kafka Connect, the parts without a screen: the plugins a wizard tab lists,
// the form built from a plugin's configuration definitions, the
// configuration as JSON text and back, and the state actions a connector
// offers.
import type { Model } from '../../../api/models';

export type Plugin = Model<'KafkaConnectorPluginInfo'>;
export type PluginType = Model<'KafkaConnectorType'>;
export type ConfigDefinition = Model<'KafkaConnectorPluginConfigDefinition'>;
export type ConfigField = Model<'KafkaConnectorPluginConfigDefinitionGroup'>;
export type Connector = Model<'KafkaConnectorInfo'>;
export type ConnectorStatus = Model<'KafkaConnectorStatus'>;
export type ConnectorState = Model<'SetActiveConnectorStateJSONBodyState'>;
export type Config = Record<string, string>;

export const PLUGIN_TYPES: readonly PluginType[] = ['SOURCE', 'SINK'];

/** The configuration key naming the connector's class; shown, never edited. */
export const CLASS_KEY = 'connector.class';
/** The configuration key of the connector's name, which the wizard asks for on its own. */
export const NAME_KEY = 'name';

/** The plugins of one type whose class name holds the search text (any case), in the answer's order. */
export function pluginsOf(plugins: readonly Plugin[] | undefined, type: PluginType, search: string): Plugin[] {
  const s = search.trim().toLowerCase();
  return (plugins ?? []).filter((p) => p.type === type && !!p.className && p.className.toLowerCase().includes(s));
}

export interface FormField {
  name: string;
  label: string;
  required: boolean;
  /** the documentation, or undefined when the definition has none */
  documentation?: string;
  placeholder?: string;
  readOnly: boolean;
}

export interface FormGroup {
  /** the group's name as the answer gives it (may be empty) */
  name: string;
  fields: FormField[];
}

/**
 * The form of a plugin's configuration: its groups in the reverse order of
 * the answer, each field labelled by its display name (else its name), its
 * default as placeholder; the class read-only, the name left to the
 * wizard's own field. Groups left without fields are dropped.
 */
export function formGroups(definitions: readonly ConfigDefinition[] | undefined): FormGroup[] {
  return [...(definitions ?? [])]
    .reverse()
    .map((d) => ({
      name: d.group ?? '',
      fields: (d.fields ?? [])
        .filter((f): f is ConfigField & { name: string } => !!f.name && f.name !== NAME_KEY)
        .map((f) => ({
          name: f.name,
          label: f.display_name?.trim() || f.name,
          required: f.required === true,
          documentation: f.documentation?.trim() ? f.documentation : undefined,
          placeholder: f.default_value ?? undefined,
          readOnly: f.name === CLASS_KEY,
        })),
    }))
    .filter((g) => g.fields.length > 0);
}

/** The configuration as it is sent: values that are empty or blank left out. */
export function sentConfig(config: Config): Config {
  return Object.fromEntries(Object.entries(config).filter(([, v]) => typeof v === 'string' && v.trim() !== ''));
}

/** The configuration as the JSON tab shows it. */
export const configText = (config: Config) => JSON.stringify(config, null, 2);

/**
 * The configuration a JSON text holds: an object's members, numbers and
 * booleans as their text, objects and lists as JSON, nulls left out; null
 * for anything else (text that does not read, a list, a lone value).
 */
export function configFromText(text: string): Config | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const out: Config = {};
  for (const [k, v] of Object.entries(value)) {
    if (v === null || v === undefined) continue;
    out[k] = typeof v === 'string' ? v : typeof v === 'object' ? JSON.stringify(v) : String(v);
  }
  return out;
}

/** The configuration after an edit of its JSON text: text that holds none leaves `previous` as it was. */
export const readConfigText = (text: string, previous: Config): Config => configFromText(text) ?? previous;

/** Whether "Создать" may run: a class and a name. */
export const canCreate = (name: string, config: Config) => name.trim() !== '' && (config[CLASS_KEY] ?? '').trim() !== '';

export type ConnectorAction = 'reset' | 'pause' | 'resume' | 'stop' | 'restart' | 'delete';

/**
 * The actions menu of a connector: "Остановить" (pause) while it runs,
 * "Возобновить" otherwise; the worker's own stop (its tasks end, after which
 * its offsets may be reset) unless it is stopped.
 */
export function connectorActions(status: ConnectorStatus | undefined): ConnectorAction[] {
  return ['reset', status === 'RUNNING' ? 'pause' : 'resume', ...(status === 'STOPPED' ? [] : (['stop'] as const)), 'restart', 'delete'];
}

/** The state each state action sends. */
export const ACTION_STATE: Partial<Record<ConnectorAction, ConnectorState>> = { pause: 'PAUSE', resume: 'RESUME', stop: 'STOP', restart: 'RESTART' };

/** The state the worker reports once it has done what an action asked (it answers before it has). */
export const ACTION_OUTCOME: Partial<Record<ConnectorAction, ConnectorStatus>> = { pause: 'PAUSED', resume: 'RUNNING', stop: 'STOPPED' };

/** How long a page waits for the worker to do what was asked, and how often it looks. */
export const AWAIT_LIMIT_MS = 30_000;
export const AWAIT_EVERY_MS = 500;

/** States the worker moves a connector out of by itself (a new one not yet assigned, one restarting). */
const SETTLING: ReadonlySet<string> = new Set(['UNASSIGNED', 'RESTARTING']);

/**
 * How often a list of connectors reads again while one of them is still
 * settling (no state yet, unassigned or restarting): a new connector is
 * listed before the worker runs it, and a list read once would show it
 * unassigned until reloaded. False once every state is settled.
 */
export function settlingInterval(connectors: readonly { status?: string }[] | undefined, every = AWAIT_EVERY_MS * 2): number | false {
  return (connectors ?? []).some((c) => c.status === undefined || SETTLING.has(c.status)) ? every : false;
}

/**
 * Reads until `done` holds for what `read` gives, at most `limit` ms, one
 * read every `every` ms (a failed read counts as not yet); whether it came
 * to hold. The worker takes a change or a new connector in the background
 * after it has answered, so a page reads again until it shows.
 */
export async function awaitRead<T>(read: () => Promise<T>, done: (value: T) => boolean, limit = AWAIT_LIMIT_MS, every = AWAIT_EVERY_MS, sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms)), now = () => Date.now()): Promise<boolean> {
  const until = now() + limit;
  for (;;) {
    try {
      if (done(await read())) return true;
    } catch {
      // not yet
    }
    if (now() >= until) return false;
    await sleep(every);
  }
}
