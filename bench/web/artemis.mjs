// See bench/web/run. Opening times of the ActiveMQ Artemis pages' main
// screens: the built pages against the backend on loopback and the Jolokia
// fake of the peer harness (Debian has no Artemis). As in rabbitmq.mjs, the
// fake is registered under one name more than there are openings and each
// round walks one of them, so every opened screen reads its data afresh
// while the page's code is warm; the time runs from the click to the second
// animation frame after the content is there. The first round (the last
// name) is not counted. The reference is "Добавить адрес", a form that
// reads nothing.
import { entry, measureOpenings, names, openings, register } from './_openings.mjs';

const broker = (round) => `bench-artemis-${round}`;
const at = (round, path) => entry(broker(round), path);
const ADDRESSES = '[data-screen="artemis-addresses"] .zevu-artemis-address-table tbody tr.ant-table-row';

const SCREENS = [
  { id: 'overview', open: broker, click: (r) => at(r, 'broker'), shown: '[data-screen="artemis-broker"] [data-stat="version"]:not(:empty)' },
  { id: 'addresses', click: (r) => at(r, 'all-addresses'), shown: ADDRESSES },
  { id: 'queues', click: () => '[data-screen="artemis-addresses"] a.zevu-artemis-address-link[href$="/all-addresses/orders/all-queues"]', shown: '[data-screen="artemis-queues"] .zevu-artemis-queue-table tbody tr.ant-table-row' },
  { id: 'messages', click: () => '[data-screen="artemis-queues"] a.zevu-artemis-queue-link[href*="/all-queues/orders/messages"]', shown: '[data-screen="artemis-queue-messages"] [data-mt-row]' },
  { id: 'consumers', click: (r) => at(r, 'consumers'), shown: '[data-screen="artemis-consumers"] .zevu-artemis-consumers tbody tr.ant-table-row' },
  { id: 'reference', note: '   ("Добавить адрес": reads nothing)', before: (r) => at(r, 'all-addresses'), ready: ADDRESSES, click: () => '[data-screen="artemis-addresses"] .zevu-artemis-toolbar-end .ant-btn-primary', shown: '[data-screen="artemis-create-address"] #artemis-address-name' },
];

await measureOpenings({
  title: 'ActiveMQ Artemis pages',
  setting: 'backend and the Jolokia fake on loopback, the data read afresh',
  peers: ['jolokia'],
  screens: SCREENS,
  async setUp(ctx) {
    const { jolokia } = ctx.peers;
    for (const r of names()) await register(ctx, { type: 'ARTEMIS', name: broker(r), url: jolokia.url, username: jolokia.user, password: jolokia.password });
    // One broker model behind every name: an address with a queue of 20
    // messages, a few more addresses, and one consumer.
    const fakeHost = new URL(jolokia.url.replace(/^tcp:/, 'http:')).hostname;
    const fake = async (path, body) => {
      const r = await fetch(`http://${fakeHost}:8161${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      if (!r.ok) throw new Error(`fake ${path}: ${r.status} ${await r.text()}`);
    };
    const one = broker(0);
    await ctx.call('POST', `/core/artemis/addresses/${one}/orders`, ['ANYCAST']);
    await ctx.call('POST', `/core/artemis/queues/${one}/orders/orders?routingType=ANYCAST&durable=true`);
    for (let i = 0; i < 10; i++) await ctx.call('POST', `/core/artemis/addresses/${one}/bench-${i}`, ['MULTICAST']);
    await fake('/_fake/messages', { address: 'orders', queue: 'orders', count: 20, body: '{"n":{n}}', durable: true });
    await fake('/_fake/state', { consumers: [{ consumerID: 7, connectionID: 'conn-1', sessionID: 'sess-1', queueName: 'orders', browseOnly: false, creationTime: Date.now(), deliveringCount: 0 }] });
  },
  async start(page, { origin }) {
    await page.goto(`${origin}/ui/brokers/artemis/${broker(openings)}/all-addresses`);
    await page.locator(ADDRESSES).first().waitFor({ timeout: 60000 });
  },
});
