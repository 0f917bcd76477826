// What the frame does with a frame on one of its three user queues.
import type { QueryKey } from '@tanstack/react-query';
import type { ToastKind } from '../api/errors';
import type { Model } from '../api/models';
import type { StaleEventRecord } from './stale';
import type { liveTexts } from './texts';
import type { KeyOf } from '../i18n';
import { keys } from './queryKeys';

export const QUEUES = {
  scenario: '/user/queue/scenario-status',
  broker: '/user/queue/broker-status',
  notification: '/user/queue/notifications',
} as const;

const QUEUE_TYPE: Record<string, string> = {
  [QUEUES.scenario]: 'SCENARIO_STATUS',
  [QUEUES.broker]: 'BROKER_STATUS',
  [QUEUES.notification]: 'NOTIFICATION',
};

export type LiveTarget = { scenario: number } | { broker: string; brokerType: string };

export interface LiveToast {
  kind: ToastKind;
  /** Text keys of the title and the description, and the values the description takes. */
  titleKey: LiveKey;
  messageKey: LiveKey;
  values: Record<string, string>;
  /** What a click on the toast opens: a scenario's page or a broker's. */
  opens: LiveTarget;
  duration: number;
}

export interface LiveOutcome {
  toast: LiveToast | null;
  /** the frame's own reads the frame makes stale */
  stale: readonly QueryKey[];
  /** the event, for the page areas to say which of their reads it makes stale */
  event: StaleEventRecord;
}

type BrokerType = Model<'BrokerType'>;
type BrokerStatus = Model<'BrokerStatus'>;

const SCENARIO_STATUSES = new Set(['CREATED', 'RUNNING', 'CANCELED', 'DONE', 'ERROR', 'UNKNOWN']);
const BROKER_TYPES = new Set<string>(['KAFKA', 'ARTEMIS', 'RABBITMQ', 'REDIS', 'NATS', 'TARANTOOL', 'ETCD', 'KSQLDB'] satisfies BrokerType[]);
const BROKER_STATUSES = new Set<string>(['CREATED', 'STARTED', 'RUNNING', 'ERROR'] satisfies BrokerStatus[]);

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isInt = (v: unknown) => typeof v === 'number' && Number.isInteger(v);
const isStr = (v: unknown) => typeof v === 'string';

const SCENARIO_EVENT: Record<string, Subtype> = {
  RUNNING: 'SCENARIO_STARTED',
  DONE: 'SCENARIO_DONE',
  CANCELED: 'SCENARIO_CANCELED',
  ERROR: 'SCENARIO_FAILED',
};

type LiveKey = KeyOf<typeof liveTexts>;
type Subtype = keyof (typeof liveTexts)['ru']['notifications']['subtype'];
const text = (key: Subtype, part: 'title' | 'message'): LiveKey => `notifications.subtype.${key}.${part}`;

/** Reads one frame body; null when it is to be dropped. */
export function routeLiveFrame(queue: string, body: string): LiveOutcome | null {
  let env: unknown;
  try {
    env = JSON.parse(body);
  } catch {
    return null;
  }
  if (!isObj(env) || env.type !== QUEUE_TYPE[queue] || !isObj(env.payload)) return null;
  const p = env.payload;
  switch (env.type) {
    case 'SCENARIO_STATUS': {
      if (!isInt(p.scenarioId) || !isStr(p.scenarioName) || !SCENARIO_STATUSES.has(p.status as string)) return null;
      const id = p.scenarioId as number;
      const stale: QueryKey[] = [];
      const live: StaleEventRecord = { type: 'SCENARIO_STATUS', payload: { scenarioId: id, scenarioName: p.scenarioName as string, status: p.status as string } };
      const event = SCENARIO_EVENT[p.status as string];
      if (!event) return { toast: null, stale, event: live };
      const kind: ToastKind = p.status === 'DONE' ? 'success' : p.status === 'ERROR' ? 'error' : p.status === 'CANCELED' ? 'warning' : 'info';
      return {
        toast: {
          kind,
          titleKey: text(event, 'title'),
          messageKey: text(event, 'message'),
          values: { scenarioName: p.scenarioName as string, errors: isStr(p.errorMessage) ? (p.errorMessage as string) : '' },
          opens: { scenario: id },
          duration: 8,
        },
        stale,
        event: live,
      };
    }
    case 'BROKER_STATUS': {
      if (!isStr(p.brokerName) || !BROKER_TYPES.has(p.brokerType as string) || !BROKER_STATUSES.has(p.status as string)) return null;
      const auto = p.autoDisabled === true;
      const event = auto ? 'BROKER_AUTO_DISABLED' : 'BROKER_STATUS_CHANGED';
      const kind: ToastKind = auto ? 'warning' : p.status === 'RUNNING' ? 'success' : p.status === 'ERROR' ? 'error' : 'info';
      return {
        toast: {
          kind,
          titleKey: text(event, 'title'),
          messageKey: text(event, 'message'),
          values: { brokerName: p.brokerName as string, brokerType: p.brokerType as string, status: p.status as string },
          opens: { broker: p.brokerName as string, brokerType: p.brokerType as string },
          duration: 8,
        },
        stale: [keys.brokers, keys.brokersOrder],
        event: {
          type: 'BROKER_STATUS',
          payload: { brokerName: p.brokerName as string, brokerType: p.brokerType as BrokerType, status: p.status as BrokerStatus },
        },
      };
    }
    case 'NOTIFICATION': {
      const args = p.messageArgs;
      if (!isInt(p.notificationId) || !isStr(p.sender) || !isStr(p.notificationType) || !isStr(p.notificationSubType) || !isObj(args)) return null;
      return { toast: null, stale: [keys.unreadNotifications], event: { type: 'NOTIFICATION', payload: { notificationId: p.notificationId as number } } };
    }
    default:
      return null;
  }
}

/** Connect headers of the frame's channel: none inside the shell; the stored token in a browser. */
export function liveConnectHeaders(insideShell: boolean, token: string | null): Record<string, string> {
  if (insideShell || !token) return {};
  return { Authorization: `Bearer ${token}` };
}
