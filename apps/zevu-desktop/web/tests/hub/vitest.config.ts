// The live channel against the backend's own hub (a program of the C++
// build, named by ZEVU_HUB_PEER): run by CTest, not by `npm test`.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/hub/**/*.test.ts'],
    environment: 'node',
    // Generous: a busy two-core machine is slow, and every wait inside has
    // its own limit.
    testTimeout: 300000,
  },
});
