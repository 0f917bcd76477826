// Browser test of the ActiveMQ Artemis pages against a real broker
// (ActiveMQ Artemis 2.40 from the peer harness, its own Jolokia with the
// access rules `artemis create` writes), as a user clicks: the overview's
// figures as the broker reports them (the disk store's use in percent);
// a live consumer (a STOMP connection of the test's own) listed and closed
// from the consumers page, after which the broker lists it no more and its
// connection ends. Every value is checked against the broker's own
// Jolokia. Nothing is skipped: without the backend, the peer starter or a
// broker that comes up, the test fails with the reason.
import { request } from 'node:http';
import { connect } from 'node:net';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artefacts, assert, check, checkAccessibility, dist, finish, launchBrowser, LIMIT, notedToasts, startBackend, startPageServer, startPeers, toast, waitFor } from './harness.mjs';

const BROKER = 'real-artemis';
const ONLY = process.env.ZEVU_ARTEMIS_ONLY ? new RegExp(process.env.ZEVU_ARTEMIS_ONLY) : null;
const run = (name, fn) => (!ONLY || ONLY.test(name) ? check(name, fn) : undefined);

/** A POST to the broker's Jolokia with the administrator's login and an origin its rules admit: the answer's "value". */
function jolokia(a, body) {
  const url = new URL(a.jolokia);
  const text = JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const rq = request(
      {
        host: url.hostname,
        port: url.port,
        path: url.pathname,
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), Origin: a.origin, Authorization: `Basic ${Buffer.from(`${a.user}:${a.password}`).toString('base64')}` },
        timeout: LIMIT,
      },
      (r) => {
        let got = '';
        r.setEncoding('utf8');
        r.on('data', (d) => (got += d));
        r.on('end', () => {
          try {
            const answer = JSON.parse(got);
            if (answer.status !== 200) reject(new Error(`Jolokia ${text}: ${got}`));
            else resolve(answer.value);
          } catch {
            reject(new Error(`Jolokia ${text}: ${r.statusCode} ${got}`));
          }
        });
      },
    );
    rq.on('timeout', () => rq.destroy(new Error('Jolokia did not answer')));
    rq.on('error', reject);
    rq.end(text);
  });
}

/** A STOMP 1.2 connection of the test's own on the broker's acceptor: one session, one subscription. */
function stomp(a, queue) {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: a.host, port: Number(a.core_port) });
    let got = '';
    let ended = false;
    socket.setEncoding('utf8');
    socket.on('data', (d) => {
      got += d;
      if (got.startsWith('CONNECTED')) {
        socket.write(`SUBSCRIBE\nid:0\ndestination:${queue}\ndestination-type:ANYCAST\nack:client\n\n\0`);
        resolve({ ended: () => ended, frames: () => got, close: () => socket.destroy() });
      } else if (got.startsWith('ERROR')) reject(new Error(`STOMP: ${got}`));
    });
    socket.on('close', () => (ended = true));
    socket.on('error', (e) => {
      ended = true;
      reject(e);
    });
    socket.write(`CONNECT\naccept-version:1.2\nhost:${a.host}\nlogin:${a.user}\npasscode:${a.password}\n\n\0`);
  });
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`the built pages are missing in ${dist}: build the target zevu_web first`);
  mkdirSync(artefacts, { recursive: true });
  const [peers, backend] = await Promise.all([startPeers(['artemis'], 4 * LIMIT), startBackend()]);
  const a = peers.artemis;
  const attribute = (name) => jolokia(a, { type: 'read', mbean: a.broker_mbean, attribute: name });
  const consumers = async () => JSON.parse(await jolokia(a, { type: 'exec', mbean: a.broker_mbean, operation: 'listAllConsumersAsJSON', arguments: [] }));
  const server = await startPageServer(backend.port, []);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const base = `${origin}/ui/brokers/artemis/${BROKER}`;
  const call = async (method, path, body) => {
    const r = await backend.call(method, path, body);
    if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
    return r.body;
  };
  const QUEUE = `live-${process.pid}`;
  let consumer = null;

  try {
    await call('PUT', '/core/user/settings', { lang: 'RU' });
    await call('POST', '/core/brokers/management', { type: 'ARTEMIS', name: BROKER, url: a.url, username: a.user, password: a.password });
    await call('POST', `/core/artemis/addresses/${BROKER}/${QUEUE}`, ['ANYCAST']);
    await call('POST', `/core/artemis/queues/${BROKER}/${QUEUE}/${QUEUE}?routingType=ANYCAST&durable=true`);

    await run('the overview shows the broker\'s figures, the disk store\'s use in percent', async () => {
      // A broker answers 0 until its first look at the disk, some seconds after
      // it starts: the page read before that shows 0, as the broker says.
      await waitFor('the broker to measure its disk', async () => Number(await attribute('DiskStoreUsage')) > 0, LIMIT);
      await page.goto(`${base}/broker`);
      const stat = (key) => page.locator(`[data-screen="artemis-broker"] [data-stat="${key}"]`);
      await stat('version').waitFor({ timeout: LIMIT });
      await page.waitForFunction(() => /\d/.test(document.querySelector('[data-screen="artemis-broker"] [data-stat="diskStoreUsagePercentage"]')?.textContent ?? ''), null, { timeout: LIMIT, polling: 100 });
      const text = async (key) => (await stat(key).innerText()).replace(/\s+/g, ' ').trim();
      const shown = await text('diskStoreUsagePercentage');
      const fraction = await attribute('DiskStoreUsage');
      // The disk is shared: its use moves a little between the two reads.
      const percent = Number(/(-?\d+(?:[.,]\d+)?)\s*$/.exec(shown)?.[1]?.replace(',', '.'));
      assert(Number.isFinite(percent) && Math.abs(percent - fraction * 100) < 1, `shown "${shown}", the broker's DiskStoreUsage ${fraction}`);
      assert(!/\d[.,]\d{3}/.test(shown), `more than two places: "${shown}"`);
      assert((await text('version')).endsWith(await attribute('Version')), `version: ${await text('version')}`);
      assert((await text('queueCount')).endsWith(String(await attribute('QueueCount'))), `queues: ${await text('queueCount')}`);
      await page.screenshot({ path: join(artefacts, 'artemis-real-broker.png') });
      await checkAccessibility(page, 'artemis-real-broker');
    });

    await run('a live consumer listed and closed: the broker lists it no more and ends its connection', async () => {
      consumer = await stomp(a, QUEUE);
      let theirs = null;
      await waitFor('the broker lists the consumer', async () => (theirs = (await consumers()).find((c) => c.queueName === QUEUE)) !== undefined, LIMIT);
      await page.goto(`${base}/consumers`);
      const row = page.locator('.zevu-artemis-consumers tbody tr', { hasText: theirs.sessionID });
      await row.waitFor({ timeout: LIMIT });
      const cells = (await row.locator('td').allInnerTexts()).map((c) => c.trim());
      assert(cells.includes(String(theirs.consumerID)) && cells.includes(theirs.sessionID) && cells.includes(QUEUE), `row ${cells}, the broker's ${JSON.stringify(theirs)}`);
      await page.screenshot({ path: join(artefacts, 'artemis-real-consumers.png') });
      await checkAccessibility(page, 'artemis-real-consumers');
      await row.getByRole('button', { name: /^Закрыть потребителя/ }).click();
      await page.locator('.zevu-confirm', { hasText: 'Вы уверены, что хотите закрыть потребителя?' }).waitFor({ timeout: LIMIT });
      await checkAccessibility(page, 'artemis-real-consumer-close');
      await page.locator('.zevu-confirm .ant-btn-primary').click();
      await toast(page, 'Потребитель успешно закрыт');
      await row.waitFor({ state: 'detached', timeout: LIMIT });
      await waitFor('the broker no longer lists the consumer', async () => !(await consumers()).some((c) => c.queueName === QUEUE), LIMIT);
      await waitFor('the consumer\'s connection ends', () => consumer.ended(), LIMIT);
      const failed = (await notedToasts(page)).filter((t) => t.kind === 'error');
      assert(failed.length === 0, `error toasts: ${JSON.stringify(failed)}`);
    });

    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  } finally {
    consumer?.close();
    await browser.close();
    server.close();
    await backend.stop();
    await peers.close();
  }
  finish();
}

main().catch((e) => {
  console.log(String(e.stack || e));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
