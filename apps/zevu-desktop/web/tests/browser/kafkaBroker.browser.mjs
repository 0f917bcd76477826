// Browser test of the Kafka pages against a real Kafka 4.3 broker (KRaft:
// the one the run's programs share, the CTest fixture kafka_shared; topics
// and group of this run's own there), for what the mock cluster of kafka.browser.mjs
// cannot serve: a topic's cleanup policy and the clearing of its records,
// sizes the cluster does not give, the message count of a topic just
// filled, a consumer group's page after an offset reset, a read's elapsed
// time and the live tail's bytes, a message's date type and formats; and
// the Schema Registry pages on a real registry (Apicurio, its Schema
// Registry interface). Each value the page
// shows is checked against what the server itself says: kcat, the broker's
// own tools (kafka-configs, kafka-consumer-groups, run from its jars), the
// registry's REST interface.
//
// Nothing here is skipped: without the backend, the peer starter, kcat, java
// or a broker that comes up, the test fails with the reason. The environment
// is harness.mjs's; screenshots go to ZEVU_ARTEFACTS.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { brokerTools, KCAT, sharedPrefix } from './kafkaTools.mjs';
import { artefacts, assert, backendBin, check, checkAccessibility as a11y, dist, finish, launchBrowser, LIMIT, settle, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';

const CLUSTER = 'real-kafka';
// This run's topics and group on the shared broker (the CTest fixture
// kafka_shared serves every program of the run).
const PREFIX = sharedPrefix('kb');
const T = Object.fromEntries(['plain', 'compacted', 'events', 'formats'].map((n) => [n, `${PREFIX}${n}`]));
const GROUP = `${PREFIX}audit`;
// While working on one check: ZEVU_KAFKA_ONLY=<regular expression> runs only
// the checks whose names match.
const ONLY = process.env.ZEVU_KAFKA_ONLY ? new RegExp(process.env.ZEVU_KAFKA_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

const base = (origin) => `${origin}/ui/brokers/kafka/${CLUSTER}`;

/** Picks `label` in the select whose list carries `popup`, opened from `trigger`. */
async function pick(page, trigger, popup, label) {
  const list = page.locator(`.${popup}:visible`);
  for (let i = 0; !(await list.isVisible()); i++) {
    if (i === 4) throw new Error(`the list ${popup} does not open`);
    if ((await trigger.locator('[role="combobox"]').first().getAttribute('aria-expanded')) !== 'true') await trigger.locator('.ant-select-selector').click();
    await list.waitFor({ timeout: LIMIT }).catch(() => {});
  }
  await list.locator(`.ant-select-item-option[title="${label}"]`).click();
  await waitFor(`"${label}" chosen`, async () => !(await list.isVisible()), LIMIT);
}

/** The text of the topic list's `column` (0: the star) in the row of `topic`. */
async function listCell(page, topic, column) {
  const row = page.locator('.zevu-kafka-topic-table tr.ant-table-row', { has: page.locator('.zevu-kafka-topic-link', { hasText: new RegExp(`^${topic}$`) }) });
  await row.waitFor({ timeout: LIMIT });
  return (await row.locator('td').nth(column).innerText()).trim();
}
const MESSAGES = 3;
const SIZE = 4;

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  if (!existsSync(backendBin)) throw new Error(`the backend ${backendBin} is not built: build the target zevu first`);
  if (!existsSync(KCAT)) throw new Error(`kcat is not installed at ${KCAT} (Debian package kcat)`);
  mkdirSync(artefacts, { recursive: true });

  const [peers, backend] = await Promise.all([startPeers(['kafka-shared', 'apicurio']), startBackend()]);
  const registry = async (method, path, body) => {
    const r = await fetch(peers.apicurio.url + path, { method, headers: { 'Content-Type': 'application/vnd.schemaregistry.v1+json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    if (!r.ok) throw new Error(`the registry answered ${method} ${path} with ${r.status} ${await r.text()}`);
    return r.json();
  };
  const avro = (name, fields = [{ name: 'id', type: 'int' }]) => JSON.stringify({ type: 'record', name, fields });
  const broker = brokerTools(peers['kafka-shared']);
  console.log(`backend on port ${backend.port}; Kafka ${peers['kafka-shared'].version} at ${peers['kafka-shared'].bootstrap}`);
  const seen = [];
  const server = await startPageServer(backend.port, seen, null);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));

  try {
    await backend.call('PUT', '/core/user/settings', { lang: 'EN' });
    // "plain": three partitions, the broker's default policy (delete);
    // "compacted": cleanup.policy=compact; "events": two partitions that a
    // group has read part of, for the group page and the message tab.
    broker.createTopic(T.plain, 3);
    broker.createTopic(T.compacted, 1, ['cleanup.policy=compact']);
    broker.createTopic(T.events, 2);
    for (const p of [0, 1, 2]) broker.produce(T.plain, p, Array.from({ length: 10 }, (_, i) => `p${p}-${i}|value ${p}.${i}`));
    broker.produce(T.compacted, 0, ['a|1', 'b|2']);
    for (const p of [0, 1]) broker.produce(T.events, p, Array.from({ length: 10 }, (_, i) => `e${p}-${i}|{"n":${i},"p":${p}}`));
    broker.commitGroup(GROUP, T.events, 2);

    await registry('POST', `/subjects/${T.events}-value/versions`, { schema: avro('Event') });
    await registry('POST', `/subjects/${T.events}-value/versions`, { schema: avro('Event', [{ name: 'id', type: 'int' }, { name: 'note', type: ['null', 'string'], default: null }]) });
    const added = await backend.call('POST', '/core/brokers/management', {
      type: 'KAFKA', name: CLUSTER, bootstrapServers: peers['kafka-shared'].bootstrap,
      schemaRegistryProperties: { url: peers.apicurio.url, security: { type: 'NO_AUTH' }, forceDelete: false },
    });
    assert(added.status === 200 && added.body.enabled === true, `the cluster was not registered: ${JSON.stringify(added)}`);
    await waitFor('the backend to list the topics', async () => {
      const r = await backend.call('GET', `/core/topics/${CLUSTER}?page=1&perPage=100`);
      return [T.plain, T.compacted, T.events].every((n) => (r.body?.topics ?? []).some((t) => t.name === n));
    }, LIMIT);

    await run('the topic list: sizes not known, message counts as kcat reads them, a topic just filled with its new count', async () => {
      await page.goto(`${base(origin)}/all-topics?q=${PREFIX}`);
      const filled = String(broker.records(T.plain).length);
      await waitFor(`plain with the ${filled} messages kcat reads`, async () => (await listCell(page, T.plain, MESSAGES)) === filled, LIMIT);
      // The cluster gives no sizes: none is shown as 0.
      for (const topic of [T.plain, T.compacted, T.events]) assert((await listCell(page, topic, SIZE)) === 'not known', `${topic}'s size: ${await listCell(page, topic, SIZE)}`);
      assert((await page.locator('.zevu-kafka-topic-table td', { hasText: '0 Bytes' }).count()) === 0, 'a size shows as 0 Bytes');
      await page.screenshot({ path: join(artefacts, 'kafka-real-topics.png') });
      await a11y(page, 'kafka-real-topics');
      // Filled now, with the catalogue already loaded: the list shows the new count at its next read.
      broker.produce(T.plain, 1, Array.from({ length: 10 }, (_, i) => `more-${i}|more ${i}`));
      const want = String(broker.records(T.plain).length);
      assert(want === '40', `kcat reads ${want} records of plain`);
      await page.reload();
      await waitFor(`plain with ${want} messages in the list`, async () => (await listCell(page, T.plain, MESSAGES)) === want, LIMIT);
    });

    await run('a topic\'s overview: the cleanup policy the broker reports, segment figures not known; clearing offered only for delete', async () => {
      assert(broker.cleanupPolicy(T.compacted) === 'compact', 'the broker does not report compact');
      await page.goto(`${base(origin)}/all-topics/${T.compacted}`);
      const overview = page.locator('[data-screen="kafka-topic-overview"]');
      await overview.locator('[data-stat="policy"]', { hasText: 'Compact' }).waitFor({ timeout: LIMIT });
      assert((await overview.getByRole('button', { name: /Clear the messages of partition/ }).count()) === 0, 'a compacted topic offers clearing a partition');
      await page.getByRole('button', { name: 'Topic actions' }).click();
      const item = page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Clear messages' });
      await item.waitFor({ timeout: LIMIT });
      assert((await item.getAttribute('aria-disabled')) === 'true', 'a compacted topic offers clearing its messages');
      await page.keyboard.press('Escape');

      assert(broker.cleanupPolicy(T.plain) === 'delete', 'the broker does not report delete');
      await page.goto(`${base(origin)}/all-topics/${T.plain}`);
      await overview.locator('[data-stat="policy"]', { hasText: 'Delete' }).waitFor({ timeout: LIMIT });
      await overview.locator('[data-stat="messages"]', { hasText: '40' }).waitFor({ timeout: LIMIT });
      for (const stat of ['segmentSize', 'segmentCount']) {
        const text = (await overview.locator(`[data-stat="${stat}"] .zevu-kafka-stat-value`).innerText()).trim();
        assert(text === 'not known', `${stat}: ${text}`);
      }
      await page.getByRole('button', { name: 'Topic actions' }).click();
      await item.waitFor({ timeout: LIMIT });
      assert((await item.getAttribute('aria-disabled')) !== 'true', 'a topic of the delete policy does not offer clearing');
      await page.keyboard.press('Escape');
      await page.screenshot({ path: join(artefacts, 'kafka-real-topic-overview.png') });
      await a11y(page, 'kafka-real-topic-overview');
    });

    await run('records cleared from a partition and then from the whole topic, as kcat then reads them', async () => {
      await page.goto(`${base(origin)}/all-topics/${T.plain}`);
      const overview = page.locator('[data-screen="kafka-topic-overview"]');
      await overview.getByRole('button', { name: 'Clear the messages of partition 1' }).click();
      const dialog = page.locator('.zevu-confirm');
      await dialog.getByText('Are you sure you want to clear the messages?').waitFor({ timeout: LIMIT });
      await a11y(page, 'kafka-real-clear-partition');
      await dialog.locator('.ant-btn-primary').click();
      await toast(page, `Messages of ${T.plain} cleared`);
      // Partition 1 is empty from its start on; its neighbours keep theirs.
      await waitFor('kcat to read no record of partition 1', () => broker.records(T.plain, 1).length === 0, LIMIT);
      assert(broker.records(T.plain, 0).length === 10 && broker.records(T.plain, 2).length === 10, 'a partition not asked for lost records');
      const row1 = overview.locator('.zevu-kafka-partitions tbody tr.ant-table-row').nth(1);
      await waitFor('partition 1 shown empty (first offset 20, next 20)', async () => {
        const cells = await row1.locator('td').allInnerTexts();
        return cells[0] === '1' && cells[2] === '20' && cells[3] === '20' && cells[4] === '0';
      }, LIMIT);
      await overview.locator('[data-stat="messages"]', { hasText: /^Message count\s*20$/ }).waitFor({ timeout: LIMIT });

      // The list's row menu clears every partition.
      await page.goto(`${base(origin)}/all-topics?q=${T.plain}`);
      await page.getByRole('button', { name: `Actions of ${T.plain}`, exact: true }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Clear messages' }).click();
      await dialog.getByText('Are you sure you want to delete the topic’s messages?').waitFor({ timeout: LIMIT });
      await dialog.locator('.ant-btn-primary').click();
      await toast(page, `Messages of ${T.plain} cleared`);
      await waitFor('kcat to read no record of plain', () => broker.records(T.plain).length === 0, LIMIT);
      await waitFor('plain with 0 messages in the list', async () => (await listCell(page, T.plain, MESSAGES)) === '0', LIMIT);
      // A compacted topic has no such entry in its row menu.
      await page.goto(`${base(origin)}/all-topics?q=${T.compacted}`);
      await page.getByRole('button', { name: `Actions of ${T.compacted}`, exact: true }).click();
      await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Delete the topic' }).waitFor({ timeout: LIMIT });
      assert((await page.locator('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu-item', { hasText: 'Clear messages' }).count()) === 0, 'the row menu of a compacted topic offers clearing');
      await page.keyboard.press('Escape');
    });

    await run('a consumer group: its page shows the broker\'s offsets, and the new ones right after a reset, without a reload', async () => {
      const before = broker.committed(GROUP, T.events);
      assert(before[0]?.current === 2 && before[1]?.current === 2, `the group's offsets: ${JSON.stringify(before)}`);
      await page.goto(`${base(origin)}/consumer-groups/${GROUP}`);
      const group = page.locator('[data-screen="kafka-group"]');
      const lag = group.locator('.zevu-kafka-stat', { hasText: 'Total lag' }).locator('.zevu-kafka-stat-value');
      await waitFor('the lag the broker reports (16)', async () => (await lag.innerText()).trim() === String(before[0].lag + before[1].lag), LIMIT);
      const topicRow = group.locator('tbody tr.ant-table-row', { hasText: T.events }).first();
      await topicRow.locator('.ant-table-row-expand-icon').click();
      const partitionCells = async (p) => group.locator('.ant-table-expanded-row tbody tr.ant-table-row').nth(p).locator('td').allInnerTexts();
      await waitFor('partition 0 at offset 2 of 10', async () => {
        const c = await partitionCells(0);
        return c[0] === '0' && c[3] === '8' && c[4] === '2' && c[5] === '10';
      }, LIMIT);

      await page.evaluate(() => (window.__beforeReset = true));
      await group.getByRole('button', { name: 'Reset offsets', exact: true }).click();
      const dialog = page.locator('.zevu-kafka-reset-dialog');
      await dialog.getByText(`Reset the offsets of group ${GROUP}`).waitFor({ timeout: LIMIT });
      await pick(page, dialog.locator('.ant-form-item', { has: page.getByLabel('Reset type') }), 'zevu-kafka-reset-types', 'LATEST');
      await a11y(page, 'kafka-real-group-reset');
      await dialog.getByRole('button', { name: 'Confirm', exact: true }).click();
      await toast(page, `Offsets of consumer group ${GROUP} reset`);
      await dialog.waitFor({ state: 'detached', timeout: LIMIT });
      const after = broker.committed(GROUP, T.events);
      assert(after[0]?.current === 10 && after[1]?.current === 10 && after[0].lag === 0, `the broker's offsets after the reset: ${JSON.stringify(after)}`);
      // The page reads the group again by itself; no reload.
      await waitFor('the page to show lag 0', async () => (await lag.innerText()).trim() === '0', LIMIT);
      await waitFor('partition 0 at offset 10', async () => {
        const c = await partitionCells(0);
        return c[3] === '0' && c[4] === '10' && c[5] === '10';
      }, LIMIT);
      assert(await page.evaluate(() => window.__beforeReset === true), 'the page was loaded again');
      await page.screenshot({ path: join(artefacts, 'kafka-real-group.png') });
      await a11y(page, 'kafka-real-group');
    });

    await run('the message tab: the elapsed time is the read\'s own and the bytes consumed those kcat reads', async () => {
      const records = broker.records(T.events);
      assert(records.length === 20, `kcat reads ${records.length} records of events`);
      const bytes = records.reduce((n, r) => n + r.keySize + r.valueSize, 0);
      const answered = page.waitForResponse((r) => r.url().includes(`/core/kafka/messages/${CLUSTER}/${T.events}?`), { timeout: LIMIT });
      const t0 = Date.now();
      await page.goto(`${base(origin)}/all-topics/${T.events}/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      const response = await answered;
      const body = await response.json();
      const wall = Date.now() - t0;
      const status = page.locator('.zevu-kafka-status-line');
      await status.locator('.zevu-kafka-read-count', { hasText: '20 messages read' }).waitFor({ timeout: LIMIT });
      const text = await status.innerText();
      const elapsed = Number(/Elapsed time: (\d+) ms/.exec(text)?.[1]);
      assert(elapsed === body.metadata.elapsedMs && elapsed > 0 && elapsed <= wall, `elapsed ${elapsed} ms shown, the answer says ${body.metadata.elapsedMs}, the read took ${wall} ms: ${text}`);
      assert(text.includes(`Bytes consumed: ${bytes} Bytes`), `kcat reads ${bytes} bytes of keys and values: ${text}`);
      await page.screenshot({ path: join(artefacts, 'kafka-real-messages.png') });
      await a11y(page, 'kafka-real-messages');
    });

    await run('a message\'s details: the date type and the key and value formats, as the broker and the registry have them', async () => {
      // Records as a Schema Registry serialiser writes them (a zero byte,
      // the schema's id in four bytes, the Avro payload), JSON and plain
      // text, written by kcat with delimiters no record holds.
      const { id } = await registry('POST', `/subjects/${T.formats}-value/versions`, { schema: avro('Format') });
      assert(id > 0 && id < 0x1e, `the registry gave id ${id}`);
      const framed = Buffer.from([0, 0, 0, 0, id, 0x54]);  // {"id": 42}
      broker.createTopic(T.formats, 1);
      const input = Buffer.concat([
        Buffer.from('f-0\x1f'), framed, Buffer.from('\x1e'),
        Buffer.from('f-1\x1f{"order":1}\x1e'),
        Buffer.from('{"k":2}\x1fplain text\x1e'),
      ]);
      broker.kcat(['-P', '-t', T.formats, '-p', '0', '-D', '\\x1e', '-K', '\\x1f'], input);
      const sizes = broker.records(T.formats).map((r) => r.valueSize);
      assert(JSON.stringify(sizes) === '[6,11,10]', `kcat reads value sizes ${sizes}`);
      const types = broker.kcat(['-C', '-t', T.formats, '-o', 'beginning', '-e', '-q', '-f', '%T\n']).split('\n').filter(Boolean);
      assert(types.length === 3 && types.every((t) => Number(t) > 0), `kcat reads the times ${types}`);
      const byId = await registry('GET', `/schemas/ids/${id}`);
      assert((byId.schemaType ?? 'AVRO') === 'AVRO', `the registry types id ${id} as ${byId.schemaType}`);

      await page.goto(`${base(origin)}/all-topics/${T.formats}/messages?limit=20&page=1&seekDirection=FORWARD&seekType=OFFSET&searchDepth=5000`);
      await page.locator('.zevu-mt[data-rows="3"][data-loading="false"]').waitFor({ timeout: LIMIT });
      const facts = async (n) => {
        const row = page.locator('.zevu-mt [data-mt-row]').nth(n);
        await row.click();
        const detail = page.locator(`.zevu-kafka-detail[data-offset="${n}"]`);
        await detail.waitFor({ timeout: LIMIT });
        const terms = await detail.locator('.zevu-kafka-detail-facts dt').allInnerTexts();
        const values = await detail.locator('.zevu-kafka-detail-facts dd').allInnerTexts();
        return { row, detail, got: Object.fromEntries(terms.map((t, i) => [t.trim(), values[i].trim()])) };
      };
      // The broker stamps a record with the producer's time unless the topic says otherwise.
      const want = [
        { 'Date type': 'CREATE_TIME', 'Key format': 'UNKNOWN', 'Value format': 'AVRO' },
        { 'Date type': 'CREATE_TIME', 'Key format': 'UNKNOWN', 'Value format': 'JSON' },
        { 'Date type': 'CREATE_TIME', 'Key format': 'JSON', 'Value format': 'UNKNOWN' },
      ];
      for (let n = 0; n < want.length; n++) {
        const { row, detail, got } = await facts(n);
        for (const [term, value] of Object.entries(want[n])) assert(got[term] === value, `record ${n}: ${term} shows "${got[term]}", not ${value}: ${JSON.stringify(got)}`);
        if (n === 0) {
          await settle(page);
          await page.screenshot({ path: join(artefacts, 'kafka-real-message-formats.png') });
          await a11y(page, 'kafka-real-message-formats');
        }
        await row.click();
        await detail.waitFor({ state: 'detached', timeout: LIMIT });
      }
    });

    await run('the live tail: the bytes consumed add up over its cycles, as kcat reads the records', async () => {
      const consuming = [];
      const onSocket = (ws) => ws.on('framereceived', (f) => String(f.payload).includes('"CONSUMING"') && consuming.push(Date.now()));
      page.on('websocket', onSocket);
      try {
        await page.goto(`${base(origin)}/all-topics/${T.events}/messages?limit=20&page=1&seekDirection=TAILING&seekType=OFFSET&searchDepth=5000`);
        await page.getByRole('button', { name: 'Start', exact: true }).click();
        const screen = page.locator('[data-screen="kafka-topic-messages"]');
        await page.locator('[data-screen="kafka-topic-messages"][data-live="live"]').waitFor({ timeout: LIMIT });
        await waitFor('the tail reading from the end', () => consuming.length > 0, LIMIT);
        const end = broker.records(T.events).length;
        broker.produce(T.events, 0, ['tail-1|first record', 'tail-2|second']);
        broker.produce(T.events, 1, ['tail-3|third one']);
        await screen.locator('.zevu-kafka-read-count', { hasText: '3 messages read' }).waitFor({ timeout: LIMIT });
        const tail = broker.records(T.events).filter((r) => r.offset >= 10);
        assert(broker.records(T.events).length === end + 3 && tail.length === 3, `kcat reads ${tail.length} new records`);
        const bytes = tail.reduce((n, r) => n + r.keySize + r.valueSize, 0);
        // Cycles that read nothing come after the records: the figure stays.
        const cycles = consuming.length;
        await waitFor('two more cycles of the tail', () => consuming.length >= cycles + 2, LIMIT);
        const text = await screen.locator('.zevu-kafka-status-line').innerText();
        assert(text.includes(`Bytes consumed: ${bytes} Bytes`), `kcat reads ${bytes} bytes of keys and values: ${text}`);
        await page.screenshot({ path: join(artefacts, 'kafka-real-live.png') });
        await page.getByRole('button', { name: 'Stop', exact: true }).click();
        await page.locator('[data-screen="kafka-topic-messages"][data-live="idle"]').waitFor({ timeout: LIMIT });
      } finally {
        page.off('websocket', onSocket);
      }
    });

    await run('the Schema Registry on Apicurio: subjects as the registry lists them, a subject made in the drawer stored there, its versions', async () => {
      const subjectRow = (name) => page.locator('.zevu-kafka-sr-table tbody tr', { has: page.locator('a', { hasText: new RegExp(`^${name}$`) }) });
      await page.goto(`${base(origin)}/schema-registry`);
      await subjectRow(`${T.events}-value`).waitFor({ timeout: LIMIT });
      const latest = await registry('GET', `/subjects/${T.events}-value/versions/latest`);
      const cells = (await subjectRow(`${T.events}-value`).locator('td').allInnerTexts()).map((c) => c.trim());
      // Apicurio answers Avro without a type: the page says AVRO, read from the schema.
      assert(latest.schemaType === undefined && cells[0] === 'AVRO' && cells[3] === String(latest.version) && cells[4] === '2', `row: ${cells}; the registry: ${JSON.stringify(latest)}`);
      await page.screenshot({ path: join(artefacts, 'kafka-real-sr-subjects.png') });
      await a11y(page, 'kafka-real-sr-subjects');

      await page.locator('.zevu-kafka-sr-add').click();
      const drawer = page.locator('.zevu-kafka-sr-create');
      await drawer.waitFor({ timeout: LIMIT });
      const choose = async (id, value) => {
        await drawer.locator(`.ant-select:has(#${id})`).click();
        await page.locator('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option', { hasText: new RegExp(`^${value}$`) }).click();
      };
      await choose('sr-format', 'AVRO');
      await choose('sr-strategy', 'Topic Name');
      await drawer.getByLabel('Topic', { exact: true }).fill(T.plain);
      await drawer.locator('.monaco-editor').click();
      await page.keyboard.insertText(avro('Plain'));
      await page.waitForFunction((want) => document.querySelector('#sr-generated')?.value === want, `${T.plain}-value`, { timeout: LIMIT, polling: 100 });
      await a11y(page, 'kafka-real-sr-create');
      await drawer.getByRole('button', { name: 'Create', exact: true }).click();
      await toast(page, 'The schema version was created');
      await drawer.waitFor({ state: 'hidden', timeout: LIMIT });
      await subjectRow(`${T.plain}-value`).waitFor({ timeout: LIMIT });
      const stored = await registry('GET', `/subjects/${T.plain}-value/versions/latest`);
      assert(JSON.parse(stored.schema).name === 'Plain' && stored.version === 1, `stored: ${JSON.stringify(stored)}`);

      await subjectRow(`${T.events}-value`).locator('a').click();
      const facts = page.locator('.zevu-kafka-sr-props');
      await facts.waitFor({ timeout: LIMIT });
      await waitFor('the subject\'s facts', async () => /Current version\s+2/.test(await facts.innerText()) && /Type\s+AVRO/.test(await facts.innerText()), LIMIT);
      await page.getByRole('tab', { name: 'All versions' }).click();
      const listed = await registry('GET', `/subjects/${T.events}-value/versions`);
      await page.waitForFunction((n) => document.querySelectorAll('.zevu-kafka-sr-versions tbody tr.ant-table-row').length === n, listed.length, { timeout: LIMIT, polling: 100 });
      await page.locator('[data-screen="kafka-sr-versions"] .ant-spin-spinning').waitFor({ state: 'detached', timeout: LIMIT });
      await page.screenshot({ path: join(artefacts, 'kafka-real-sr-versions.png') });
      await a11y(page, 'kafka-real-sr-versions');
    });

    await run('no page error on the way', async () => {
      assert(errors.length === 0, `page errors: ${errors.join('\n')}`);
    });
  } catch (e) {
    console.log(`FAIL the set-up\n     ${String(e.stack || e).split('\n').join('\n     ')}`);
    process.exitCode = 1;
  } finally {
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
  }
}

await main().catch((e) => {
  console.log(`FAIL ${String(e.stack || e)}`);
  process.exitCode = 1;
});
finish();
