// Backend tests: the real client library against the local backend. Run
// them through scripts/with-local-backend.sh, which provides the settings.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/backend/**/*.test.js'],
    environment: 'node',
    testTimeout: 20000,
    hookTimeout: 20000,
    // Some checks compare whole tables before and after.
    fileParallelism: false,
  },
});
