// See bench/web/run. Opening times of the Kafka component screens (Kafka
// Connect's connectors and a connector, ksqlDB's streams and a stream) and
// of the release-notes dialog: the built pages against the backend on
// loopback, librdkafka's mock cluster and our Kafka Connect and ksqlDB fakes
// (all from the peer harness). The pages load once; the same cluster is
// registered under one name more than there are openings, and each round
// walks one of them, so every opened screen reads its data afresh while the
// page's code is warm. The time runs in the page from the click that opens
// a screen to the second animation frame after its content is there. The
// first round (the last name) loads the screens' code and is not counted.
// The reference is the user menu opening (it reads nothing).
import { entry, measureOpenings, names, openings, register } from './_openings.mjs';

async function fakeCall(url, method, path, body) {
  const r = await fetch(url + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  if (!r.ok) throw new Error(`${method} ${url}${path}: ${r.status} ${await r.text()}`);
}

const cluster = (round) => `bench-parts-${round}`;
const at = (round, path) => entry(cluster(round), path);
const CONNECTORS = 12;
const STREAMS = 12;
const CONNECTOR_ROWS = '.zevu-kafka-connect-table tbody tr.ant-table-row';

const SCREENS = [
  { id: 'connectors', open: cluster, click: (r) => at(r, 'kafka-connect'), shown: CONNECTOR_ROWS },
  { id: 'connector', click: () => `${CONNECTOR_ROWS} a`, shown: '.zevu-kafka-connect-tasks tbody tr.ant-table-row' },
  { id: 'ksqldb', click: (r) => at(r, 'ksqldb'), shown: '.zevu-kafka-ksql-streams tbody tr.ant-table-row' },
  { id: 'stream', click: () => '.zevu-kafka-ksql-streams tbody tr.ant-table-row a', shown: '[data-screen="kafka-ksql-overview"]' },
  { id: 'notes', click: () => '.zevu-version', shown: '.zevu-notes-latest [data-version]', leave: 'Escape', focusIn: '.zevu-notes-latest' },
  { id: 'reference', note: '   (the user menu: reads nothing)', click: () => '.zevu-user-menu', shown: '.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', leave: 'Escape' },
];

await measureOpenings({
  title: 'Kafka component screens and the release notes',
  setting: 'backend and fakes on loopback, the data read afresh',
  peers: ['kafka-mock', 'connect', 'ksqldb'],
  screens: SCREENS,
  async setUp(ctx) {
    const connect = ctx.peers.connect.url;
    const ksqldb = ctx.peers.ksqldb.url;
    for (let i = 0; i < CONNECTORS; i++) {
      const name = `sink-${String(i).padStart(2, '0')}`;
      await fakeCall(connect, 'POST', '/connectors', { name, config: { 'connector.class': 'FileStreamSinkConnector', topics: `t${i}`, file: `/tmp/${name}`, 'tasks.max': '3' } });
    }
    const statements = Array.from({ length: STREAMS }, (_, i) => `CREATE STREAM S${String(i).padStart(2, '0')} (ID INT, NAME STRING) WITH (KAFKA_TOPIC='s${i}', VALUE_FORMAT='JSON');`);
    await fakeCall(ksqldb, 'POST', '/ksql', { ksql: statements.join('\n') });
    for (const r of names()) {
      await register(ctx, {
        type: 'KAFKA',
        name: cluster(r),
        bootstrapServers: ctx.peers['kafka-mock'].bootstrap,
        kafkaConnectProperties: { url: connect, security: { type: 'NO_AUTH' } },
        ksqlDbProperties: { url: ksqldb, security: { type: 'NO_AUTH' } },
      });
    }
  },
  async start(page, { origin }) {
    await page.goto(`${origin}/ui/brokers/kafka/${cluster(openings)}/kafka-connect`);
    await page.locator(CONNECTOR_ROWS).first().waitFor({ timeout: 60000 });
  },
});
