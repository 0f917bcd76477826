// The addresses of the NATS pages, built in one place.
import { brokerPage } from '../live/frameChannel';

const enc = encodeURIComponent;

export const STREAM_TABS = ['overview', 'messages', 'consumers', 'templates'] as const;
export type StreamTab = (typeof STREAM_TABS)[number];

export const natsPaths = {
  broker: (b: string) => `${brokerPage(b, 'NATS')}/broker`,
  streams: (b: string) => `${brokerPage(b, 'NATS')}/all-streams`,
  stream: (b: string, s: string, t?: StreamTab) => `${natsPaths.streams(b)}/${enc(s)}${t && t !== 'overview' ? `/${t}` : ''}`,
  consumers: (b: string) => `${brokerPage(b, 'NATS')}/consumers`,
};
