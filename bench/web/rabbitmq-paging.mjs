// See bench/web/run. A RabbitMQ queue of 10,000 messages browsed page by
// page in "Сообщения": the built pages against the backend on loopback and
// rabbitmq-server from the peer harness, the queue filled over one AMQP
// connection (tests/browser/amqp.mjs). Each page change is timed from the
// click on the pager's "next" to the second animation frame after the new
// page's first row is drawn; after each change the rows in the DOM are
// counted (the table keeps one page at most, whatever the queue holds).
// Every page read peeks the whole queue, so beside the page changes the
// same reads are timed straight against the backend (no page, no browser).
// The first change is not counted.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = resolve(fileURLToPath(import.meta.url), '../../../apps/zevu-desktop/web');
const harness = await import(join(webDir, 'tests/browser/harness.mjs'));
const { publish } = await import(join(webDir, 'tests/browser/amqp.mjs'));
const { dist, launchBrowser, startBackend, startPageServer, startPeers, waitFor } = harness;

const changes = Number(process.argv[2] ?? 20);
const MESSAGES = 10_000;
const PER_PAGE = 20;
const BROKER = 'bench-rabbit-paging';
const QUEUE = 'big';
if (!existsSync(join(dist, 'index.html'))) {
  const built = spawnSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the pages failed');
}

function quantile(sorted, q) {
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1));
  return sorted[i];
}

async function call(backend, method, path, body) {
  const r = await backend.call(method, path, body);
  if (r.status !== 200) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

/** Oldest first, page p starts with the message at position (p − 1) × PER_PAGE + 1 (its id). */
const firstId = (p) => String((p - 1) * PER_PAGE + 1);

/** Clicks the pager's "next" and gives the time until page `p` is drawn, and the rows then in the DOM. */
function pageChange(page, p) {
  return page.evaluate(
    async ({ first }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const scope = document.querySelector('[data-screen="rabbitmq-queue-messages"]');
      const next = scope.querySelector('.zevu-mt-pager .ant-pagination-next:not(.ant-pagination-disabled)');
      if (!next) throw new Error('no "next" in the pager');
      const t0 = performance.now();
      next.click();
      while (!scope.querySelector(`[data-mt-row="${first}"]`)) {
        await frame();
        if (performance.now() - t0 > 120000) throw new Error(`the page starting at ${first} did not show`);
      }
      await frame();
      await frame();
      return { ms: performance.now() - t0, rows: scope.querySelectorAll('[data-mt-row]').length };
    },
    { first: firstId(p) },
  );
}

const [peers, backend] = await Promise.all([startPeers(['rabbitmq']), startBackend()]);
const rabbit = peers.rabbitmq;
const server = await startPageServer(backend.port, []);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchBrowser();
try {
  await call(backend, 'PUT', '/core/user/settings', { lang: 'RU' });
  await call(backend, 'POST', '/core/brokers/management', {
    type: 'RABBITMQ', name: BROKER, host: rabbit.host, port: Number(rabbit.port), vhost: '/', managementPluginUrl: rabbit.management, username: rabbit.user, password: rabbit.password,
  });
  await call(backend, 'POST', `/core/rabbitmq/queues/${BROKER}/${QUEUE}`, { type: 'CLASSIC', durable: true, exclusive: false, autoDelete: false });
  await publish({ host: rabbit.host, port: rabbit.port, user: rabbit.user, password: rabbit.password, queue: QUEUE, count: MESSAGES, body: (i) => `{"n":${i + 1},"note":"page browsing"}` });
  // The management figures follow the queue with a delay of their own.
  await waitFor(`${MESSAGES} messages in the queue`, async () => (await call(backend, 'GET', `/core/rabbitmq/queues/${BROKER}/${QUEUE}/review`)).messagesCount === MESSAGES, 300000);
  const first = await call(backend, 'GET', `/core/rabbitmq/messages/${BROKER}/${QUEUE}?page=1&perPage=${PER_PAGE}&orderBy=OLDEST_FIRST`);
  if (first.pageCount !== MESSAGES / PER_PAGE) throw new Error(`the backend reads ${first.pageCount} pages, not ${MESSAGES / PER_PAGE}`);

  const page = await browser.context.newPage();
  await page.goto(`${origin}/ui/brokers/rabbitmq/${BROKER}/all-queues/${QUEUE}/messages?page=1&perPage=${PER_PAGE}&orderBy=OLDEST_FIRST`);
  await page.locator(`[data-screen="rabbitmq-queue-messages"] [data-mt-row="${firstId(1)}"]`).waitFor({ timeout: 120000 });
  await pageChange(page, 2); // loads what the first change needs: not counted
  const times = [];
  let most = 0;
  for (let i = 0; i < changes; i++) {
    const r = await pageChange(page, 3 + i);
    times.push(r.ms);
    most = Math.max(most, r.rows);
  }
  if (most > PER_PAGE) throw new Error(`the DOM held ${most} rows, more than one page of ${PER_PAGE}`);
  const reads = [];
  for (let i = 0; i < changes; i++) {
    const t0 = performance.now();
    await call(backend, 'GET', `/core/rabbitmq/messages/${BROKER}/${QUEUE}?page=${3 + i}&perPage=${PER_PAGE}&orderBy=OLDEST_FIRST`);
    reads.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  reads.sort((a, b) => a - b);
  console.log(`RabbitMQ "Сообщения": a queue of ${MESSAGES} messages, ${PER_PAGE} to a page, ${changes} page changes (ms), chromium, backend and rabbitmq-server on loopback`);
  console.log('                          median     p95');
  console.log(`page change (click→drawn) ${quantile(times, 0.5).toFixed(1).padStart(8)} ${quantile(times, 0.95).toFixed(1).padStart(8)}`);
  console.log(`the backend's read alone  ${quantile(reads, 0.5).toFixed(1).padStart(8)} ${quantile(reads, 0.95).toFixed(1).padStart(8)}   (each read peeks the whole queue)`);
  console.log(`rows in the DOM after a change: at most ${most} (one page of ${PER_PAGE})`);
} finally {
  await browser.close();
  server.close();
  await backend.stop();
  await peers.close();
}
