// Builds the test-only pages of tests/pages/ (never shipped) with the same
// settings as the interface: module workers, no eval, assets under /assets.
//   ZEVU_TEST_PAGES_OUT=<dir> npx vite build -c vite.pages.config.ts
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  worker: { format: 'es' },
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
