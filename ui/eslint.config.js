// Lint for the pages' sources: `npm run lint` checks, `npm run format` fixes what it can.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  { ignores: ['dist/**'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: { globals: { ...globals.browser, __QUILLMERE_WEBSITE__: 'readonly' } },
    rules: {
      // Handlers read the newest props through a ref written during render, and hooks hand back refs as props.
      'react-hooks/refs': 'off',
      // A fetch effect resets its loading or result state when its question changes, before it asks.
      'react-hooks/set-state-in-effect': 'off',
    },
  },
  {
    // The main window sits on top: the preview and the rooms both pages share never reach into it.
    files: ['src/{preview,shared,content,editor,native}/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/main', '**/main/**'],
              message: 'Only the main window imports from main/; move what is shared to shared/.',
            },
          ],
        },
      ],
    },
  },
]);
