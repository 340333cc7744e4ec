// @vitest-environment jsdom
// The plain-text reading's shared table of cases: the program reads content
// natively with the same table, so the list's excerpts and the search agree
// with what the page reads.
import { describe, expect, it } from 'vitest';
import table from '../../../tests/cases/plain_text.json';
import { contentToPlainText } from './content';

interface PlainTextCase {
  name: string;
  content: string;
  plain: string;
}

const cases: readonly PlainTextCase[] = table;

describe('the shared plain-text table', () => {
  it('holds cases', () => {
    expect(cases.length).toBeGreaterThan(0);
    for (const entry of cases) expect(Object.keys(entry).sort()).toEqual(['content', 'name', 'plain']);
  });

  it.each(cases.map((entry) => [entry.name, entry] as const))('%s', (_name, entry) => {
    expect(contentToPlainText(entry.content)).toBe(entry.plain);
  });
});
