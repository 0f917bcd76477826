// Builds the test-only pages of tests/pages/ (never shipped) with the same
// settings as the interface: module workers, no eval, assets under /assets.
//   ZEVU_TEST_PAGES_OUT=<dir> npx vite build -c vite.pages.config.ts
//   ZEVU_WEB_WORKERS=<the interface's built assets/> takes its workers (below).
import { readdirSync, readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';

// The module workers (the code editor's five, the payload viewer's) are
// bundles of their own, made from the same sources with the same settings
// as in the interface's build: with ZEVU_WEB_WORKERS naming that build's
// assets (the build's step sets it), each is taken from there instead of
// being bundled again, about a third of this build's processor time. The
// worker's bundling gets a stand-in of a line, whose file then gets the
// interface's worker. A worker that folder does not hold once by its name,
// or whose file loads files of its own, is bundled as before.
const builtWorkers = new Map<string, string>(); // worker's name -> its file in ZEVU_WEB_WORKERS

function takeBuiltWorkers(dir: string | undefined): { worker: () => Plugin[]; page: Plugin[] } {
  if (!dir) return { worker: () => [], page: [] };
  const files = readdirSync(dir);
  const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const built = (name: string) => {
    const found = files.filter((f) => new RegExp(`^${escape(name)}-[A-Za-z0-9_-]{8}\\.js$`).test(f));
    if (found.length !== 1) return undefined;
    const code = readFileSync(join(dir, found[0]), 'utf8');
    return /(?:^|[;}\s])(?:import|export)\s*(?:[\w$*{},\s]*?from\s*)?["'][./]/.test(code) ? undefined : found[0];
  };
  const worker = (): Plugin => {
    let entry = '';
    return {
      name: 'zevu-built-worker',
      enforce: 'pre',
      buildStart(options) {
        const input = options.input;
        entry = (Array.isArray(input) ? input : Object.values(input))[0] ?? '';
      },
      load(id) {
        if (id !== entry) return null;
        const name = basename(id).replace(/\.[cm]?[jt]s$/, '');
        const file = built(name);
        if (!file) return null;
        builtWorkers.set(name, file);
        return `self.__zevuBuiltWorker = ${JSON.stringify(name)};\n`;
      },
    };
  };
  const page: Plugin = {
    name: 'zevu-built-workers',
    enforce: 'post',
    generateBundle(_, bundle) {
      for (const [fileName, out] of Object.entries(bundle)) {
        const m = /^assets\/(.+)-[A-Za-z0-9_-]{8}\.js$/.exec(fileName);
        const file = m && out.type === 'asset' ? builtWorkers.get(m[1]) : undefined;
        if (file) out.source = readFileSync(join(dir, file));
      }
    },
  };
  return { worker: () => [worker()], page: [page] };
}

const workers = takeBuiltWorkers(process.env.ZEVU_WEB_WORKERS || undefined);

export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  plugins: workers.page,
  worker: { format: 'es', plugins: workers.worker },
  build: {
    outDir: process.env.ZEVU_TEST_PAGES_OUT || resolve(__dirname, '../../../build/test-pages/web'),
    emptyOutDir: true,
    assetsDir: 'assets',
    chunkSizeWarningLimit: 8192,
    rollupOptions: {
      input: {
        editor: resolve(__dirname, 'tests/pages/editor.html'),
        templates: resolve(__dirname, 'tests/pages/templates.html'),
        avatar: resolve(__dirname, 'tests/pages/avatar.html'),
        steps: resolve(__dirname, 'tests/pages/steps.html'),
      },
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        if (warning.code === 'INVALID_ANNOTATION' && warning.id?.includes('node_modules')) return;
        warn(warning);
      },
    },
  },
});
