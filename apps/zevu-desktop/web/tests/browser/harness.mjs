// What the browser tests share: the backend from the build on a free port,
// the built pages served under a content-security policy like the shell's
// (with "/core/" and the live channel passed to the backend), Debian's
// chromium through playwright-core, the real servers of the peer harness,
// and the small check runner.
//
//   ZEVU_WEB_DIST   built pages (default: ../../dist)
//   ZEVU_BACKEND    backend program (default: <checkout>/build/bin/zevu)
//   ZEVU_WEB_PEERS  peer starter (default: <checkout>/build/bin/zevu_web_peers)
//   ZEVU_ARTEFACTS  where screenshots go (default: <checkout>/build/test-artefacts/web)
//   ZEVU_CHROMIUM   browser (default: chromium on PATH)
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { basename, delimiter, dirname, extname, join, resolve, sep } from 'node:path';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const web = resolve(here, '../..');
export const checkout = resolve(web, '../../..');
export const dist = resolve(process.env.ZEVU_WEB_DIST || join(web, 'dist'));
export const backendBin = process.env.ZEVU_BACKEND || join(checkout, 'build/bin/zevu');
export const peersBin = process.env.ZEVU_WEB_PEERS || join(checkout, 'build/bin/zevu_web_peers');
export const artefacts = resolve(process.env.ZEVU_ARTEFACTS || join(checkout, 'build/test-artefacts/web'));

/** Debian's chromium: ZEVU_CHROMIUM, else the first "chromium" on PATH. */
export function chromiumPath() {
  if (process.env.ZEVU_CHROMIUM) return process.env.ZEVU_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const file = join(dir, 'chromium');
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not here
    }
  }
  return '/usr/bin/chromium';
}

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.txt': 'text/plain', '.ttf': 'font/ttf',
};

export function freePort() {
  return new Promise((res, rej) => {
    const s = net.createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

/**
 * How long a check waits for what a page must come to show. Generous: on a
 * busy two-core machine the browser, the backend and the servers may take
 * many seconds for what a quiet one does at once, and with two whole runs
 * side by side on a shared machine a page load alone has taken over a
 * minute. Only a failing check waits this long.
 */
export const LIMIT = 120000;

export async function waitFor(what, pred, ms = LIMIT) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      if (await pred()) return;
    } catch {
      // not yet
    }
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const shown = (v) => {
  if (v instanceof Error) return `(${v.message.split('\n')[0]})`;
  const text = typeof v === 'string' ? JSON.stringify(v) : JSON.stringify(v) ?? String(v);
  return text.length > 600 ? `${text.slice(0, 600)}…` : text;
};

/**
 * What a page comes to show after an action: reads `read()` until
 * `fits(value)` holds and gives that value. A page answers an action when
 * it can (a busy machine draws late), so a single look right after the
 * action may still see the state before it: this reads again while the
 * state can still change, up to `ms` (LIMIT), and then fails naming `what`
 * and the last value read. A read that throws counts as not yet.
 */
export async function until(what, read, fits = Boolean, ms = LIMIT) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await read();
      if (await fits(last)) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}; last seen: ${shown(last)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * As until(), for a value the page must come to show exactly: compared as
 * JSON (lists, records, texts, numbers).
 */
export function untilEqual(what, read, expected, ms = LIMIT) {
  const want = JSON.stringify(expected);
  return until(`${what} to be ${shown(expected)}`, read, (v) => JSON.stringify(v) === want, ms);
}

// ---- the backend -----------------------------------------------------------

/** The logs of the backends started here, in order: a failed check keeps them beside its pictures. */
const backendLogs = [];

/**
 * Starts the built backend on a free port with a fresh store; `env` adds
 * settings. Its user has taken every onboarding tour and seen the release
 * notes of this version, so that no tour or "Что нового?" stands in a
 * page test's way; `{ fresh: true }` leaves them as a first start has them.
 */
export async function startBackend(env = {}, { fresh = false } = {}) {
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), 'zevu-web-test-'));
  const child = spawn(backendBin, ['-db-path', join(dir, 'main.db'), '-workflow-db-path', join(dir, 'workflow.db'), '-log-level', 'info'], {
    env: { ...process.env, ...env, SERVER_PORT: String(port) },
    cwd: dir,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (d) => {
    log += d;
    if (log.length > 262144) log = log.slice(-131072);
  });
  let exited = null;
  child.on('exit', (code, signal) => (exited = code ?? signal));
  backendLogs.push(() => `${log}${exited !== null ? `\n[the backend exited: ${exited}]\n` : ''}`);
  try {
    await waitFor('the backend\'s /health', async () => {
      if (exited !== null) throw Object.assign(new Error(`backend exited (${exited}) before answering /health:\n${log}`), { fatal: true });
      const r = await fetch(`http://127.0.0.1:${port}/health`);
      return r.ok;
    }, 120000).catch((e) => {
      throw e.fatal ? e : new Error(`${e.message}\n${log}`);
    });
    if (!fresh) await settleGuides(port);
  } catch (e) {
    child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return {
    port,
    /** the folder of its two stores (main.db, workflow.db) */
    dir,
    log: () => log,
    /** One call to the backend's interface, answered as {status, body}. */
    async call(method, path, body) {
      const r = await fetch(`http://127.0.0.1:${port}${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await r.text();
      let json = null;
      try {
        json = text ? JSON.parse(text) : null;
      } catch {
        json = text;
      }
      return { status: r.status, body: json };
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

/** Every onboarding section finished and the current version's release notes seen. */
async function settleGuides(port) {
  const base = `http://127.0.0.1:${port}`;
  const json = { 'Content-Type': 'application/json' };
  for (const section of ['dashboard', 'brokers', 'scenarios', 'rest', 'management']) {
    const r = await fetch(`${base}/core/onboarding/complete`, { method: 'POST', headers: json, body: JSON.stringify({ section }) });
    if (!r.ok) throw new Error(`the onboarding section ${section} could not be finished: ${r.status} ${await r.text()}`);
  }
  const info = await (await fetch(`${base}/core/info`)).json();
  const r = await fetch(`${base}/core/user/settings`, { method: 'PUT', headers: json, body: JSON.stringify({ showReleaseNotesFrom: info.version }) });
  if (!r.ok) throw new Error(`the release notes could not be marked seen: ${r.status} ${await r.text()}`);
}

// ---- the real servers ------------------------------------------------------

/**
 * Starts `names` through the peer harness (zevu_web_peers) and resolves
 * with each one's record once all answer. `stop(name)` stops one of them;
 * `close()` all. A server that does not come up rejects with the reason.
 */
export function startPeers(names, ms = 240000) {
  if (!existsSync(peersBin)) return Promise.reject(new Error(`the peer starter ${peersBin} is not built (target zevu_web_peers)`));
  const child = spawn(peersBin, names, { stdio: ['pipe', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => {
    err += d;
    if (err.length > 65536) err = err.slice(-32768);
  });
  const peers = {};
  const stopped = new Map();
  let exited = null;
  const lines = createInterface({ input: child.stdout });
  return new Promise((res, rej) => {
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      rej(new Error(`the peers ${names.join(', ')} did not start within ${ms} ms:\n${err}`));
    }, ms);
    child.on('exit', (code, signal) => {
      exited = code ?? signal;
      clearTimeout(timer);
      rej(new Error(`the peer starter exited (${exited}) before its peers were ready:\n${err}`));
    });
    lines.on('line', (line) => {
      let msg;
      try {
        msg = JSON.parse(line);
      } catch {
        return;
      }
      if (msg.peer) peers[msg.peer] = msg;
      else if (msg.stopped) stopped.get(msg.stopped)?.();
      else if (msg.ready) {
        clearTimeout(timer);
        res({
          ...peers,
          stop(name) {
            return new Promise((done) => {
              stopped.set(name, done);
              child.stdin.write(`stop ${name}\n`);
            });
          },
          async close() {
            if (exited !== null) return;
            child.stdin.end();
            await waitFor('the peers to stop', () => exited !== null, 30000).catch(() => child.kill('SIGKILL'));
          },
        });
      }
    });
  });
}

// ---- the page server -------------------------------------------------------

// The shell serves its pages under a content-security policy that admits
// only its own scripts and the hashed inline scripts of each page; the test
// serves the same kind of policy, so that a bundle needing eval or an
// unlisted inline script fails here as it would in the shell.
function policyFor(html) {
  const hashes = [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)]
    .map((m) => `'sha256-${createHash('sha256').update(m[1]).digest('base64')}'`);
  return [
    "default-src 'self'",
    `script-src 'self' ${hashes.join(' ')}`.trim(),
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "connect-src 'self' http: ws:",
  ].join('; ');
}

/** A bundle's file under /assets/ whose name carries the digest of its content (name-<digest>.js). */
const HASHED = /^\/assets\/[^/]+-[A-Za-z0-9_-]{8}\.(js|css|woff2?|ttf|svg|png|wasm)$/;

function serveFile(req, res) {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  let file = resolve(dist, `.${path}`);
  if (!(file + sep).startsWith(dist + sep) && file !== dist) {
    res.writeHead(403).end();
    return;
  }
  if (!existsSync(file) || statSync(file).isDirectory()) file = join(dist, 'index.html');
  const body = readFileSync(file);
  const headers = { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' };
  if (extname(file) === '.html') headers['Content-Security-Policy'] = policyFor(body.toString());
  // A built file named by its content's digest never changes: the browser
  // keeps it, and the compiled code of its scripts, for the next page load
  // instead of fetching, parsing and compiling the bundle again each time.
  else if (HASHED.test(path)) headers['Cache-Control'] = 'public, max-age=31536000, immutable';
  res.writeHead(200, headers);
  res.end(body);
}

/**
 * The API requests the page servers passed on, in order, with when each came,
 * how it was answered and how long it took (kept for the last few hundred):
 * a failed check lists those of its own time, so a page that did not go on
 * tells whether the backend answered, refused or had not answered yet.
 */
const callTrail = [];

function noteCall(key) {
  const call = { at: Date.now(), key, status: null, ms: null };
  callTrail.push(call);
  if (callTrail.length > 400) callTrail.splice(0, callTrail.length - 400);
  return {
    done(status, whole) {
      call.ms = Date.now() - call.at;
      call.status = whole ? status : `${status}, cut off`;
    },
  };
}

/**
 * Serves the pages; "/core/" and "/health" go to the backend on
 * `backendPort`, or, without one, to a stand-in that answers 500 as
 * unimplemented operations do (and "/core/streams" to `stomp`, when given).
 * Each API request is noted in `seen` as "METHOD /path?query" once it is all
 * in, and its body in `bodies` under the same text (a later request of the
 * same text replaces it).
 *
 * "/__ai/proxy/<scheme>/<host><path>" (the assistant's requests outside the
 * shell) goes to `options.aiUpstream` ({host, port}) whatever host it names,
 * the named host kept in the Host header, streamed both ways; a client that
 * goes away ends the forwarded request. Without it such a request answers 502.
 */
export function startPageServer(backendPort, seen, stomp, bodies = new Map(), options = {}) {
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/__ai/proxy/')) return forwardAi(req, res, options.aiUpstream);
    const isApi = req.url.startsWith('/core/') || req.url === '/health';
    if (!isApi) return serveFile(req, res);
    const key = `${req.method} ${req.url}`;
    if (!backendPort) {
      seen.push(key);
      res.writeHead(500, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: 'operation not implemented' }));
      return;
    }
    const chunks = [];
    const noted = noteCall(key);
    res.on('close', () => noted.done(res.statusCode, res.writableFinished));
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      // Noted with its body: a request whose headers are in but not yet its
      // body would have the body of the one before it under its text.
      if (body.length) bodies.set(key, body.toString());
      seen.push(key);
      const up = http.request(
        { host: '127.0.0.1', port: backendPort, method: req.method, path: req.url, headers: { ...req.headers, host: `127.0.0.1:${backendPort}` } },
        (ur) => {
          res.writeHead(ur.statusCode, ur.statusMessage, ur.headers);
          ur.pipe(res);
        },
      );
      up.on('error', (e) => {
        res.writeHead(502, { 'Content-Type': 'text/plain' });
        res.end(String(e));
      });
      up.end(body);
    });
  });
  server.on('upgrade', (req, socket, head) => {
    if (!backendPort) {
      if (stomp && req.url === '/core/streams') return stomp.handle(req, socket, head);
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const up = net.connect(backendPort, '127.0.0.1', () => {
      const headers = { ...req.headers, host: `127.0.0.1:${backendPort}` };
      up.write(`${req.method} ${req.url} HTTP/1.1\r\n${Object.entries(headers).map(([k, v]) => `${k}: ${v}`).join('\r\n')}\r\n\r\n`);
      if (head.length) up.write(head);
      up.pipe(socket);
      socket.pipe(up);
    });
    up.on('error', () => socket.destroy());
    socket.on('error', () => up.destroy());
  });
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res(server)));
}

function forwardAi(req, res, upstream) {
  const m = /^\/__ai\/proxy\/(https?)\/([^/?#]+)(.*)$/.exec(req.url);
  if (!m || !upstream) {
    res.writeHead(502, { 'Content-Type': 'text/plain' });
    res.end(m ? 'no provider to forward to' : 'bad forwarding address');
    return;
  }
  const [, , host, rest] = m;
  const path = rest.startsWith('/') ? rest : `/${rest}`;
  const headers = { ...req.headers, host };
  delete headers.origin;
  delete headers.referer;
  const up = http.request({ host: upstream.host, port: upstream.port, method: req.method, path, headers }, (ur) => {
    res.writeHead(ur.statusCode, ur.statusMessage, ur.headers);
    res.flushHeaders();
    ur.pipe(res);
  });
  up.on('error', (e) => {
    if (!res.headersSent) res.writeHead(502, { 'Content-Type': 'text/plain' });
    res.end(String(e));
  });
  res.on('close', () => {
    if (!res.writableFinished) up.destroy();
  });
  req.pipe(up);
}

/**
 * Awaits servers started side by side (each a promise of something with
 * close(), as startPeers' servers, or else stop(), as the backend and the
 * fakes) and gives them in their order. When one fails to start, those that
 * did start are stopped, not left running after the program, and its reason
 * is thrown.
 */
export async function startedTogether(...starts) {
  const started = await Promise.allSettled(starts);
  const refused = started.find((s) => s.status === 'rejected');
  if (refused) {
    await Promise.allSettled(started.filter((s) => s.status === 'fulfilled').map(({ value }) => (value?.close ?? value?.stop)?.call(value)));
    throw refused.reason;
  }
  return started.map((s) => s.value);
}

// ---- the browser -----------------------------------------------------------

/** What the pages reported as errors (uncaught, or on the console), with when: a failed check lists those of its time. */
const pageErrors = [];

function notePageError(text) {
  pageErrors.push({ at: Date.now(), text });
  if (pageErrors.length > 200) pageErrors.splice(0, pageErrors.length - 200);
}

/** The browser contexts launched by launchBrowser(), for the pictures of a failed check. */
const launched = [];

/**
 * Debian's chromium, headless, without sandbox or background networking, with
 * a fresh profile. Its pages start with the New-Year decoration switched off
 * (decorationOff) unless `newYear` is set.
 */
export async function launchBrowser({ newYear = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'zevu-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      // The address bar's pop-up is a page of its own, loaded into a
      // renderer of its own at every start (about 1.4 s of processor time);
      // a test never opens it.
      '--disable-features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup',
      // A test's page lives seconds: V8's optimising compilers (Maglev,
      // TurboFan) spent more of the renderer's processor time compiling its
      // scripts than they saved (a quarter of it, against a main thread no
      // slower with the baseline compiler alone).
      '--js-flags=--max-opt=1',
    ],
    viewport: { width: 1440, height: 900 },
    locale: 'ru-RU',
  });
  context.setDefaultTimeout(LIMIT);
  context.setDefaultNavigationTimeout(LIMIT);
  const watch = (page) => {
    keysWhenStill(page);
    page.on('pageerror', (e) => notePageError(`uncaught: ${String(e.message ?? e).split('\n')[0]}`));
    page.on('console', (m) => {
      if (m.type() === 'error') notePageError(`console: ${m.text().split('\n')[0]}`);
    });
  };
  context.pages().forEach(watch);
  context.on('page', watch);
  clickWhenStill(context.pages()[0] ?? (await context.newPage()));
  await context.addInitScript(noteToasts);
  await context.addInitScript(pauseEndless);
  if (!newYear) await context.addInitScript(decorationOff);
  launched.push(context);
  return {
    context,
    async close() {
      launched.splice(launched.indexOf(context), 1);
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Every click of a test (a locator's click, dblclick, check, uncheck,
 * setChecked) first waits until what it clicks stands still: until neither
 * it nor a box around it is in the kit's opening or closing motion (a
 * dialog's zoom, a menu's slide, a drawer's slide), as a user waits for a
 * dialog to have opened before answering it. Playwright presses the button
 * down on the place where it finds the element and lets it go there again:
 * the kit's motion first lays the box out where it ends (a frame or two, on a
 * loaded machine longer: the element looks still), then starts it small; a
 * press that comes then and a release after the box moved go to different
 * elements, and the browser gives the click to neither (a dialog that stays
 * open after "Подтвердить", a menu entry that opens nothing) while the click
 * itself reports success. A motion that has not ended within the time limit
 * is no longer waited for.
 */
function clickWhenStill(page) {
  const proto = Object.getPrototypeOf(page.locator('html'));
  if (proto.__zevuStillClicks) return;
  proto.__zevuStillClicks = true;
  for (const name of ['click', 'dblclick', 'check', 'uncheck', 'setChecked']) {
    const act = proto[name];
    proto[name] = async function (...args) {
      const options = (name === 'setChecked' ? args[1] : args[0]) ?? {};
      if (!options.force && !options.trial) {
        // Resolving the element waits for it as the click would; a failure
        // to find it is the click's to report.
        await this.evaluate(standStill, LIMIT, { timeout: options.timeout ?? LIMIT }).catch(() => {});
      }
      return act.apply(this, args);
    };
  }
}

/**
 * Every key a test presses on a page (page.keyboard.press) first waits, as
 * a click does, until no dialog, drawer, menu or pop-up shown on the page is
 * in the kit's opening or closing motion, as a user waits for a dialog to
 * have opened before pressing Escape in it. A dialog or drawer takes the
 * focus only once its opening motion has ended (when the kit takes its
 * motion classes off, which a loaded machine does late, after the animation
 * itself has run): a key pressed before that goes to what opened it, so an
 * Escape closes nothing. A motion that has not ended within the time limit
 * is no longer waited for.
 */
function keysWhenStill(page) {
  const keyboard = page.keyboard;
  const press = keyboard.press.bind(keyboard);
  keyboard.press = async (key, options) => {
    await page.evaluate(shownBoxesStill, LIMIT).catch(() => {});
    return press(key, options);
  };
}

/** In the page: resolves when no box shown carries the kit's motion classes (or `ms` have passed). */
function shownBoxesStill(ms) {
  // Only boxes shown count: a hidden box's animation never runs, and the
  // kit may leave its classes on it until the box is shown again.
  const motion = /(^|\s)ant-[\w-]+-(appear|enter|leave)(-(prepare|start|active))?(\s|$)/;
  const moving = () => [...document.querySelectorAll('[class*="-appear"], [class*="-enter"], [class*="-leave"]')]
    .some((e) => motion.test(e.className?.baseVal ?? e.className) && e.checkVisibility());
  const end = Date.now() + ms;
  return new Promise((resolve) => {
    const look = () => (!moving() || Date.now() > end ? resolve() : requestAnimationFrame(look));
    look();
  });
}

/** In the page: resolves when `el` and the boxes around it are out of every motion that moves them (or `ms` have passed, or it left the page). */
function standStill(el, ms) {
  // rc-motion's classes while a box appears, enters or leaves (ant-zoom-appear-prepare, ant-slide-up-leave-active, …).
  // As settle() has it: the classes of a motion's active phase can stay on a
  // box whose animation never ran (a list hidden while it closed), so there
  // they count only with an animation of the box's own running.
  const motion = /^ant-[\w-]+-(appear|enter|leave)(-(prepare|start|active))?$/;
  const geometry = /^(transform|translate|scale|rotate|top|left|right|bottom|width|height|margin.*|inset.*)$/;
  const moves = (a) => (a.playState === 'running' || a.pending) && (a.transitionProperty !== undefined
    ? geometry.test(a.transitionProperty)
    : a.effect?.getComputedTiming().iterations !== Infinity);
  const moving = () => {
    for (let e = el; e; e = e.parentElement ?? e.getRootNode().host) {
      const classes = [...e.classList].filter((c) => motion.test(c));
      const own = e.getAnimations();
      if (classes.length && (!classes.some((c) => c.endsWith('-active')) || own.some((a) => a.playState === 'running' || a.pending))) return true;
      if (own.some(moves)) return true;
    }
    return false;
  };
  const end = Date.now() + ms;
  return new Promise((resolve) => {
    const look = () => (!el.isConnected || !moving() || Date.now() > end ? resolve() : requestAnimationFrame(look));
    look();
  });
}

/**
 * Put in every page (launchBrowser does it): an endless CSS animation (a
 * spinner, the marching dashes of a scenario graph's edges) is held still
 * at the frame it starts with. Each one moving makes the renderer paint and
 * the compositor draw every frame for as long as it is shown: two edges of
 * an open scenario cost a third of a core while the test waits for the
 * backend, against next to nothing held still. What is drawn stays the same
 * (the spinner, the dashed edge); only its motion stops. A finite animation
 * (a drawer's slide, a fade) runs as it does.
 */
function pauseEndless() {
  if (window.__zevuStill) return;
  window.__zevuStill = true;
  document.addEventListener('animationstart', (e) => {
    const el = e.composedPath()[0];
    if (!(el instanceof Element)) return;
    for (const a of el.getAnimations()) {
      if (a.animationName === e.animationName && a.effect?.getComputedTiming().iterations === Infinity) a.pause();
    }
  }, true);
}

/**
 * Put in every page unless the browser is launched with `newYear`: the
 * New-Year decoration's switch starts off (the choice the page stores). In
 * its season (15 December to 15 January) the decoration is on at a first
 * visit and snow is drawn over the whole window every frame, which keeps the
 * browser's renderer and compositor busy all the time a page is open (about
 * two cores for an idle screen): the screens' tests would take several times
 * the processor time in those weeks, and what they cost would depend on the
 * date. A choice a page stores itself stands until the next navigation.
 */
function decorationOff() {
  try {
    if (localStorage.getItem('isActiveNYTheme') === null) localStorage.setItem('isActiveNYTheme', 'false');
  } catch {
    // a page without storage (about:blank, a data: frame)
  }
}

// ---- the toasts ------------------------------------------------------------

/**
 * Put in every page (launchBrowser does it): notes each toast the page shows,
 * in order, as it is put in, and again when its text changes in place. A
 * toast lives 4.5 s, and on a loaded machine the looks of a wait that polls
 * the page from outside can be further apart than that: a toast can come and
 * go between two of them. toast() reads the notes instead.
 */
function noteToasts() {
  if (window.__zevuToasts) return;
  const seen = new WeakMap();
  const keyOf = (el) => el.closest('[data-key]')?.getAttribute('data-key') ?? '';
  const toasts = (window.__zevuToasts = { list: [], els: [], read: 0, before: 0 });
  new MutationObserver(() => {
    for (const el of document.querySelectorAll('.zevu-toast')) {
      const text = (el.textContent ?? '').replace(/\s+/g, ' ').trim();
      if (seen.get(el) === text) continue;
      seen.set(el, text);
      const kind = /(?:^|\s)zevu-toast-(\w+)/.exec(el.className)?.[1] ?? 'other';
      const part = (selector) => (el.querySelector(selector)?.textContent ?? '').trim();
      const key = keyOf(el);
      // Stacked: another toast with the same key is shown beside it.
      const stacked = key !== '' && [...document.querySelectorAll('.zevu-toast')].some((other) => other !== el && keyOf(other) === key);
      toasts.list.push({ kind, text, title: part('.ant-notification-notice-message'), description: part('.ant-notification-notice-description'), key, stacked, taken: false });
      toasts.els.push(el);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

/**
 * Waits for a toast of `kind` ("success", "error", "info"; "any" for every
 * kind) whose text holds `text`, and gives its text. Looked for: the toasts
 * noted since the wait before the last one ended (two toasts may come in
 * either order) and those still shown; each is taken by one wait only.
 * While waiting for another kind, an error toast noted since the last wait
 * fails the wait at once, with its text. `close`: the toast found is closed;
 * `ms`: how long to wait (LIMIT).
 */
export async function toast(page, text, options = {}) {
  return (await toastNote(page, text, options)).text;
}

/**
 * As toast(), but gives the whole note: {kind, text, title, description,
 * key (the toast's data-key, or ""), stacked (another toast with the same
 * key was shown when it was put in)}.
 */
export async function toastNote(page, text, { kind = 'success', close = false, ms = LIMIT } = {}) {
  const found = await page.waitForFunction(
    ({ text, kind, close }) => {
      const toasts = window.__zevuToasts;
      if (!toasts) return null;
      const fits = (t) => (kind === 'any' || t.kind === kind) && t.text.includes(text);
      const at = toasts.list.findIndex((t, i) => !t.taken && fits(t) && (i >= toasts.before || toasts.els[i].isConnected));
      const failed = kind === 'error' ? -1 : toasts.list.findIndex((t, i) => i >= toasts.read && !t.taken && t.kind === 'error' && !fits(t));
      const take = (i) => {
        toasts.list[i].taken = true;
        toasts.before = toasts.read;
        toasts.read = Math.max(toasts.read, i + 1);
        return toasts.list[i];
      };
      // The error fails this wait only: the next one starts after it.
      if (failed >= 0 && (at < 0 || failed < at)) return { failed: true, ...take(failed) };
      if (at < 0) return null;
      if (close) toasts.els[at].closest('.ant-notification-notice')?.querySelector('.ant-notification-notice-close')?.click();
      return take(at);
    },
    { text, kind, close },
    // The toasts are noted as they come (noteToasts): a look ten times a
    // second misses none, where a look every frame keeps the page drawing.
    { timeout: ms, polling: 100 },
  ).catch((e) => {
    throw new Error(`no ${kind === 'any' ? '' : `${kind} `}toast "${text}" within ${ms} ms (${String(e.message).split('\n')[0]})`);
  });
  const shown = await found.jsonValue();
  if (shown.failed) throw new Error(`an error toast instead of the ${kind === 'any' ? '' : `${kind} `}toast "${text}": ${shown.text}`);
  return shown;
}

/**
 * The toasts noted so far are expected and done with (a page whose reads
 * fail on purpose): no later wait takes them or fails on them.
 */
export async function passToasts(page) {
  await page.evaluate(() => {
    const toasts = window.__zevuToasts;
    if (!toasts) return;
    for (const t of toasts.list) t.taken = true;
    toasts.read = toasts.before = toasts.list.length;
  });
}

/** Every toast the page has noted so far, as toastNote() gives them, in order. */
export function notedToasts(page) {
  return page.evaluate(() => (window.__zevuToasts?.list ?? []).map(({ taken, ...note }) => note));
}

// ---- the checks ------------------------------------------------------------

export const results = [];

export async function check(name, fn) {
  const t0 = Date.now();
  try {
    await fn();
    results.push({ name, ok: true });
    console.log(`ok   ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}\n     ${String(e.stack || e).split('\n').join('\n     ')}`);
    await whatHappened(t0);
    keepBackendLogs(results.length);
    await picturesOfFailure(results.length);
  }
}

/**
 * Prints what the pages did since `from` (a failed check's start): the API
 * requests and their answers (the last 30), the errors the pages reported,
 * the toasts each page showed, and the dialogs and menus still open, with
 * their buttons' state (a dialog's button busy or idle).
 */
async function whatHappened(from) {
  const at = (t) => `+${((t - from) / 1000).toFixed(1)} s`;
  const calls = callTrail.filter((c) => c.at >= from);
  if (calls.length) {
    console.log(`     requests (${calls.length}${calls.length > 30 ? ', the last 30' : ''}):`);
    for (const c of calls.slice(-30)) console.log(`       ${at(c.at)} ${c.key} -> ${c.status === null ? `no answer yet (${Date.now() - c.at} ms)` : `${c.status} in ${c.ms} ms`}`);
  } else console.log('     no requests');
  for (const e of pageErrors.filter((x) => x.at >= from).slice(-10)) console.log(`     page error ${at(e.at)}: ${e.text}`);
  const pages = launched.flatMap((c) => c.pages());
  await Promise.all(pages.map(async (p, i) => {
    // A page that no longer answers is left out, not waited for (nor does its timer keep the program alive).
    let timer;
    const seen = await Promise.race([new Promise((r) => (timer = setTimeout(r, 30000, null))), p.evaluate(() => ({
      toasts: (window.__zevuToasts?.list ?? []).slice(-8).map((t) => `${t.kind}: ${t.text}`),
      open: [...document.querySelectorAll('.ant-modal-wrap, .ant-drawer, .ant-dropdown')]
        .filter((el) => el.getClientRects().length && getComputedStyle(el).display !== 'none' && !el.classList.contains('ant-dropdown-hidden'))
        .map((el) => {
          const buttons = [...el.querySelectorAll('.ant-modal-footer button, .ant-modal-confirm-btns button')]
            .map((b) => `${(b.textContent ?? '').trim()}${b.classList.contains('ant-btn-loading') ? ' (busy)' : ''}${b.disabled ? ' (disabled)' : ''}`);
          return `${el.className.split(' ').filter((c) => /^(ant-(modal-wrap|drawer|dropdown)$|zevu-)/.test(c) || /-(appear|enter|leave)/.test(c)).join('.')}` +
            `: "${(el.textContent ?? '').replace(/\s+/g, ' ').trim().slice(0, 80)}"${buttons.length ? ` [${buttons.join(', ')}]` : ''}`;
        }),
    })).catch(() => null)]);
    clearTimeout(timer);
    if (!seen) return;
    console.log(`     page ${i + 1} ${p.url()}: toasts ${seen.toasts.length ? seen.toasts.map((t) => `"${t}"`).join(', ') : 'none'}`);
    for (const o of seen.open) console.log(`       open: ${o}`);
  }));
}

/** Each backend's log as the failed check `n` left it: <program>-failed-<n>-backend-<i>.log (what is kept of each: its last 128 to 256 KB). */
function keepBackendLogs(n) {
  const program = basename(process.argv[1] ?? 'browser').replace(/\.browser\.mjs$|\.mjs$/, '');
  const kept = backendLogs.map((log, i) => {
    const path = join(artefacts, `${program}-failed-${n}-backend-${i + 1}.log`);
    try {
      writeFileSync(path, log());
      return path;
    } catch {
      return null;
    }
  }).filter(Boolean);
  if (kept.length) console.log(`     the backends' logs: ${kept.join(', ')}`);
}

/** Every page of the browsers launched here as the failed check `n` left it: failed-<n>-<page>.png. */
async function picturesOfFailure(n) {
  const pages = launched.flatMap((c) => c.pages());
  const shots = await Promise.all(pages.map((p, i) => {
    const path = join(artefacts, `failed-${n}-${i + 1}.png`);
    return p.screenshot({ path, timeout: 30000 }).then(() => path, () => null);
  }));
  const taken = shots.filter(Boolean);
  if (taken.length) console.log(`     what the pages showed: ${taken.join(', ')}`);
}

/**
 * Closes the page's notices by their close buttons; `within` narrows them
 * (".zevu-toast-success"). A notice may go by itself meanwhile, and a
 * playwright click on a button that has gone waits the whole time limit for
 * it: the buttons there now are clicked in the page instead.
 */
export async function closeNotices(page, { within = '' } = {}) {
  await page.evaluate((selector) => document.querySelectorAll(selector).forEach((b) => b.click()), `${within} .ant-notification-notice-close`.trim());
}

/** Closes the notice that holds `toast` (a locator) if it is still there, without waiting for one that has gone. */
export async function closeNotice(toast) {
  await toast.evaluateAll((els) => els.forEach((el) => el.closest('.ant-notification-notice')?.querySelector('.ant-notification-notice-close')?.click()));
}

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * Chooses `option` in a single-choice select (`select`: a locator of the
 * select or of anything inside it) as a user does, and waits until the
 * select shows it. `option`: the option's text, matched whole (or its
 * title), or a regular expression; `search`: a text typed first to narrow
 * the list; `shown`: what the select then shows, when not the option's text.
 *
 * On a busy machine a list opens and draws late, a click during a dialog's
 * zoom can miss, and the select answers a click only when it can: whether
 * the list is open is read from the select itself (a click that missed
 * leaves it closed, and is made again; a list that is open is never clicked
 * shut), and every step waits as long as its state can still come.
 */
export async function chooseOption(page, select, option, { search, shown, ms = LIMIT } = {}) {
  const root = select.locator('xpath=ancestor-or-self::div[contains(concat(" ", @class, " "), " ant-select ")][1]');
  const combo = root.locator('[role="combobox"]').first();
  const want = option instanceof RegExp ? option : new RegExp(`^\\s*${escapeRe(option)}\\s*$`);
  const show = shown === undefined ? want : shown instanceof RegExp ? shown : new RegExp(`^\\s*${escapeRe(shown)}\\s*$`);
  const chosen = async () => (await root.locator('.ant-select-selection-item').allInnerTexts()).some((t) => show.test(t));
  const end = Date.now() + ms;
  const left = () => Math.max(1, end - Date.now());
  if (await chosen()) return;
  for (;;) {
    if (Date.now() > end) throw new Error(`"${option}" could not be chosen within ${ms} ms (shown: ${await root.innerText().catch(() => '?')})`);
    if ((await combo.getAttribute('aria-expanded', { timeout: left() })) !== 'true') {
      await root.locator('.ant-select-selector').click({ timeout: left() });
      if ((await combo.getAttribute('aria-expanded', { timeout: left() })) !== 'true') continue;
    }
    if (search !== undefined && (await combo.inputValue({ timeout: left() })) !== search) await combo.fill(search, { timeout: left() });
    const controls = await combo.getAttribute('aria-controls', { timeout: left() });
    const list = controls ? page.locator('.ant-select-dropdown', { has: page.locator(`[id="${controls}"]`) }) : page.locator('.ant-select-dropdown:visible');
    const titled = typeof option === 'string' ? list.locator(`.ant-select-item-option[title="${option.replace(/"/g, '\\"')}"]`) : null;
    const plain = list.locator('.ant-select-item-option').filter({ hasText: want });
    const item = (titled ? plain.or(titled) : plain).first();
    // The option drawn, or the list closed again before it was (opened again).
    const now = await until(`the option "${option}" in the open list`, async () => ((await combo.getAttribute('aria-expanded')) !== 'true' ? 'closed' : (await item.isVisible()) ? 'shown' : null), Boolean, left())
      .catch(() => 'late');
    if (now !== 'shown') continue;
    const clicked = await item.click({ timeout: left() }).then(() => true, () => false);
    if (clicked && (await until(`"${option}" shown`, chosen, Boolean, left()).then(() => true, () => false))) return;
  }
}

/**
 * What is still moving on the page: an overlay in its opening or closing
 * motion, or a finite animation or transition. A motion's classes can stay
 * on an element whose animation never ran (a list hidden while it closed):
 * an element in its motion's active phase with no animation of its own is
 * not moving.
 */
function moving(quiet = false) {
  const overlays = '.ant-drawer, .ant-modal-root, .ant-modal-wrap, .ant-notification, .ant-message, .ant-dropdown, .ant-select-dropdown, .ant-picker-dropdown, .ant-popover, .ant-tooltip, .ant-zoom-appear, .ant-zoom-enter';
  const inMotion = (e) => {
    const c = typeof e.className === 'string' ? e.className : '';
    if (!/-(appear|enter|leave)(\s|$|-)/.test(c)) return false;
    return !/-(appear|enter|leave)-active(\s|$)/.test(c) || e.getAnimations().some((a) => a.playState === 'running' || a.playState === 'pending' || a.pending);
  };
  // Only the few elements whose classes name a motion are looked at closely.
  const motions = ['appear', 'enter', 'leave'].map((m) => `[class*="-${m}"]`).join(', ');
  const candidates = overlays.split(', ').map((o) => `${o}:is(${motions}), ${o} :is(${motions})`).join(', ');
  const motion = [...document.querySelectorAll(candidates)].find(inMotion);
  if (motion) return quiet ? false : `${motion.tagName.toLowerCase()}.${String(motion.className).trim().replace(/\s+/g, '.')}`;
  const running = document.getAnimations().find((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
  if (running) return quiet ? false : `an animation of ${running.effect?.target?.className || running.effect?.target?.tagName || 'the page'}`;
  return quiet ? true : '';
}

/**
 * Waits until the page is at rest: no drawer, dialog, menu, list, popover
 * or toast in its opening or closing motion, and every finite animation and
 * transition at its end (endless ones, a spinner's, do not count). Taken
 * before a screenshot, an accessibility check or a look at where things
 * are. A busy machine draws motions late and slowly: this waits as long as
 * the page moves, up to `ms` (LIMIT), and then fails naming what moved.
 */
export async function settle(page, ms = LIMIT) {
  let failure = null;
  // Looked at ten times a second: a look every frame would take the
  // machine's time from the page it waits for.
  const quiet = await page.waitForFunction(moving, true, { timeout: ms, polling: 100 }).then(() => true, (e) => ((failure = e), false));
  if (quiet) return;
  const still = await page.evaluate(moving, false).catch((e) => `(${e.message})`);
  throw new Error(`the page did not come to rest within ${ms} ms: ${still ? `${still} still moves` : String(failure?.message).split('\n')[0]}`);
}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

/**
 * As assert(), for what the page comes to show after an action (a field's
 * value, a button turned on, an attribute): `cond()` is asked again while
 * it can still come true, up to `ms` (LIMIT), and `message` fails the check
 * only then. `message` may be a function of nothing, for a text read at the end.
 */
export async function assertSoon(cond, message, ms = LIMIT) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      if (await cond()) return;
    } catch {
      // not yet
    }
    if (Date.now() > end) throw new Error(`${typeof message === 'function' ? await message() : message} (still after ${ms} ms)`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * A row's "⋮" menu (`button`, a locator): a click opens it offering `item`
 * with the focus kept on the button, and Escape closes it with the focus
 * still there (a message table's actions cell keeps its keys from the page).
 */
export async function rowMenuClosesOnEscape(page, button, item) {
  await button.click();
  const menu = page.locator('.ant-dropdown:not(.ant-dropdown-hidden)');
  await menu.getByRole('menuitem', { name: item, exact: true }).waitFor({ timeout: LIMIT });
  await waitFor('the focus on the row menu button', () => button.evaluate((b) => b === document.activeElement), LIMIT);
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'hidden', timeout: LIMIT });
  assert(await button.evaluate((b) => b === document.activeElement), 'Escape did not leave the focus on the row menu button');
}

/** The window sizes the message screens are looked at in: the tests' own and a small laptop's. */
export const MESSAGE_WINDOWS = [
  { width: 1440, height: 900 },
  { width: 1280, height: 800 },
];

/** Where a message table's first row's "⋮" button is, and how wide the page and its content pane are against what they show. */
function actionsPlace(tab) {
  return tab.evaluate((el) => {
    const button = el.querySelector('[data-mt-row] .zevu-mt-td-actions button');
    const body = el.querySelector('.zevu-mt-body');
    if (!button || !body) return null;
    const b = button.getBoundingClientRect();
    const t = body.getBoundingClientRect();
    const s = document.scrollingElement;
    const pane = document.querySelector('.zevu-content');
    return {
      left: b.left, right: b.right, bodyLeft: t.left, bodyRight: t.right, window: window.innerWidth,
      scrollWidth: s.scrollWidth, clientWidth: s.clientWidth, scrollX: window.scrollX,
      paneScroll: pane ? pane.scrollWidth : 0, paneClient: pane ? pane.clientWidth : 0,
    };
  });
}

/**
 * At each of MESSAGE_WINDOWS the first row's "⋮" button of the message
 * table in `tab` (a locator) lies within the window and the table's body
 * without any sideways scroll, and neither the page nor its content pane
 * is wider than it shows. The window is left at the tests' own size.
 */
export async function rowActionsInView(page, tab, name) {
  await tab.locator('[data-mt-row] .zevu-mt-td-actions button').first().waitFor({ timeout: LIMIT });
  try {
    for (const size of MESSAGE_WINDOWS) {
      await page.setViewportSize(size);
      let seen = null;
      const fits = (p) =>
        p && p.window === size.width && p.right <= p.window && p.right <= p.bodyRight + 0.5 && p.left >= p.bodyLeft - 0.5 &&
        p.scrollWidth <= p.clientWidth && p.scrollX === 0 && p.paneScroll <= p.paneClient;
      const shot = () => page.screenshot({ path: join(artefacts, `${name}-${size.width}.png`) });
      await waitFor(`${name}: the first row's actions button in view at ${size.width}×${size.height}`, async () => fits((seen = await actionsPlace(tab))), LIMIT).catch(async (e) => {
        await shot();
        throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
      });
      await shot();
    }
  } finally {
    await page.setViewportSize(MESSAGE_WINDOWS[0]);
  }
}

/** How wide the page, its content pane and each table in the pane are against what they show. */
function paneWidths(page) {
  return page.evaluate(() => {
    const s = document.scrollingElement;
    const pane = document.querySelector('.zevu-content');
    const tables = pane ? [...pane.querySelectorAll('.ant-table-content, .ant-table-body, .ant-table-header')] : [];
    return {
      window: window.innerWidth, scrollWidth: s.scrollWidth, clientWidth: s.clientWidth, scrollX: window.scrollX,
      paneScroll: pane ? pane.scrollWidth : -1, paneClient: pane ? pane.clientWidth : 0,
      tables: tables.filter((t) => t.scrollWidth > t.clientWidth + 1).map((t) => ({ scroll: t.scrollWidth, client: t.clientWidth })),
    };
  });
}

/**
 * At each of MESSAGE_WINDOWS the screen shown now fits its content pane:
 * neither the page nor the pane scrolls sideways, and no table in the pane
 * is wider than its own box. A screenshot of each size goes to
 * `<name>-<width>.png`. The window is left at the tests' own size.
 */
export async function paneFitsWindows(page, name) {
  try {
    for (const size of MESSAGE_WINDOWS) {
      await page.setViewportSize(size);
      let seen = null;
      const fits = (p) => p.window === size.width && p.paneClient > 0 && p.scrollWidth <= p.clientWidth && p.scrollX === 0 && p.paneScroll <= p.paneClient && p.tables.length === 0;
      const shot = () => page.screenshot({ path: join(artefacts, `${name}-${size.width}.png`) });
      await waitFor(`${name}: the screen within its pane at ${size.width}×${size.height}`, async () => fits((seen = await paneWidths(page))), LIMIT).catch(async (e) => {
        await shot();
        throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
      });
      await shot();
    }
  } finally {
    await page.setViewportSize(MESSAGE_WINDOWS[0]);
  }
}

/** How wide a text field's placeholder is drawn in its font, and how wide the field shows text. */
function placeholderRoom(field) {
  return field.evaluate((input) => {
    const style = getComputedStyle(input);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    return {
      window: window.innerWidth, text: input.placeholder, drawn: ctx.measureText(input.placeholder).width,
      room: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
    };
  });
}

/**
 * At each of MESSAGE_WINDOWS the placeholder of the text field `field` (a
 * locator) shows whole in it. The window is left at the tests' own size.
 */
export async function placeholderWhole(page, field, name) {
  try {
    for (const size of MESSAGE_WINDOWS) {
      await page.setViewportSize(size);
      let seen = null;
      await waitFor(`${name}: the whole placeholder at ${size.width}×${size.height}`, async () => {
        seen = await placeholderRoom(field);
        return seen.window === size.width && seen.text && seen.drawn <= seen.room;
      }, LIMIT).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
      });
    }
  } finally {
    await page.setViewportSize(MESSAGE_WINDOWS[0]);
  }
}

// ---- accessibility ---------------------------------------------------------

/** The rules the pages are held to: WCAG 2.1 A and AA, and axe's best practices. */
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];

/** Failures that are counted: */
const AXE_FAILING = new Set(['serious', 'critical']);

/** Every accessibility check of the run, by name, for the report. */
export const axeChecked = [];

// axe-core as @axe-core/playwright has it.
const axeSource = createRequire(createRequire(import.meta.url).resolve('@axe-core/playwright'))('axe-core').source;

/**
 * One axe-core analysis of what the page shows now, its code editors'
 * suggestion lists left out. axe-core is put into each frame once (again
 * after the frame navigates) and run there: an analysis is the rules' own
 * work, without a new copy of axe-core or a helper page each time.
 */
async function analyzeAccessibility(page) {
  for (const frame of page.frames()) {
    const present = await frame.evaluate(() => typeof window.axe?.run === 'function').catch(() => true);
    if (!present) await frame.evaluate(axeSource).catch(() => {});
  }
  // Only the violations come back: the rules passed and not applicable,
  // with a node list each, are a quarter of a megabyte of result to build,
  // serialise and carry for every screen, and nothing reads them.
  return page.evaluate(
    ({ tags }) => window.axe
      .run({ exclude: [['.suggest-widget']] }, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] })
      .then((r) => ({ url: r.url, violations: r.violations })),
    { tags: AXE_TAGS },
  );
}

/**
 * Checks what the page shows now (a main screen, or one with its drawer or
 * dialog open) with axe-core: a violation of impact "serious" or "critical"
 * fails the check, naming the rule and the elements. Every page test calls
 * it on each main screen it opens and in each drawer and dialog it opens.
 * The full result is kept in ZEVU_ARTEFACTS as axe-<name>.json.
 */
export async function checkAccessibility(page, name) {
  const t0 = Date.now();
  // Slides, fades and colour changes would be caught half-drawn: wait for
  // every finite animation and transition of the page to end.
  const settled = () => page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
    null,
    { timeout: LIMIT, polling: 100 },
  ).catch(() => {});
  await settled();
  // The code editor's suggestion list is the editor's own markup, open for a
  // moment after typing (longer on a slow machine): not the page's to check.
  const analyze = () => analyzeAccessibility(page);
  const result = await analyze();
  writeFileSync(join(artefacts, `axe-${name}.json`), JSON.stringify({ url: result.url, violations: result.violations }, null, 1));
  let failing = result.violations.filter((v) => AXE_FAILING.has(v.impact));
  if (failing.length) {
    // An analysis takes seconds on a busy machine: a toast may begin to fade
    // out meanwhile and be read half-drawn. What the page really shows fails
    // a second look too; only what both looks found counts.
    await settled();
    const again = (await analyze()).violations;
    const seen = new Set(again.flatMap((v) => v.nodes.map((n) => `${v.id} ${n.target.join(' ')}`)));
    failing = failing
      .map((v) => ({ ...v, nodes: v.nodes.filter((n) => seen.has(`${v.id} ${n.target.join(' ')}`)) }))
      .filter((v) => v.nodes.length);
  }
  axeChecked.push({ name, failing: failing.length, minor: result.violations.length - failing.length, ms: Date.now() - t0 });
  if (failing.length) {
    const lines = failing.flatMap((v) => [
      `${v.impact} ${v.id}: ${v.help}`,
      ...v.nodes.slice(0, 6).map((n) => `    ${n.target.join(' ')}: ${n.failureSummary?.split('\n').slice(1).join('; ')}`),
    ]);
    throw new Error(`accessibility of "${name}":\n${lines.join('\n')}`);
  }
}

/** Prints the tally and ends the process: status 1 when a check failed. */
export function finish() {
  const passed = results.filter((r) => r.ok).length;
  const failed = results.length - passed;
  console.log(`screenshots in ${artefacts}`);
  if (axeChecked.length) {
    const ms = axeChecked.reduce((sum, c) => sum + (c.ms ?? 0), 0);
    console.log(`accessibility (axe-core) checked on ${axeChecked.length} screens, drawers and dialogs (${(ms / 1000).toFixed(1)} s)`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  // A run whose set-up failed (it set the exit code) or that checked nothing fails too.
  process.exit(failed || process.exitCode || !results.length ? 1 : 0);
}
