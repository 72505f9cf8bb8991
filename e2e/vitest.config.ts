import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**'],
    // One secret store for the whole run: the tests take turns with it.
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Benchmarks that need the real application live in the top-level bench/ folder.
    benchmark: { include: ['../bench/**/*.app.bench.ts'] },
  },
});
