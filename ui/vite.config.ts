import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// Both pages are built into dist/ and embedded in the program; the code the
// two pages share (command wrappers, preview opener) becomes its own chunk.
export default defineConfig({
  plugins: [react()],
  base: './',
  define: {
    __QUILLMERE_WEBSITE__: JSON.stringify(process.env.QUILLMERE_WEBSITE ?? 'https://quillmere.app'),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The engine that shows the pages knows module preloading: no polyfill.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        'preview-note': resolve(__dirname, 'preview-note.html'),
      },
    },
  },
});
