// The page areas of the interface, one manifest each (see the web README,
// "Adding a page area"). The side menu shows the areas' entries in this order,
// and the broker type selector the families in this order.
import type { AnyArea } from './frame/manifest';
import ai from './ai/manifest';
import apiClient from './apiClient/manifest';
import artemis from './artemis/manifest';
import brokers from './brokers/manifest';
import dashboard from './dashboard/manifest';
import databases from './databases/manifest';
import etcd from './etcd/manifest';
import help from './help/manifest';
import kafka from './kafka/manifest';
import management from './management/manifest';
import nats from './nats/manifest';
import notifications from './notifications/manifest';
import profile from './profile/manifest';
import rabbitmq from './rabbitmq/manifest';
import redis from './redis/manifest';
import scenarios from './scenarios/manifest';
import tarantool from './tarantool/manifest';

export const AREAS: readonly AnyArea[] = [
  dashboard,
  scenarios,
  databases,
  apiClient,
  brokers,
  kafka,
  artemis,
  rabbitmq,
  redis,
  nats,
  etcd,
  tarantool,
  management,
  notifications,
  ai,
  help,
  profile,
];
