import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const here = fileURLToPath(new URL('.', import.meta.url));
const include = ['src/**/*.test.ts', 'src/**/*.test.tsx'];

/** The test files under `dir` (a path relative to this folder). */
function testFiles(dir: string): string[] {
  return readdirSync(join(here, dir), { withFileTypes: true }).flatMap((e) => {
    const path = `${dir}/${e.name}`;
    if (e.isDirectory()) return testFiles(path);
    return /\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

// The test files share their worker's loaded modules: React, antd and the
// pages are loaded once for all of them, not once a file (loading them again
// was most of the run's time). A file that puts stand-ins in place of
// modules (vi.mock) needs them loaded afresh and would leave its stand-ins
// to the files after it: each of those runs in a module registry of its own.
const replacing = testFiles('src').filter((f) => /\bvi\.(?:do)?[mM]ock\(/.test(readFileSync(join(here, f), 'utf8')));

export default defineConfig({
  test: {
    environment: 'node',
    // Generous: on a busy machine a test that starts a program (python's
    // botocore) or draws a page in jsdom takes many seconds; only a test
    // that hangs waits this long.
    testTimeout: 120000,
    hookTimeout: 120000,
    isolate: false,
    poolOptions: { forks: { isolate: false } },
    projects: [
      { extends: true, test: { name: 'shared', include, exclude: replacing } },
      {
        extends: true,
        test: { name: 'isolated', include: replacing, isolate: true, poolOptions: { forks: { isolate: true } } },
      },
    ],
  },
});
