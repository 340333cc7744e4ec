import { defineConfig } from 'vitest/config';

// The content reader's fuzzing (tests/fuzz), run by the reliability suite only.
export default defineConfig({
  define: { __QUILLMERE_WEBSITE__: JSON.stringify('https://quillmere.app') },
  test: {
    include: ['tests/fuzz/**/*.test.ts'],
    environment: 'node',
  },
});
