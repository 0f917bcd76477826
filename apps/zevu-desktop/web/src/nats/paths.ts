// What other areas may use of the NATS pages: their addresses, built in one
// place, and the prefix of their query keys.
import { brokersPaths } from '../brokers/paths';
import { natsKeys } from './keys';

const enc = encodeURIComponent;

export const STREAM_TABS = ['overview', 'messages', 'consumers', 'templates'] as const;
export type StreamTab = (typeof STREAM_TABS)[number];

export const natsPaths = {
  broker: (b: string) => `${brokersPaths.broker('NATS', b)}/broker`,
  streams: (b: string) => `${brokersPaths.broker('NATS', b)}/all-streams`,
  stream: (b: string, s: string, t?: StreamTab) => `${natsPaths.streams(b)}/${enc(s)}${t && t !== 'overview' ? `/${t}` : ''}`,
  consumers: (b: string) => `${brokersPaths.broker('NATS', b)}/consumers`,
};

/** The prefix of the area's query keys (of one broker's reads, given its name). */
export const natsKeyPrefix = natsKeys.all;
