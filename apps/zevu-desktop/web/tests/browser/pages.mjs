// The test-only pages of tests/pages/ (never shipped), unless ZEVU_TEST_PAGES
// names a built copy. A build takes a minute or more on a small machine and
// four page tests need the same pages: in a checkout with a build folder they
// are built once into build/test-pages/<digest of their sources> and each
// later test of the run (or of a later run with the same sources) takes that
// copy; elsewhere each test builds them into a temporary folder of its own.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const checkout = resolve(web, '../../..');

/** What the built pages are made of: the interface's sources, the pages, the build's settings and the locked packages. */
const SOURCES = ['src', 'tests/pages', 'public', 'vite.pages.config.ts', 'package.json', 'package-lock.json', 'tsconfig.json'];

function digest() {
  const h = createHash('sha256');
  const add = (path) => {
    if (!existsSync(path)) return;
    if (statSync(path).isDirectory()) {
      for (const name of readdirSync(path).sort()) add(join(path, name));
      return;
    }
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

/** The folder of the built test pages and a clean-up for it. */
export function buildTestPages() {
  const given = process.env.ZEVU_TEST_PAGES;
  if (given && built(given)) return { dir: withIndex(resolve(given)), cleanup() {} };
  if (!existsSync(join(checkout, 'build'))) {
    const dir = mkdtempSync(join(tmpdir(), 'zevu-test-pages-'));
    build(dir);
    return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
  }
  const root = join(checkout, 'build/test-pages');
  const dir = join(root, digest());
  if (!built(dir)) {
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
  }
  return { dir, cleanup() {} };
}

// The page server answers unknown paths with index.html.
function withIndex(dir) {
  const index = join(dir, 'index.html');
  if (!existsSync(index)) writeFileSync(index, '<!doctype html><title>not found</title>');
  return dir;
}
