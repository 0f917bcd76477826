// The test-only pages of tests/pages/ (never shipped), unless ZEVU_TEST_PAGES
// names a built copy. A build takes a minute or more on a small machine and
// four page tests need the same pages, so they are kept built in
// <root>/<digest of their sources>: the root is ZEVU_TEST_PAGES_ROOT (the
// build folder's test-pages, where `cmake --build` builds them with the web
// interface), or build/test-pages in a checkout with a build folder. A test
// takes the copy of its sources from there and builds it only when it is
// missing (sources changed since the last build); elsewhere each test builds
// them into a temporary folder of its own.
//   node tests/browser/pages.mjs <root>    builds them into <root> unless they
//                                          are there already (the build's step)
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const checkout = resolve(web, '../../..');

/**
 * What the built pages are made of: the interface's sources (its unit tests
 * are not), the pages, the build's settings (the interface's too: the build
 * gives the pages the interface's workers) and the locked packages.
 */
const SOURCES = ['src', 'tests/pages', 'public', 'vite.pages.config.ts', 'vite.config.ts', 'package.json', 'package-lock.json', 'tsconfig.json'];

function digest() {
  const h = createHash('sha256');
  const add = (path) => {
    if (!existsSync(path)) return;
    if (statSync(path).isDirectory()) {
      for (const name of readdirSync(path).sort()) add(join(path, name));
      return;
    }
    if (/\.test\.tsx?$/.test(path)) return;
    h.update(relative(web, path)).update('\0').update(readFileSync(path)).update('\0');
  };
  for (const s of SOURCES) add(join(web, s));
  return h.digest('hex').slice(0, 20);
}

function build(dir) {
  const r = spawnSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '-c', 'vite.pages.config.ts', '--logLevel', 'warn'], {
    cwd: web,
    env: { ...process.env, ZEVU_TEST_PAGES_OUT: dir },
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error(`building the test pages failed (${r.status ?? r.signal})`);
  withIndex(dir);
}

const built = (dir) => existsSync(join(dir, 'tests/pages/editor.html'));

/** The built pages of the sources as they are, in `root`: built there unless they are. */
function kept(root) {
  const dir = join(root, digest());
  if (built(dir)) return dir;
  mkdirSync(root, { recursive: true });
  const fresh = mkdtempSync(join(root, '.building-'));
  try {
    build(fresh);
    // Whole or not at all: a test beside this one sees the folder only once it is complete.
    try {
      renameSync(fresh, dir);
    } catch (e) {
      if (!built(dir)) throw e;
    }
  } finally {
    rmSync(fresh, { recursive: true, force: true });
  }
  // Copies of other sources are not needed again.
  for (const name of readdirSync(root)) {
    if (join(root, name) !== dir && /^[0-9a-f]{20}$/.test(name)) rmSync(join(root, name), { recursive: true, force: true });
  }
  return dir;
}

/** The folder of the built test pages and a clean-up for it. */
export function buildTestPages() {
  const given = process.env.ZEVU_TEST_PAGES;
  if (given && built(given)) return { dir: withIndex(resolve(given)), cleanup() {} };
  const root = process.env.ZEVU_TEST_PAGES_ROOT || (existsSync(join(checkout, 'build')) ? join(checkout, 'build/test-pages') : null);
  if (root) return { dir: kept(resolve(root)), cleanup() {} };
  const dir = mkdtempSync(join(tmpdir(), 'zevu-test-pages-'));
  build(dir);
  return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// The page server answers unknown paths with index.html.
function withIndex(dir) {
  const index = join(dir, 'index.html');
  if (!existsSync(index)) writeFileSync(index, '<!doctype html><title>not found</title>');
  return dir;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (!process.argv[2]) throw new Error('usage: node tests/browser/pages.mjs <root>');
  console.log(kept(resolve(process.argv[2])));
}
