// See bench/web/run. Opening times of the NATS JetStream pages' main
// screens: the built pages against the backend on loopback and nats-server
// -js from the peer harness. As in kafka.mjs, the same server is registered under one name
// more than there are openings and each round walks one of them, so every
// opened screen reads its data afresh while the page's code is warm; the
// time runs from the click to the second animation frame after the content
// is there. The first round (the last name) is not counted. The reference is
// "Добавить поток", a drawer that reads nothing.
import { entry, measureOpenings, names, openings, register } from './_openings.mjs';

const broker = (round) => `bench-nats-${round}`;
const at = (round, path) => entry(broker(round), path);
const STREAMS = '[data-screen="nats-streams"] tbody tr.ant-table-row';

const SCREENS = [
  { id: 'overview', open: broker, click: (r) => at(r, 'broker'), shown: '[data-screen="nats-broker"] [data-stat="maxMemory"]:not(:empty)' },
  { id: 'streams', click: (r) => at(r, 'all-streams'), shown: STREAMS },
  { id: 'stream', click: () => '[data-screen="nats-streams"] a.zevu-nats-stream-link[href$="/all-streams/jobs"]', shown: '[data-screen="nats-stream-overview"] [data-stat="msgs"]:not(:empty)' },
  { id: 'messages', click: () => '[data-screen="nats-stream"] .ant-tabs-tab[data-node-key="messages"] .ant-tabs-tab-btn', shown: '[data-screen="nats-stream-messages"] [data-mt-row]' },
  { id: 'stream-consumers', click: () => '[data-screen="nats-stream"] .ant-tabs-tab[data-node-key="consumers"] .ant-tabs-tab-btn', shown: '[data-screen="nats-stream-consumers"] tbody tr.ant-table-row' },
  { id: 'consumers', click: (r) => at(r, 'consumers'), shown: '[data-screen="nats-consumers"] tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить поток": reads nothing)', before: (r) => at(r, 'all-streams'), ready: STREAMS, click: () => '[data-screen="nats-streams"] .zevu-nats-add-stream', shown: '.zevu-nats-stream-drawer #nats-stream-name', leave: 'Escape' },
];

await measureOpenings({
  title: 'NATS JetStream pages',
  setting: 'backend and nats-server -js on loopback, the data read afresh',
  width: 16,
  peers: ['nats'],
  screens: SCREENS,
  async setUp(ctx) {
    for (const r of names()) await register(ctx, { type: 'NATS', name: broker(r), url: ctx.peers.nats.url });
    // One server behind every name: the stream, its 20 messages and its consumer are the same for all.
    const one = broker(0);
    await ctx.call('POST', `/core/nats/streams/${one}`, { name: 'jobs', config: { subjects: ['jobs.a', 'jobs.b'] } });
    for (let i = 0; i < 20; i++) {
      await ctx.call('POST', `/core/nats/messages/${one}/jobs/jobs.${i % 2 ? 'a' : 'b'}`, { type: 'NATS', payload: `{"n":${i}}`, headers: {}, params: [] });
    }
    await ctx.call('POST', `/core/nats/consumers/${one}`, { name: 'worker', streamName: 'jobs', config: { ackPolicy: 'explicit' } });
  },
  async start(page, { origin }) {
    await page.goto(`${origin}/ui/brokers/nats/${broker(openings)}/all-streams`);
    await page.locator(STREAMS).first().waitFor({ timeout: 60000 });
  },
});
