// The lowercasing table shared with the native tests: each case's `lower` must
// be what the script engine's toLowerCase gives for its `text`. Run with
// `node tests/cases/lowercase.test.mjs --write` to fill `lower` in anew after
// changing the texts.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { test } from 'node:test';

const file = new URL('./lowercase.json', import.meta.url);
const cases = JSON.parse(readFileSync(file, 'utf8'));

if (process.argv.includes('--write')) {
  const filled = cases.map(({ name, text }) => ({ name, text, lower: text.toLowerCase() }));
  writeFileSync(file, `${JSON.stringify(filled, null, 2)}\n`);
} else {
  test('every case is lowercased as the script engine does it', () => {
    assert.ok(cases.length > 0);
    for (const { name, text, lower } of cases) assert.equal(text.toLowerCase(), lower, name);
  });
}
