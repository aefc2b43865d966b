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
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.{ts,tsx}'],
  },
});
