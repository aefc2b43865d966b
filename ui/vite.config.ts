import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    // One module script and one style sheet; the module-preload helper is not needed
    // since nothing is split.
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
  },
});
