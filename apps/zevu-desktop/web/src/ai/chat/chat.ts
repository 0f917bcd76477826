// The page's one set of conversations, on the active provider.
import { createClient } from '../client';
import { getProviderState } from '../store';
import { abortableSleep, createChatEngine } from './engine';

function uuid(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export const newId = uuid;

export function activeProvider() {
  const s = getProviderState();
  return s.providers.find((p) => p.id === s.activeProviderId);
}

export const chatEngine = createChatEngine({
  now: () => Date.now(),
  clock: () => performance.now(),
  sleep: abortableSleep,
  uuid,
  provider: activeProvider,
  client: (p) => createClient(p),
});
