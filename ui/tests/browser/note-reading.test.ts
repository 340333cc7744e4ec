// The search rule the test doubles answer with: the cases the page's own
// search held to before the program answered it.
import { describe, expect, it } from 'vitest';
import { matchesQuery } from './note-reading';

describe('the search rule of the test doubles', () => {
  const note = {
    title: 'Weekly Meeting',
    content: '<p>Buy <a class="editor-link" href="https://x.test/milk">milk</a></p><p>and bread</p>',
  };

  it.each([
    ['', true],
    ['meeting', true],
    ['WEEKLY MEET', true],
    ['milk', true],
    ['milkand', true], // paragraphs join without a separator
    ['buy milk', true],
    ['meetingbuy', false], // a line feed stands between title and content
    ['meeting buy', false],
    ['x.test', false], // link targets are not part of the plain text
    ['weekly  meeting', false], // inner spaces count
  ])('%j matches: %s', (query, expected) => {
    expect(matchesQuery(note, query)).toBe(expected);
  });

  it('reads plain-text content as well as HTML', () => {
    expect(matchesQuery({ title: '', content: 'a < b & c' }, 'B & C')).toBe(true);
  });
});
