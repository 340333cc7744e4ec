import { defineConfig } from 'vitest/config';

// Pure modules only: no browser.
export default defineConfig({
  define: { __QUILLMERE_WEBSITE__: JSON.stringify('https://quillmere.app') },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
