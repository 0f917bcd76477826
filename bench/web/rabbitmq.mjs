// See bench/web/run. Opening times of the RabbitMQ pages' main screens: the
// built pages against the backend on loopback and rabbitmq-server from the
// peer harness. As in kafka.mjs, the same server is registered under one name
// more than there are openings and each round walks one of them, so every
// opened screen reads its data afresh while the page's code is warm; the
// time runs from the click to the second animation frame after the content
// is there. The first round (the last name) is not counted. The reference is
// "Добавить очередь", a drawer that reads nothing.
import { entry, measureOpenings, names, openings, register } from './_openings.mjs';

const broker = (round) => `bench-rabbit-${round}`;
const at = (round, path) => entry(broker(round), path);
const QUEUES = '[data-screen="rabbitmq-queues"] tbody tr.ant-table-row';

const SCREENS = [
  { id: 'overview', open: broker, click: (r) => at(r, 'broker'), shown: '[data-screen="rabbitmq-broker"] [data-stat="version"]:not(:empty)' },
  { id: 'queues', click: (r) => at(r, 'all-queues'), shown: QUEUES },
  { id: 'messages', click: () => '[data-screen="rabbitmq-queues"] a.zevu-rabbit-queue-link[href*="/all-queues/jobs/"]', shown: '[data-screen="rabbitmq-queue-messages"] [data-mt-row]' },
  { id: 'queue-tab', click: () => '[data-screen="rabbitmq-queue"] .ant-tabs-tab[data-node-key="overview"] .ant-tabs-tab-btn', shown: '[data-screen="rabbitmq-queue-overview"] [data-stat="name"]:not(:empty)' },
  { id: 'exchanges', click: (r) => at(r, 'all-exchanges'), shown: '[data-screen="rabbitmq-exchanges"] tbody tr.ant-table-row' },
  { id: 'consumers', click: (r) => at(r, 'consumers'), shown: '[data-screen="rabbitmq-consumers"] .ant-table-placeholder, [data-screen="rabbitmq-consumers"] tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить очередь": reads nothing)', before: (r) => at(r, 'all-queues'), ready: QUEUES, click: () => '[data-screen="rabbitmq-queues"] .zevu-rabbit-add-queue', shown: '.zevu-rabbit-create-queue #rabbit-queue-name', leave: 'Escape' },
];

await measureOpenings({
  title: 'RabbitMQ pages',
  setting: 'backend and rabbitmq-server on loopback, the data read afresh',
  peers: ['rabbitmq'],
  screens: SCREENS,
  async setUp(ctx) {
    const rabbit = ctx.peers.rabbitmq;
    for (const r of names()) {
      await register(ctx, { type: 'RABBITMQ', name: broker(r), host: rabbit.host, port: Number(rabbit.port), vhost: '/', managementPluginUrl: rabbit.management, username: rabbit.user, password: rabbit.password });
    }
    const one = broker(0);
    await ctx.call('POST', `/core/rabbitmq/queues/${one}/jobs`, { type: 'CLASSIC', durable: true, exclusive: false, autoDelete: false });
    for (let i = 0; i < 20; i++) {
      await ctx.call('POST', `/core/rabbitmq/messages/${one}/ROUTING_KEY?routingKey=jobs`, { type: 'RABBITMQ', payload: `{"n":${i}}`, headers: {}, properties: {}, params: [], deliveryMode: 'PERSISTENT', payloadEncoding: 'STRING' });
    }
  },
  async start(page, { origin }) {
    await page.goto(`${origin}/ui/brokers/rabbitmq/${broker(openings)}/all-queues`);
    await page.locator(QUEUES).first().waitFor({ timeout: 60000 });
  },
});
