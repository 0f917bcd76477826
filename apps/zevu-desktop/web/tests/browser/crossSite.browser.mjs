// Pages of other sites against the backend, in chromium: a page served
// under a foreign site name (chromium's --host-resolver-rules maps it to
// loopback, so it is a page of another site on this machine) tries an
// image, a form post and script fetches against the backend, and none of
// them reaches an operation; the same requests from a loopback page are
// served. What each request was answered is read from the backend's own
// request log (the browser hides opaque answers from the page). Screenshots
// go to ZEVU_ARTEFACTS.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { artefacts, assert, backendBin, check, chromiumPath, finish, freePort, LIMIT, waitFor } from './harness.mjs';

const FOREIGN = 'shop.example.test';

// A page that asks the backend at `api` for an image (with and without
// its Referer, and as a CORS image), posts a form and fetches, the way any
// site the user opens could.
function attackPage(api, tag) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${tag}</title></head><body>
<h1>${tag}</h1>
<img alt="plain" src="${api}/core/info?via=${tag}-img">
<img alt="no referrer" referrerpolicy="no-referrer" src="${api}/core/info?via=${tag}-img-noref">
<img alt="cors" crossorigin="anonymous" src="${api}/core/info?via=${tag}-img-cors">
<form id="f" method="post" action="${api}/core/scenarios/${tag}-form" target="sink"><input name="x" value="1"></form>
<iframe name="sink" title="sink"></iframe>
<script>
  document.getElementById('f').submit();
  fetch('${api}/core/scenarios/${tag}-fetch', { method: 'POST', mode: 'no-cors' }).catch(() => {});
  fetch('${api}/core/info?via=${tag}-fetch-get', { mode: 'no-cors' }).catch(() => {});
  fetch('${api}/core/info?via=${tag}-fetch-cors').catch(() => {});
</script>
</body></html>`;
}

function servePage(html) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html(req));
  });
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res(server)));
}

// The ways a page reaches the backend, each answered as the browser saw it.
const WAYS = ['img', 'img-noref', 'img-cors', 'form', 'fetch', 'fetch-get', 'fetch-cors'];

// The backend with its request log read line by line: `answers` maps each
// request's "via" (or last path segment) to {status, error} as logged.
async function startLoggedBackend() {
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), 'zevu-web-test-'));
  const child = spawn(backendBin, ['-db-path', join(dir, 'main.db'), '-workflow-db-path', join(dir, 'workflow.db'), '-log-level', 'info'], {
    env: { ...process.env, SERVER_PORT: String(port) },
    cwd: dir,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const answers = new Map();
  createInterface({ input: child.stdout }).on('line', (line) => {
    let entry;
    try {
      entry = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof entry.uri !== 'string' || !entry.uri.startsWith('/core/')) return;
    const u = new URL(entry.uri, 'http://x');
    answers.set(u.searchParams.get('via') || u.pathname.split('/').pop(), { status: entry.status, error: entry.error });
  });
  let log = '';
  child.stderr.on('data', (d) => {
    log = (log + d).slice(-65536);
  });
  let exited = null;
  child.on('exit', (code, signal) => (exited = code ?? signal));
  await waitFor("the backend's /health", async () => {
    if (exited !== null) throw new Error(`backend exited (${exited}):\n${log}`);
    return (await fetch(`http://127.0.0.1:${port}/health`)).ok;
  }, 120000);
  return {
    port,
    answers,
    async scenarios() {
      const r = await fetch(`http://127.0.0.1:${port}/core/scenarios`);
      return ((await r.json()).items || []).map((s) => s.name).sort();
    },
    async stop() {
      if (exited === null) {
        child.kill('SIGTERM');
        await waitFor('the backend to stop', () => exited !== null, 10000).catch(() => child.kill('SIGKILL'));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function visit(context, backend, url, tag) {
  const page = await context.newPage();
  const answers = new Map();
  const mine = () => {
    for (const [via, a] of backend.answers) if (via.startsWith(`${tag}-`)) answers.set(via.slice(tag.length + 1), a);
  };
  await page.goto(url);
  await waitFor(`${tag}: every request's answer`, () => {
    mine();
    return WAYS.every((w) => answers.has(w));
  }, LIMIT)
    .catch((e) => {
      throw new Error(`${e.message}; answered: ${JSON.stringify([...answers])}`);
    });
  await page.screenshot({ path: join(artefacts, `cross-site-${tag}.png`) });
  await page.close();
  return answers;
}

async function main() {
  mkdirSync(artefacts, { recursive: true });
  const backend = await startLoggedBackend();
  const api = `http://127.0.0.1:${backend.port}`;
  const page = await servePage((req) => attackPage(api, req.headers.host.startsWith(FOREIGN) ? 'foreign' : 'loopback'));
  const port = page.address().port;
  const profile = mkdtempSync(join(tmpdir(), 'zevu-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--host-resolver-rules=MAP ${FOREIGN} 127.0.0.1`],
  });
  context.setDefaultTimeout(LIMIT);
  context.setDefaultNavigationTimeout(LIMIT);
  try {
    await check('a page of another site reaches no operation: its images, form and fetches are refused', async () => {
      const answers = await visit(context, backend, `http://${FOREIGN}:${port}/`, 'foreign');
      for (const way of WAYS) {
        const a = answers.get(way);
        assert(a.status === 403 && /^(cross-site request|origin) not allowed$/.test(a.error), `${way}: answered ${JSON.stringify(a)}`);
      }
      const names = await backend.scenarios();
      assert(!names.some((n) => n.startsWith('foreign')), `a foreign page made scenarios: ${names.join(', ')}`);
    });

    await check('a loopback page is served: its images, form and fetches reach the backend', async () => {
      const answers = await visit(context, backend, `http://localhost:${port}/`, 'loopback');
      for (const way of ['img', 'img-cors', 'form', 'fetch', 'fetch-get', 'fetch-cors']) {
        const a = answers.get(way);
        assert(a.status === 200, `${way}: answered ${JSON.stringify(a)}`);
      }
      // An image without its Referer cannot say which page it is for.
      assert(answers.get('img-noref').status === 403, `img-noref: answered ${JSON.stringify(answers.get('img-noref'))}`);
      const names = await backend.scenarios();
      assert(JSON.stringify(names) === JSON.stringify(['loopback-fetch', 'loopback-form']), `scenarios: ${names.join(', ')}`);
    });
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    page.close();
    await backend.stop();
  }
}

main().catch((e) => {
  console.log(`FAIL set-up\n     ${e.stack || e}`);
  process.exitCode = 1;
}).finally(finish);
