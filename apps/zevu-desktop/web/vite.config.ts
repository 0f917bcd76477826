import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { defineConfig, type Plugin } from 'vite';

const require = createRequire(import.meta.url);

// The splash page loads the vector-animation player by a plain script tag,
// under a fixed name.
function splashPlayer(): Plugin {
  return {
    name: 'zevu-splash-player',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'assets/lottie.min.js',
        source: readFileSync(require.resolve('lottie-web/build/player/lottie_light.min.js')),
      });
    },
  };
}

const LAZY_PACKAGES = /node_modules\/(monaco-editor|@monaco-editor|prettier|xml-formatter|xml-parser-xo|marked|dompurify|@vscode|recharts|victory-vendor|d3-[a-z-]+|@reduxjs|react-redux|reselect|es-toolkit|decimal\.js-light|eventemitter3|cronstrue|@xyflow|classcat|zustand)\//;
// The Markdown renderer of the assistant's answers loads with the chat drawer.
const MARKDOWN_PACKAGES =
  /node_modules\/(react-markdown|remark-[^/]+|micromark[^/]*|mdast-util-[^/]+|hast-util-[^/]+|unist-util-[^/]+|unified|vfile[^/]*|character-entities[^/]*|parse-entities|property-information|decode-named-character-reference|stringify-entities|markdown-table|style-to-object|inline-style-parser)\//;

// React's JSX goes through esbuild's own transform; no plugin needed.
// Workers (the editor's language workers) are module workers of the page's
// own origin, which the shell's content-security policy admits.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  plugins: [splashPlayer()],
  worker: { format: 'es' },
  build: {
    outDir: process.env.ZEVU_WEB_OUT || 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      onwarn(warning, warn) {
        // antd marks its modules "use client"; that means nothing to a client-only bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        // Comments of packages that Rollup drops; nothing in our code.
        if (warning.code === 'INVALID_ANNOTATION' && warning.id?.includes('node_modules')) return;
        warn(warning);
      },
      output: {
        // The code editor and its formatters, the scenario canvas and the
        // Markdown renderer load when first used: they stay out of the
        // vendor chunk that the first screen loads.
        manualChunks: (id) => (id.includes('node_modules') && !LAZY_PACKAGES.test(id) && !MARKDOWN_PACKAGES.test(id) ? 'vendor' : undefined),
      },
    },
  },
  server: { port: 5173, proxy: { '/core': { target: 'http://127.0.0.1:21820', ws: true } } },
});
