import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // Generous: on a busy machine a test that starts a program (python's
    // botocore) or draws a page in jsdom takes many seconds; only a test
    // that hangs waits this long.
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
