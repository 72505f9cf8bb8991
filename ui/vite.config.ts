import { defineConfig, type Plugin } from 'vitest/config';

// Every page path the host may be asked for on a full load has its own file; all of them are
// the same single-page shell, which chooses what to show from the path.
const PAGE_FILES = [
  'welcome', 'onboarding', 'overview', 'bitcoin', 'spending', 'finances', 'goals',
  'profile', 'settings', 'account', 'support', '404',
];

function pageFiles(): Plugin {
  return {
    name: 'pellory-page-files',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const index = bundle['index.html'];
      if (!index || index.type !== 'asset') return this.error('index.html is missing from the build');
      for (const name of PAGE_FILES) {
        this.emitFile({ type: 'asset', fileName: `${name}.html`, source: index.source });
      }
    },
  };
}

export default defineConfig({
  publicDir: 'assets',
  build: {
    outDir: 'dist',
    assetsDir: 'static',
    target: 'safari16',
    sourcemap: false,
  },
  plugins: [pageFiles()],
  test: {
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./test-setup.ts'],
    // The same calendar day for the tests' fixed instants on every machine, whatever its zone
    // (noon UTC is already the next day at UTC+13); the tests about time zones set their own.
    env: { TZ: 'UTC' },
    // The page benchmarks live in the top-level bench/ folder.
    benchmark: { include: ['../bench/**/*.bench.ts'], exclude: ['../bench/**/*.app.bench.ts'] },
  },
});
