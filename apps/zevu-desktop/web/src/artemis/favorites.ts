// Artemis's favourites: addresses and queues; the dashboard shows each
// starred address, and each address holding a starred queue, with those
// queues below it, each queue opening its messages under its address.
import { getAllBrokerAddresses } from '../api/gen/operations';
import type { FamilyFavorites, FavoriteChild } from '../shared/favorites/favorites';
import { artemisPaths } from './paths';

export const artemisFavorites: FamilyFavorites = {
  kinds: { ADDRESS: 'address', QUEUE: 'queue' },
  question: 'queue',
  page: (f, parent) => (parent ? artemisPaths.queue(f.brokerName ?? '', parent, f.resourceName ?? '', 'messages') : null),
  tree: (favs, addresses) => {
    const queues = favs.filter((f) => f.type === 'QUEUE');
    const rows: FavoriteChild[] = favs.filter((f) => f.type === 'ADDRESS').map((f) => ({ key: `address:${f.resourceName}`, name: f.resourceName ?? '', favorite: f, resources: [] }));
    for (const a of addresses) {
      if (rows.some((r) => r.name === a.name)) continue;
      if (queues.some((q) => a.holds.includes(q.resourceName ?? ''))) rows.push({ key: `address:${a.name}`, name: a.name, resources: [] });
    }
    for (const r of rows) {
      const held = addresses.find((a) => a.name === r.name)?.holds ?? [];
      r.resources = queues.filter((q) => held.includes(q.resourceName ?? ''));
    }
    return rows;
  },
  holds: async (broker) =>
    ((await getAllBrokerAddresses({ brokerName: broker, page: 1, perPage: 100 })).addresses ?? []).map((a) => ({ name: a.name ?? '', holds: a.queueNames ?? [] })),
  sendTarget: (f, parent) => (f.type === 'QUEUE' && parent ? { variant: 'artemis-queue', broker: f.brokerName ?? '', name: f.resourceName ?? '', parent } : null),
  // An address is found through its queues.
  searched: (f) => f.type !== 'ADDRESS',
  info: (f) => ({
    flags: { isArtemis: true },
    addressName: f.type === 'ADDRESS' ? f.resourceName : undefined,
    lookUp: f.type === 'ADDRESS' ? f.resourceName : f.resourcePath,
  }),
};
