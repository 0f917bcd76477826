// The test-only pages of tests/pages/ (never shipped): built once per run
// into a temporary folder, unless ZEVU_TEST_PAGES names a built copy.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** The folder of the built test pages and a clean-up for it. */
export function buildTestPages() {
  const given = process.env.ZEVU_TEST_PAGES;
  if (given && existsSync(join(given, 'tests/pages/editor.html'))) return { dir: withIndex(resolve(given)), cleanup() {} };
  const dir = mkdtempSync(join(tmpdir(), 'zevu-test-pages-'));
  const r = spawnSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '-c', 'vite.pages.config.ts', '--logLevel', 'warn'], {
    cwd: web,
    env: { ...process.env, ZEVU_TEST_PAGES_OUT: dir },
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error(`building the test pages failed (${r.status ?? r.signal})`);
  return { dir: withIndex(dir), cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

// The page server answers unknown paths with index.html.
function withIndex(dir) {
  const index = join(dir, 'index.html');
  if (!existsSync(index)) writeFileSync(index, '<!doctype html><title>not found</title>');
  return dir;
}
