import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    // The lock screen's script and sheet, and the unlocked layout as a part of its own that
    // the page asks for once the lock screen is up; every browser it runs in knows
    // modulepreload, so no polyfill.
    modulePreload: { polyfill: false },
    sourcemap: false,
    // Images stay files: the content security policy allows images from the page's own
    // origin only, so an inlined data: URL would not load.
    assetsInlineLimit: 0,
    // Terser's two passes take 1.7 KB more off the compressed script than the default
    // minifier, which keeps the page within its 40 KB budget.
    minify: 'terser',
    terserOptions: { module: true, compress: { passes: 2 }, format: { comments: false } },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
  },
});
